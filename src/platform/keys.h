// The bytes a terminal sends for a keystroke, turned into PC keys: shared by the scripted
// and the interactive machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/machine.h"

namespace platform {

enum class KeyDecode {
    Key,       // `key` holds the keystroke that `used` bytes made
    Skip,      // `used` bytes make no key the PC knows (an unknown sequence, a NUL byte)
    NeedMore,  // the bytes may be the start of a longer sequence; wait for more
};

// Decodes the keystroke at the start of bytes[0, n), n >= 1. `complete` says no more bytes
// will follow soon (end of input, or the lone-Escape timeout passed): an unfinished
// sequence then is Escape, and the bytes after the ESC are keys of their own.
KeyDecode decode_key(const uint8_t* bytes, size_t n, bool complete, Key& key, size_t& used);

// Decodes the keystrokes at the start of `bytes` onto the end of `keys`; returns how many
// bytes they took (what is left may be the start of a sequence, never when `complete`).
size_t decode_keys(std::string_view bytes, bool complete, std::deque<Key>& keys);

}  // namespace platform
