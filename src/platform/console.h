// Console text as both machines keep it: what outside text a console may be given, the
// cursor column the text leaves, and how a plain-text console (no escape sequences) moves
// the cursor within its row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The UTF-8 character at the start of `s` (not empty, its first byte not ASCII): its length
// and code point, or length 0 when those bytes are none (a stray continuation byte, a
// character cut short, an overlong form, a UTF-16 surrogate, past U+10FFFF).
struct Utf8Character {
    size_t length = 0;
    uint32_t code_point = 0;
};
Utf8Character utf8_character(std::string_view s);

// Outside bytes (a file's, a typed line's, a name's, the environment's) as a terminal may
// show them: each C0 control, DEL, C1 code point (U+0080-U+009F) and byte that is not part
// of a valid UTF-8 character becomes "?"; every other UTF-8 character is kept as it is.
std::string screen_safe(std::string_view bytes);

// The column (from 1) after `text` is printed at `column`: a line end or carriage return
// goes back to 1, a backspace one column back (not before 1), anything else one on.
int column_after(int column, std::string_view text);

// Appends to `out` what moves a plain-text cursor from column `from` to `to`: one
// backspace per column back, one blank per column on, as over an empty row.
void append_column_move(std::string& out, int from, int to);

}  // namespace platform
