// JSON string text from outside bytes: UTF-8 kept, the rest as U+FFFD, every character a
// reader's terminal might act on escaped.
#include "text/text.h"

namespace text {

namespace {

// Appends "\u" and four lower-case hex digits.
void append_code(std::string& out, uint32_t code_point) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(code_point >> shift) & 15];
}

// One ASCII byte, escaped as a JSON writer escapes it.
void append_ascii(std::string& out, char c) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\f': out += "\\f"; break;
    case '\r': out += "\\r"; break;
    default:
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
            append_code(out, static_cast<uint8_t>(c));
        } else {
            out += c;
        }
    }
}

bool escaped(uint32_t code_point) {
    return (code_point >= 0x80 && code_point <= 0x9F) || (code_point >= 0x202A && code_point <= 0x202E) ||
           (code_point >= 0x2066 && code_point <= 0x2069);
}

// Appends the characters of `s` and returns how many bytes it took; with `more` (another
// piece follows), a last character that may be cut short is left for it. A character
// takes at most 4 bytes, so the decision at each byte is the one the whole text would give.
size_t append_characters(std::string_view s, bool more, std::string& out) {
    size_t i = 0;
    while (i < s.size()) {
        if (static_cast<uint8_t>(s[i]) < 0x80) {
            append_ascii(out, s[i++]);
            continue;
        }
        const platform::Utf8Character c = platform::utf8_character(s.substr(i));
        if (c.length == 0 && more && s.size() - i < 4) break;
        if (c.length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else if (escaped(c.code_point)) {
            append_code(out, c.code_point);
            i += c.length;
        } else {
            out.append(s.substr(i, c.length));
            i += c.length;
        }
    }
    return i;
}

}  // namespace

void append_json_text(JsonText& t, std::string_view piece, std::string& out) {
    if (t.pending.empty()) {
        const size_t used = append_characters(piece, true, out);
        t.pending.assign(piece.substr(used));
        return;
    }
    std::string joined = t.pending + std::string(piece);
    const size_t used = append_characters(joined, true, out);
    t.pending = joined.substr(used);
}

void end_json_text(JsonText& t, std::string& out) {
    append_characters(t.pending, false, out);
    t.pending.clear();
}

std::string json_string(std::string_view bytes) {
    std::string out = "\"";
    out.reserve(bytes.size() + 2);
    append_characters(bytes, false, out);
    out += '"';
    return out;
}

}  // namespace text
