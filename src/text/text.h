// Console and report text, the floor right above the machine: number and picture text,
// the screen-safe filter, hex text, a line with its end, the first field of an answer,
// waiting for a key, reading an answer, and the table of fatal format messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/machine.h"

namespace text {

// ---- numbers -----------------------------------------------------------------------

// A number converted to text: one leading blank when it is not negative (" 12", "-3").
std::string number_text(long v);
// v in a field as wide as `picture` ("##.######", "#####.##"): as many decimals as there
// are "#" behind the point, rounded half up, right-aligned, "0" before the point below 1.
std::string picture_text(std::string_view picture, double v);
// Upper-case hexadecimal without leading zeros, as mode numbers are printed ("101", "13").
std::string hex_text(unsigned v);

// ---- the console -------------------------------------------------------------------

// File, environment or typed bytes as the terminal may show them: controls, C1 code points
// and bytes that are no UTF-8 become "?", other UTF-8 characters stay. One filter for the
// program and both machines' own echoes, so it lives on the machine's floor.
using platform::screen_safe;
// `text` and a line end.
void print_line(platform::Machine& m, std::string_view text);
// The answer in a typed line: up to the first comma, or between double quotes when it
// begins with one; blanks around it trimmed.
std::string first_field(std::string_view line);
// Reads a typed line and returns its first field. When no input is left the answer is
// empty, and the prompt's line is ended as the echo of Return would end it.
std::string read_answer(platform::Machine& m);
// What the display waits for, shown beside the picture (the window's title, the row below
// the picture in the terminal): while images are drawn, and at the command wait.
constexpr std::string_view kDrawingStatus = "drawing - any key interrupts";
constexpr std::string_view kDoneStatus = "done - Return ends, arrows scroll, T/t transparency";
// Waits for one key; false when the machine is stopping and none will come.
bool next_key(platform::Machine& m, platform::Key& key);
// Empties the keyboard buffer, "Press any key to continue", one key, the line ended.
void wait_for_key(platform::Machine& m);

// ---- JSON text ---------------------------------------------------------------------

// Outside bytes (a file's comment, a name) as the text of a JSON string, written piece by
// piece so that a text of any length needs no more memory than one piece: every UTF-8
// character kept, each byte that is not part of one as U+FFFD; the quote, the backslash
// and C0 controls escaped as JSON writers do ("\n", "\u001b"), and DEL, the C1 code points
// (U+0080-U+009F) and the bidirectional controls (U+202A-U+202E, U+2066-U+2069) as "\u"
// too, so that no reader's terminal or editor acts on them. A character may be split
// between two pieces: its first bytes wait in `pending`.
struct JsonText {
    std::string pending;  // at most 3 bytes
};
// Appends the text of `piece` to `out`.
void append_json_text(JsonText& t, std::string_view piece, std::string& out);
// Appends what is still pending (each byte as U+FFFD) and empties it.
void end_json_text(JsonText& t, std::string& out);
// `bytes` as one JSON string, the quotes included.
std::string json_string(std::string_view bytes);

// ---- colour tables -----------------------------------------------------------------

// The colour table an image's colours come from: gif/ says which one an image needs, video/
// records which one the DAC holds.
enum class PaletteSource { None = 0, Global = 1, Local = 2 };

// ---- fatal format messages ---------------------------------------------------------

// The blocks a file cannot be walked past. The message of each is worded once, in the
// table in messages.cpp, for both cases of the fatal-format-error rule.
enum class FormatError {
    InvalidSignature,    // the header's signature is neither GIF87a nor GIF89a
    AspectRatioIn87a,    // a GIF87a screen descriptor with a pixel aspect ratio
    BadBlockId,          // an introducer that is no extension, image or trailer (value)
    GceBlockSize,        // a graphic control extension whose block size is not 4
    GceTerminator,       // a graphic control extension without its zero terminator
    ApplicationLength,   // an application extension whose block size is not 11 (value)
    MinimumCodeSize,     // an LZW minimum code size the code table cannot hold (value)
    MissingZeroByte,     // image data not followed by its zero-length sub-block
};

// A fatal format error as a module found it: which one, and the byte it names, with that
// byte's offset in the file (a byte missing at the end of the file is found there).
struct FormatFault {
    FormatError error = FormatError::BadBlockId;
    long value = 0;
    uint64_t offset = 0;
};

// The message of `fault`: as reported at once on the text screen and in the log while no
// image is shown, or as kept for the text screen once graphics are shown (deferred).
std::string fatal_message(const FormatFault& fault, bool deferred);
const char* to_string(FormatError e);

}  // namespace text
