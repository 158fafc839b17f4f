// The row writer: how the code loop places its strings, straight into the window a run of
// strings at a time where it can. Only the decoder's own files include it (lzw.cpp, place.cpp).
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decode/copy_opaque.h"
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
