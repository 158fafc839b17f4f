// The row writer: how the code loop places its strings, straight into the window a run of
// strings at a time where it can. Only the decoder's own files include it (lzw.cpp, place.cpp).
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decode/decode.h"

namespace decode {

// The cursor's row as the code loop sees it: the columns fast_lo..fast_hi where a string
// goes straight into the window (visible, inside the image's row, covered by the window),
// the visible columns keep_lo..keep_hi (none on a row off the screen), and the run of
// strings from pending_x to x that waits in the history to be copied into the window.
struct RowWriter {
    int32_t fast_lo = 1, fast_hi = 0;
    int32_t keep_lo = INT32_MAX, keep_hi = INT32_MIN;
    int64_t row_offset = 0;  // window offset of column 0 of the row
    uint8_t* window = nullptr;
    int32_t x = 0;  // the cursor's column; Cursor::cursor_x is behind it until handed over
    int32_t pending_x = 0;
    int32_t image_right = 0;
    // A pending graphic control extension's transparent colour: left out of every write,
    // its bytes of the window keep what they hold.
    bool skip_transparent = false;
    uint8_t transparent = 0;
};

// The writer for the row the cursor stands on; nothing pending.
RowWriter row_writer(const video::VideoState& v, const Cursor& c, const Placement& p);
// The cursor at column x has passed the row's end: the writer for the next row.
RowWriter next_row(const video::VideoState& v, Cursor& c, const Placement& p, int32_t x);
// Bytes of display memory from one row to the next.
int64_t row_stride(const video::VideoState& v);
// The last row, from the cursor's on, that a row writer like `w` (whose whole row goes
// straight into the window) still covers, moved on by the cursor's row step: the rows
// before the pass or the image ends, on the screen, inside the window. The cursor's row when
// `w` does not cover its whole row.
int32_t last_straight_row(const video::VideoState& v, const Cursor& c, const Placement& p, const RowWriter& w);
// Places n pixels (0..255) from column x through put_pixels; the writer after them.
RowWriter put_string(platform::Machine& m, video::VideoState& v, Cursor& c, const Placement& p, int32_t x,
                     const uint8_t* pixels, int n);
// Places values[n - 1], ..., values[0] (any value; above 255 left out) from column x
// through put_pixel; the writer after them.
RowWriter put_reversed(platform::Machine& m, video::VideoState& v, Cursor& c, const Placement& p, int32_t x,
                       const uint16_t* values, int n);

// Copies a string of n >= 1 bytes to where it does not overlap its source, writing no byte
// outside it: a few overlapping loads and stores for short strings, no loop.
inline void copy_string(uint8_t* to, const uint8_t* from, int n) {
    if (n <= 3) {
        const uint8_t a = from[0], b = from[n >> 1], c = from[n - 1];
        to[0] = a;
        to[n >> 1] = b;
        to[n - 1] = c;
    } else if (n <= 8) {
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n <= 16) {
        uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else {
        std::memcpy(to, from, static_cast<size_t>(n));
    }
}

// One word of `from` over `old`, the word `to` held, its bytes equal to t left out: per
// byte, the high bit of ((x & 7F) + 7F) | x is set exactly where x = from ^ t is not zero.
template <typename Word>
inline void copy_opaque_word(uint8_t* to, const uint8_t* from, Word old, uint8_t t) {
    constexpr Word ones = static_cast<Word>(~Word{0}) / 0xFF;  // 01 in every byte
    constexpr Word low7 = ones * 0x7F;
    Word f;
    std::memcpy(&f, from, sizeof f);
    const Word x = f ^ static_cast<Word>(ones * t);
    const Word opaque = static_cast<Word>(((((x & low7) + low7) | x) & ~low7) >> 7) * 0xFF;
    const Word result = (f & opaque) | (old & static_cast<Word>(~opaque));
    std::memcpy(to, &result, sizeof result);
}

template <typename Word>
inline Word word_at(const uint8_t* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Copies n bytes to where they do not overlap their source, leaving out those equal to
// t: their bytes of `to` keep what they hold. Sixteen bytes (SSE2) or a word at a time;
// the last block may overlap the one before, which gives the same bytes again. What the
// last block finds in `to` is read before the block before it is written, so that no load
// waits for the stores just made there.
inline void copy_opaque(uint8_t* to, const uint8_t* from, size_t n, uint8_t t) {
#if defined(__SSE2__)
    if (n >= 16) {
        const auto load = [](const uint8_t* f) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(f)); };
        const __m128i tt = _mm_set1_epi8(static_cast<char>(t));
        auto block = [tt, load](uint8_t* d, const uint8_t* f, __m128i old) {
            const __m128i v = load(f);
            const __m128i left_out = _mm_cmpeq_epi8(tt, v);
            // v where it is not t, old where it is.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                             _mm_xor_si128(v, _mm_and_si128(left_out, _mm_xor_si128(v, old))));
        };
        const __m128i last_old = load(to + n - 16);
        size_t i = 0;
        for (; i + 64 <= n; i += 64) {
            const __m128i a = load(to + i), b = load(to + i + 16), c = load(to + i + 32), d = load(to + i + 48);
            block(to + i, from + i, a);
            block(to + i + 16, from + i + 16, b);
            block(to + i + 32, from + i + 32, c);
            block(to + i + 48, from + i + 48, d);
        }
        if (i + 32 <= n) {
            const __m128i a = load(to + i), b = load(to + i + 16);
            block(to + i, from + i, a);
            block(to + i + 16, from + i + 16, b);
            i += 32;
        }
        if (i + 16 <= n) block(to + i, from + i, load(to + i));
        if (n % 16 != 0) block(to + n - 16, from + n - 16, last_old);
        return;
    }
    if (n >= 8) {
        // The same eight bytes at a time: the first eight and the last eight.
        const auto load8 = [](const uint8_t* f) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(f)); };
        const __m128i tt = _mm_set1_epi8(static_cast<char>(t));
        const __m128i v = load8(from), w = load8(from + n - 8);
        const __m128i old_v = load8(to), old_w = load8(to + n - 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to),
                         _mm_xor_si128(v, _mm_and_si128(_mm_cmpeq_epi8(tt, v), _mm_xor_si128(v, old_v))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + n - 8),
                         _mm_xor_si128(w, _mm_and_si128(_mm_cmpeq_epi8(tt, w), _mm_xor_si128(w, old_w))));
        return;
    }
