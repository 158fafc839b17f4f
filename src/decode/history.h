// The history of decoded pixels and the string references into it, for the decoder's code
// loop (lzw.cpp alone includes it): where each table code's string was made, so that it is
// copied from there rather than followed along its chain.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decode/decode.h"

namespace decode {

namespace {

// A string reference, as string_of keeps one for each table code: the string's length in
// the low 16 bits (0: not known, follow the table chain) and the stream position where it
// starts in the history in the rest (the length one move, the position one shift: no mask
// to hold). Stream positions stay below kStreamLimit; kNoPosition is far from every one of
// them, so that the one distance test finds it too old.
using StringRef = uint64_t;
constexpr int kPositionShift = 16;
constexpr uint64_t kLengthMask = (uint64_t{1} << kPositionShift) - 1;
constexpr uint64_t kStreamLimit = uint64_t{1} << 46;
constexpr uint64_t kNoPosition = uint64_t{1} << 47;
constexpr uint64_t kHistoryMask = kHistory - 1;

constexpr StringRef string_ref(int length, uint64_t position) {
    return position << kPositionShift | static_cast<uint64_t>(length);
}
constexpr int length_of(StringRef s) { return static_cast<int>(s & kLengthMask); }
constexpr uint64_t position_of(StringRef s) { return s >> kPositionShift; }
constexpr StringRef without_position(StringRef s) { return (s & kLengthMask) | kNoPosition << kPositionShift; }
// The reference of a string whose length and position are not known.
constexpr StringRef kNoString = string_ref(0, kNoPosition);

// The code loop's place in the history: the stream position of the next string. The
// history itself (and string_of) is LzwState's, reached from the one LzwState reference.
struct History {
    uint64_t stream = 0;
    uint64_t restarted_at = 0;  // the stream right after the history last started anew
};

inline uint8_t* at(LzwState& z, uint64_t position) { return z.history.data() + (position & kHistoryMask); }
inline uint8_t* slot(LzwState& z, const History& h) { return at(z, h.stream); }

// The history still holds the string of n pixels at `position`: written no more than a
// lap (less the slack) ago.
inline bool holds(const History& h, uint64_t position, int n) {
    return h.stream - position <= static_cast<uint64_t>(kHistory - kHistorySlack - n);
}

// Each colour-index root's pixel, in the history at the start of the loop and of every
// lap of the ring, with string_of pointing at it: the short path copies a root as it
// copies a table string.
void write_roots(LzwState& z, History& h, int max_pixel_root) {
    if ((h.stream & kHistoryMask) + 256 + kMaxString > kHistory) h.stream = (h.stream | kHistoryMask) + 1;
    static constexpr std::array<uint8_t, 256> kRoots = [] {
        std::array<uint8_t, 256> r{};
        for (int c = 0; c < 256; ++c) r[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
        return r;
    }();
    const auto n = static_cast<size_t>(max_pixel_root + 1);
    std::memcpy(slot(z, h), kRoots.data(), n);
    // The references are written apart from the bytes, so that they go several at a time;
    // each root's is the one before it a position on.
    const StringRef first = string_ref(1, h.stream);
    constexpr uint64_t kNext = string_ref(0, 1);
    uint64_t* refs = z.string_of.data();
    size_t c = 0;
#if defined(__SSE2__)
    __m128i pair = _mm_set_epi64x(static_cast<long long>(first + kNext), static_cast<long long>(first));
    const __m128i two = _mm_set1_epi64x(2 * kNext);
    const __m128i eight = _mm_set1_epi64x(8 * kNext);
    for (; c + 8 <= n; c += 8) {
        const __m128i b = _mm_add_epi64(pair, two), d = _mm_add_epi64(b, two);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(refs + c), pair);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(refs + c + 2), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(refs + c + 4), d);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(refs + c + 6), _mm_add_epi64(d, two));
        pair = _mm_add_epi64(pair, eight);
    }
    for (; c + 2 <= n; c += 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(refs + c), pair);
        pair = _mm_add_epi64(pair, two);
    }
#endif
    for (; c < n; ++c) refs[c] = first + c * kNext;
    h.stream += 256;
}

// Forgets where the strings of codes first..last - 1 were made.
void forget_positions(LzwState& z, int first, int last) {
    for (int c = first; c < last; ++c) {
        StringRef& s = z.string_of[static_cast<size_t>(c)];
        s = without_position(s);
    }
}

// Copies a string of n >= 1 bytes into the history 16, 64 or 32 bytes at a time (a
// string of up to 64 bytes with straight loads and stores, no loop to mispredict): up to
// kHistorySlack bytes after it are written with whatever follows the source. The source
// starts before the destination: a block is loaded before it is stored, and a longer
// string starts at least 64 bytes before it, so every byte read 32 at a time lies before
// the destination or was written there by this copy already. copy_long_to_history is the
// part for n > 16 (the fast loop copies the shorter strings itself, 16 bytes, in line).
inline void copy_long_to_history(uint8_t* to, const uint8_t* from, size_t n) {
#if defined(__SSE2__)
    const auto load = [](const uint8_t* f) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(f)); };
    const auto store = [](uint8_t* t, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(t), v); };
    if (n <= 64) [[likely]] {
        const __m128i a = load(from), b = load(from + 16), c = load(from + 32), d = load(from + 48);
        store(to, a);
        store(to + 16, b);
        store(to + 32, c);
        store(to + 48, d);
        return;
    }
    for (size_t i = 0; i < n; i += 32) {
        const __m128i a = load(from + i), b = load(from + i + 16);
        store(to + i, a);
        store(to + i + 16, b);
    }
#else
    if (n <= 64) [[likely]] {
        uint8_t chunk[64];
        std::memcpy(chunk, from, 64);
        std::memcpy(to, chunk, 64);
        return;
    }
    for (size_t i = 0; i < n; i += 32) {
        uint8_t chunk[32];
        std::memcpy(chunk, from + i, 32);
        std::memcpy(to + i, chunk, 32);
    }
#endif
}

inline void copy_to_history(uint8_t* to, const uint8_t* from, int n) {
    if (n > 16) [[unlikely]] {
        copy_long_to_history(to, from, static_cast<size_t>(n));
        return;
    }
    uint8_t chunk[16];
    std::memcpy(chunk, from, 16);
    std::memcpy(to, chunk, 16);
}

}  // namespace

}  // namespace decode
