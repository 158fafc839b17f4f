// Console text for both machines: what outside text may reach the screen, the cursor
// column text leaves, and cursor moves on a plain-text console.
#include "platform/console.h"

#include <cstdint>

namespace platform {

Utf8Character utf8_character(std::string_view s) {
    const auto lead = static_cast<uint8_t>(s[0]);
    // The lead byte gives the length, its own bits of the code point and the lowest code
    // point that needs that length.
    size_t length = 0;
    uint32_t code_point = 0;
    uint32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1Fu;
        lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0Fu;
        lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07u;
        lowest = 0x10000;
    } else {
        return {};
    }
    if (s.size() < length) return {};
    for (size_t i = 1; i < length; ++i) {
        const auto b = static_cast<uint8_t>(s[i]);
        if ((b & 0xC0) != 0x80) return {};
        code_point = code_point << 6 | (b & 0x3Fu);
    }
    if (code_point < lowest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return {};
    return {length, code_point};
}

std::string screen_safe(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        const auto b = static_cast<uint8_t>(bytes[at]);
        if (b < 0x80) {
            text += b < 0x20 || b == 0x7F ? '?' : static_cast<char>(b);
            ++at;
            continue;
        }
        const Utf8Character c = utf8_character(bytes.substr(at));
        if (c.length == 0) {
            text += '?';
            ++at;
        } else {
            if (c.code_point <= 0x9F) text += '?';
            else text.append(bytes.substr(at, c.length));
            at += c.length;
        }
    }
    return text;
}

int column_after(int column, std::string_view text) {
    for (char c : text) {
        if (c == '\n' || c == '\r') column = 1;
        else if (c == '\b') column = column > 1 ? column - 1 : 1;
        else ++column;
    }
    return column;
}

void append_column_move(std::string& out, int from, int to) {
    if (from > to) out.append(static_cast<size_t>(from - to), '\b');
    if (from < to) out.append(static_cast<size_t>(to - from), ' ');
}

}  // namespace platform
