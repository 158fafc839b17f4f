// The table of fatal format messages: each worded once, for the text screen and log at
// once and for the deferred message shown after the display.
#include <array>

#include "text/text.h"

namespace text {

namespace {

// A message is `before`, then the fault's value as number text when it has one, then
// `after`. Some carry two leading blanks when reported at once, none when deferred.
struct FatalMessage {
    FormatError error;
    const char* name;
    const char* before;
    bool has_value;
    const char* after;
    bool indent_at_once;
    bool indent_deferred;
};

constexpr std::array<FatalMessage, 8> kFatalMessages = {{
    {FormatError::InvalidSignature, "InvalidSignature",
     "THIS DOES NOT APPEAR TO BE A VALID GIF FILE SIGNATURE!", false, "", true, true},
    {FormatError::AspectRatioIn87a, "AspectRatioIn87a",
     "Pixel aspect ratio field is not zero in a GIF87a file", false, "", true, true},
    {FormatError::BadBlockId, "BadBlockId", "Bad block ID", true, " encountered.", false, false},
    {FormatError::GceBlockSize, "GceBlockSize",
     "Graphic Control Extension block size is not equal to 4.", false, "", true, false},
    {FormatError::GceTerminator, "GceTerminator",
     "Graphic Control Extension block terminator is not zero.", false, "", true, false},
    {FormatError::ApplicationLength, "ApplicationLength",
     "Application Extension has an invalid length:", true, "", false, false},
    {FormatError::MinimumCodeSize, "MinimumCodeSize", "Invalid LZW minimum code size:", true, "",
     true, false},
    {FormatError::MissingZeroByte, "MissingZeroByte",
     "Missing a zero byte after an image display block.", false, "", false, false},
}};

const FatalMessage& entry(FormatError e) {
    for (const FatalMessage& m : kFatalMessages) {
        if (m.error == e) return m;
    }
    return kFatalMessages[0];
}

}  // namespace

std::string fatal_message(const FormatFault& fault, bool deferred) {
    const FatalMessage& m = entry(fault.error);
    std::string text = (deferred ? m.indent_deferred : m.indent_at_once) ? "  " : "";
    text += m.before;
    if (m.has_value) text += number_text(fault.value);
    text += m.after;
    return text;
}

const char* to_string(FormatError e) { return entry(e).name; }

}  // namespace text
