// The image decoder and renderer: the LZW decoder with its bit reader, and the placement
// of each decoded pixel (interlace passes, transparency, clipping, banked writes).
#pragma once

#include <array>
#include <cstdint>

#include "driver/step.h"
#include "platform/machine.h"
#include "video/video.h"

struct Program;

namespace decode {

enum class DecodeOutcome { Completed, Interrupted, MissingZeroByte };

// Codes are at most 12 bits wide; the table holds indices 0..4096 and is never written at
// or beyond kTableSize - 1 = 4096 (a full table takes no more entries until a clear code).
constexpr int kTableSize = 4097;
constexpr int kFullTable = 4096;
// The longest string a 4096-entry table can make, plus one.
constexpr int kMaxString = 4097;
constexpr int kHistory = 1 << 20;
constexpr uint64_t kHistoryMask = kHistory - 1;
// A table code's string as string_of keeps it: its length in the top 16 bits, the stream
// position where it starts in the rest. Stream positions stay below kStreamLimit.
constexpr int kLengthShift = 48;
constexpr uint64_t kPositionMask = (uint64_t{1} << kLengthShift) - 1;
constexpr uint64_t kStreamLimit = uint64_t{1} << 46;
// Far from every stream position, so that the one distance test of a string's position
// finds it too old.
constexpr uint64_t kNoPosition = uint64_t{1} << 47;
// Strings are copied into the history 8, 64 or 32 bytes at a time: up to this many bytes
// after it are written too, and a position that close to a lap behind counts as too old.
constexpr int kHistorySlack = 64;

// Run-long: allocated once with the program, never cleared.
struct LzwState {
    std::array<int16_t, kTableSize> prefix_of{};
    // Last pixel of each table code's string. 16 bits: a corrupt code straight after a clear
    // code may stand for a "pixel" above 255, which put_pixel leaves out.
    std::array<uint16_t, kTableSize> suffix_of{};
    std::array<uint16_t, kMaxString> pixel_stack{};
    // The pixels decoded last, by stream position (the count of pixels kept so far, never
    // reset), so that a table code's string is copied from where it was made rather than
    // followed along its chain.
    std::array<uint8_t, kHistory + kHistorySlack> history{};
    // For each table code: the length of its string when it is known to be the length of
    // its prefix chain (written since the last clear, every pixel 0..255; 0 = follow the
    // chain), and where the string starts in the history, or kNoPosition (kLengthShift).
    std::array<uint64_t, kTableSize> string_of{};
    uint64_t stream_position = 0;
    int old_code = 0;
    int first_pixel = 0;
    int in_code = 0;
    int stack_top = 0;
    // The image data ended at a zero-length sub-block (or at the end of the file) before
    // the end code: the terminator has been read, so the zero-byte check is met.
    bool data_ended = false;
};

// The next bit / code of the image data (least significant bit first), crossing sub-block
// boundaries; a sub-block is read only when its first bit is needed. At the terminator
// they return 0 bits and set data_ended.
int read_bit(Program& p);
int read_code(Program& p, int code_size);

// The decode step: preparation for the first image of a file, palette, code loop, end
// checks. Returns the outcome; decode_image_step maps it to the next step.
DecodeOutcome decode_image(Program& p);
Step decode_image_step(Program& p);

// Places one pixel at the cursor (or leaves it out: transparent, off the screen, or a value
// above 255), then advances the cursor.
void put_pixel(Program& p, int colour_index);
// Places n pixels of values 0..255 exactly as n put_pixel calls would, a row run at a time.
void put_pixels(Program& p, const uint8_t* pixels, int n);
// A rectangle of screen pixels, its edges included.
struct Rect {
    int32_t left = 0, top = 0, right = -1, bottom = -1;
};
// Fills `r` (inside the screen) with the background colour.
void fill_background(platform::Machine& m, video::VideoState& v, const Rect& r, uint8_t background);

// Used by the code loop's row writer.
bool transparency_applies(const Program& p);  // a pending extension's transparent colour
void advance_row(Program& p);                 // the cursor to the start of the next row
// Writes n visible pixels of row y from column x (inside the screen), leaving out the
// transparent colour and moving the window as put_pixel would.
void write_span(Program& p, const uint8_t* pixels, int n, int32_t x, int32_t y);

}  // namespace decode
