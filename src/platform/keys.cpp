// Terminal byte sequences to PC keys: the VT100/xterm forms (CSI and SS3, with or without
// modifier parameters) and the Linux console's function keys.
#include "platform/keys.h"

namespace platform {

namespace {

// Longest sequence looked at; anything longer after an ESC is not a key.
constexpr size_t kMaxSequence = 16;

constexpr Key kEscape{27, 1};

Key extended(uint8_t scan_code) { return Key{0, scan_code}; }

Key plain_key(uint8_t b) {
    switch (b) {
    case '\r':
    case '\n':
        return Key{13, 28};
    case 0x7F:  // the Backspace key of a terminal
    case 0x08:
        return Key{8, 14};
    case '\t':
        return Key{9, 15};
    default:
        return Key{b, 0};
    }
}

// The final byte of CSI/SS3 letter forms: ESC [ A, ESC O A, ESC [ 1 ; 5 A, ...
bool letter_key(uint8_t final, Key& key) {
    switch (final) {
    case 'A': key = extended(scan::Up); return true;
    case 'B': key = extended(scan::Down); return true;
    case 'C': key = extended(scan::Right); return true;
    case 'D': key = extended(scan::Left); return true;
    case 'H': key = extended(scan::Home); return true;
    case 'F': key = extended(scan::End); return true;
    case 'P': key = extended(scan::F1); return true;
    case 'Q': key = extended(scan::F2); return true;
    case 'R': key = extended(scan::F3); return true;
    case 'S': key = extended(scan::F4); return true;
    default: return false;
    }
}

// ESC [ n ~ (with optional ";modifier").
bool tilde_key(int n, Key& key) {
    switch (n) {
    case 1: case 7: key = extended(scan::Home); return true;
    case 2: key = extended(scan::Ins); return true;
    case 3: key = extended(scan::Del); return true;
    case 4: case 8: key = extended(scan::End); return true;
    case 5: key = extended(scan::PgUp); return true;
    case 6: key = extended(scan::PgDn); return true;
    case 11: key = extended(scan::F1); return true;
    case 12: key = extended(scan::F2); return true;
    case 13: key = extended(scan::F3); return true;
    case 14: key = extended(scan::F4); return true;
    case 15: key = extended(scan::F5); return true;
    case 17: key = extended(scan::F6); return true;
    case 18: key = extended(scan::F7); return true;
    case 19: key = extended(scan::F8); return true;
    case 20: key = extended(scan::F9); return true;
    case 21: key = extended(scan::F10); return true;
    case 23: key = extended(scan::F11); return true;
    case 24: key = extended(scan::F12); return true;
    default: return false;
    }
}

// The Linux console's F1-F5: ESC [ [ A .. E.
bool console_function_key(uint8_t final, Key& key) {
    if (final < 'A' || final > 'E') return false;
    key = extended(static_cast<uint8_t>(scan::F1 + (final - 'A')));
    return true;
}

bool is_parameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// The bytes after ESC do not form a sequence: the ESC alone is Escape.
KeyDecode lone_escape(Key& key, size_t& used) {
    key = kEscape;
    used = 1;
    return KeyDecode::Key;
}

// ESC [ or ESC O followed by parameter bytes and a final byte, from bytes[2].
KeyDecode decode_sequence(const uint8_t* bytes, size_t n, bool complete, Key& key, size_t& used) {
    const bool csi = bytes[1] == '[';
    size_t i = 2;
    if (csi && i < n && bytes[i] == '[') {
        if (i + 1 >= n) return complete ? lone_escape(key, used) : KeyDecode::NeedMore;
        used = i + 2;
        return console_function_key(bytes[i + 1], key) ? KeyDecode::Key : KeyDecode::Skip;
    }
    int first = 0;
    bool in_first = true;
    for (; i < n && i < kMaxSequence; ++i) {
        const uint8_t b = bytes[i];
        if (is_parameter(b)) {
            if (b >= '0' && b <= '9' && in_first && first < 1000) first = first * 10 + (b - '0');
            else in_first = false;
            continue;
        }
        if (!is_final(b)) return lone_escape(key, used);
        used = i + 1;
        if (csi && b == '~') return tilde_key(first, key) ? KeyDecode::Key : KeyDecode::Skip;
        return letter_key(b, key) ? KeyDecode::Key : KeyDecode::Skip;
    }
    if (i >= kMaxSequence || complete) return lone_escape(key, used);
    return KeyDecode::NeedMore;
}

}  // namespace

KeyDecode decode_key(const uint8_t* bytes, size_t n, bool complete, Key& key, size_t& used) {
    const uint8_t b = bytes[0];
    if (b != 0x1B) {
        used = 1;
        if (b == 0) return KeyDecode::Skip;
        key = plain_key(b);
        return KeyDecode::Key;
    }
    if (n == 1) return complete ? lone_escape(key, used) : KeyDecode::NeedMore;
    if (bytes[1] == '[' || bytes[1] == 'O') {
        if (n == 2) return complete ? lone_escape(key, used) : KeyDecode::NeedMore;
        return decode_sequence(bytes, n, complete, key, used);
    }
    return lone_escape(key, used);
}

size_t decode_keys(std::string_view bytes, bool complete, std::deque<Key>& keys) {
    size_t at = 0;
    while (at < bytes.size()) {
        Key key;
        size_t used = 0;
        const KeyDecode d = decode_key(reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                                       bytes.size() - at, complete, key, used);
        if (d == KeyDecode::NeedMore) break;
        if (d == KeyDecode::Key) keys.push_back(key);
        at += used;
    }
    return at;
}

}  // namespace platform