#endif
    if (n >= 8) {
        const auto last_old = word_at<uint64_t>(to + n - 8);
        for (size_t i = 0; i + 8 <= n; i += 8) copy_opaque_word<uint64_t>(to + i, from + i, word_at<uint64_t>(to + i), t);
        if (n % 8 != 0) copy_opaque_word<uint64_t>(to + n - 8, from + n - 8, last_old, t);
    } else if (n >= 4) {
        const auto first_old = word_at<uint32_t>(to), last_old = word_at<uint32_t>(to + n - 4);
        copy_opaque_word<uint32_t>(to, from, first_old, t);
        copy_opaque_word<uint32_t>(to + n - 4, from + n - 4, last_old, t);
    } else {
        for (size_t i = 0; i < n; ++i) {
            if (from[i] != t) to[i] = from[i];
        }
    }
}

// The first of pixels[i..n - 1] that is not t, n when there is none: sixteen at a time
// (SSE2) while as many are left.
inline int first_opaque(const uint8_t* pixels, int i, int n, uint8_t t) {
#if defined(__SSE2__)
    const __m128i tt = _mm_set1_epi8(static_cast<char>(t));
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        const int same = _mm_movemask_epi8(_mm_cmpeq_epi8(v, tt));
        if (same != 0xFFFF) return i + __builtin_ctz(static_cast<unsigned>(~same));
    }
#endif
    while (i < n && pixels[i] == t) ++i;
    return i;
}

// A string of n pixels at the cursor goes straight into the window.
inline bool goes_straight(const RowWriter& w, int n) {
    return w.x >= w.fast_lo && w.x + (n - 1) <= w.fast_hi;
}

// A string of n pixels at the cursor ends on this row wholly outside the visible columns.
inline bool passes_over(const RowWriter& w, int n) {
    const int32_t last = w.x + (n - 1);
    return last <= w.image_right && (w.x > w.keep_hi || last < w.keep_lo);
}

// Writes the pending run, which ends in the history right before run_end, into the window.
inline void flush_run(RowWriter& w, const uint8_t* run_end) {
    if (w.x > w.pending_x) {
        const auto n = static_cast<size_t>(w.x - w.pending_x);
        uint8_t* to = w.window + (w.row_offset + w.pending_x);
        const uint8_t* from = run_end - n;
        if (!w.skip_transparent) {
            std::memcpy(to, from, n);
        } else {
            copy_opaque(to, from, n, w.transparent);
        }
    }
    w.pending_x = w.x;
}

}  // namespace decode
