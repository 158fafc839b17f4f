// Pixel placement: the cursor walk over the image rectangle (rows, interlace passes),
// transparency, clipping to the screen, mode 13h and banked writes; the row writer of the
// code loop; the background fill.
#include <algorithm>
#include <cstring>

#include "decode/decode.h"
#include "decode/row_writer.h"

namespace decode {

namespace {

// Rows are counted no further than this: surplus data below the image never overflows.
constexpr int32_t kFarRow = 1 << 30;

bool mode_13h(const video::VideoState& v) { return v.display_mode == 0x13; }

// The usable bytes of the write window: it is never reached beyond its 64 KiB segment
// (a raster's window has no segment).
int32_t window_limit(const video::VideoState& v) {
    if (v.whole_window) return v.window_end;
    return v.window_start + std::min<int32_t>(v.window_end - v.window_start, 65536);
}

// Moves the window over linear offset a when it does not cover it; false when it still
// does not (display memory ends there), so the byte is not written.
bool cover(platform::Machine& m, video::VideoState& v, int64_t a) {
    if (!v.whole_window && (a < v.window_start || a >= window_limit(v))) {
        video::select_bank(m, v, static_cast<int32_t>(a));
    }
    return v.window_base != nullptr && a >= v.window_start && a < window_limit(v);
}

// Moves the cursor to the start of the next row.
void advance_row(Cursor& c, const gif::ImageState& im) {
    c.cursor_x = im.image_left;
    if (c.cursor_y < kFarRow) c.cursor_y += c.row_step;
    // A finished interlace pass moves on to the next one; a pass with no row in a short
    // image is passed over. After the fourth pass the rows simply go on.
    while (im.interlaced && c.cursor_y > im.image_bottom && c.pass_start != 1) {
        if (c.pass_start == 0) {
            c.pass_start = 4;
            c.row_step = 8;
        } else if (c.pass_start == 4) {
            c.pass_start = 2;
            c.row_step = 4;
        } else {
            c.pass_start = 1;
            c.row_step = 2;
        }
        c.cursor_y = im.image_top + c.pass_start;
    }
}

}  // namespace

bool transparency_applies(const gif::GraphicControl& g) { return g.gce_pending != 0 && g.transparency_active; }

Cursor start_cursor(const gif::ImageState& im) { return {im.image_left, im.image_top, im.interlaced ? 8 : 1, 0}; }

void put_pixel(platform::Machine& m, video::VideoState& v, Cursor& c, const Placement& p, int colour_index) {
    const gif::ImageState& im = p.image;
    bool transparent = transparency_applies(p.gce) && colour_index == p.gce.transparent_index;
    bool visible = c.cursor_x >= 0 && c.cursor_x <= v.max_x && c.cursor_y >= 0 &&
                   c.cursor_y <= v.max_y;
    // A value above 255 cannot be a colour index: such a pixel is left out (a raster
    // marks it).
    if (!transparent && visible && colour_index >= 0 && colour_index <= 255) {
        auto value = static_cast<uint8_t>(colour_index);
        if (mode_13h(v)) {
            int64_t offset = int64_t{v.max_x + 1} * c.cursor_y + c.cursor_x;
            if (v.window_base != nullptr && offset < 65536) v.window_base[offset] = value;
        } else {
            int64_t a = int64_t{v.bytes_per_line} * c.cursor_y + c.cursor_x;
            if (cover(m, v, a)) v.window_base[a - v.window_start] = value;
        }
    } else if (!transparent && visible && p.no_index != nullptr) {
        p.no_index[int64_t{v.bytes_per_line} * c.cursor_y + c.cursor_x] = kNoIndex;
    }
    c.cursor_x += 1;
    if (c.cursor_x > im.image_right) advance_row(c, im);
}

namespace {

// Writes n visible pixels of row y from column x (inside the screen), leaving out the
// transparent colour and moving the window as put_pixel would.
void write_span(platform::Machine& m, video::VideoState& v, const Placement& p, const uint8_t* pixels, int n,
                int32_t x, int32_t y) {
    const bool skip = transparency_applies(p.gce);
    const uint8_t t = p.gce.transparent_index;
    if (mode_13h(v)) {
        int64_t offset = int64_t{v.max_x + 1} * y + x;
        if (v.window_base == nullptr || offset + n > 65536) return;
        uint8_t* dst = v.window_base + offset;
        if (!skip) {
            std::memcpy(dst, pixels, static_cast<size_t>(n));
        } else {
            copy_opaque(dst, pixels, static_cast<size_t>(n), t);
        }
        return;
    }
    int64_t a = int64_t{v.bytes_per_line} * y + x;
    int i = 0;
    while (i < n) {
        // A transparent pixel moves no window: the window moves for the first one written.
        if (skip) {
            const int opaque = first_opaque(pixels, i, n, t);
            a += opaque - i;
            i = opaque;
        }
        if (i == n) break;
        if (!cover(m, v, a)) {
            ++i;
            ++a;
            continue;
        }
        int chunk = static_cast<int>(std::min<int64_t>(n - i, window_limit(v) - a));
        uint8_t* dst = v.window_base + (a - v.window_start);
        if (!skip) {
            std::memcpy(dst, pixels + i, static_cast<size_t>(chunk));
        } else {
            copy_opaque(dst, pixels + i, static_cast<size_t>(chunk), t);
        }
        i += chunk;
        a += chunk;
    }
}

}  // namespace

void put_pixels(platform::Machine& m, video::VideoState& v, Cursor& c, const Placement& p, const uint8_t* pixels,
                int n) {
    const gif::ImageState& im = p.image;
    while (n > 0) {
        int64_t row_left = int64_t{im.image_right} - c.cursor_x + 1;
        if (row_left <= 0) {  // an image of no columns: every pixel ends a row
            put_pixel(m, v, c, p, pixels[0]);
            ++pixels;
            --n;
            continue;
        }
        int k = static_cast<int>(std::min<int64_t>(n, row_left));
        if (c.cursor_y >= 0 && c.cursor_y <= v.max_y) {
            int32_t x0 = std::max<int32_t>(c.cursor_x, 0);
            int32_t x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{c.cursor_x} + k - 1, v.max_x));
            if (x0 <= x1) write_span(m, v, p, pixels + (x0 - c.cursor_x), x1 - x0 + 1, x0, c.cursor_y);
        }
        c.cursor_x += k;
        if (c.cursor_x > im.image_right) advance_row(c, im);
        pixels += k;
        n -= k;
    }
}

RowWriter row_writer(const video::VideoState& v, const Cursor& c, const Placement& p) {
    RowWriter w;
    const gif::ImageState& im = p.image;
    w.x = w.pending_x = c.cursor_x;
    w.image_right = im.image_right;
    w.window = v.window_base;
    w.skip_transparent = transparency_applies(p.gce);
    w.transparent = p.gce.transparent_index;
    if (c.cursor_y < 0 || c.cursor_y > v.max_y) return w;
    w.keep_lo = 0;
    w.keep_hi = v.max_x;
    if (v.window_base == nullptr) return w;
    int64_t lo = 0;
    int64_t hi = std::min<int64_t>(v.max_x, im.image_right);
    if (mode_13h(v)) {
        w.row_offset = int64_t{v.max_x + 1} * c.cursor_y;
        hi = std::min<int64_t>(hi, 65535 - w.row_offset);
    } else {
        const int64_t row = int64_t{v.bytes_per_line} * c.cursor_y;
        w.row_offset = row - v.window_start;
        lo = std::max<int64_t>(lo, v.window_start - row);
        hi = std::min<int64_t>(hi, window_limit(v) - 1 - row);
    }
    if (lo > hi) return w;
    w.fast_lo = static_cast<int32_t>(lo);
    w.fast_hi = static_cast<int32_t>(hi);
    return w;
}

int64_t row_stride(const video::VideoState& v) {
    return mode_13h(v) ? int64_t{v.max_x} + 1 : int64_t{v.bytes_per_line};
}

int32_t last_straight_row(const video::VideoState& v, const Cursor& c, const Placement& p, const RowWriter& w) {
    const gif::ImageState& im = p.image;
    if (w.fast_lo > w.fast_hi || w.fast_lo > im.image_left || w.fast_hi != im.image_right || c.row_step <= 0)
        return c.cursor_y;
    // The last byte of a row, image_right on from the row's start, stays inside the window.
    const int64_t limit = mode_13h(v) ? 65536 : int64_t{window_limit(v)};
    const int64_t room = limit - 1 - im.image_right;
    const int64_t by_window = room < 0 ? -1 : room / row_stride(v);
    const int64_t last = std::min({int64_t{im.image_bottom}, int64_t{v.max_y}, by_window});
    return last < c.cursor_y ? c.cursor_y : static_cast<int32_t>(last);
}

RowWriter next_row(const video::VideoState& v, Cursor& c, const Placement& p, int32_t x) {
    c.cursor_x = x;
    advance_row(c, p.image);
    return row_writer(v, c, p);
}

RowWriter put_string(platform::Machine& m, video::VideoState& v, Cursor& c, const Placement& p, int32_t x,
                     const uint8_t* pixels, int n) {
    c.cursor_x = x;
    put_pixels(m, v, c, p, pixels, n);
    return row_writer(v, c, p);
}

RowWriter put_reversed(platform::Machine& m, video::VideoState& v, Cursor& c, const Placement& p, int32_t x,
                       const uint16_t* values, int n) {
    c.cursor_x = x;
    for (int i = n - 1; i >= 0; --i) put_pixel(m, v, c, p, values[i]);
    return row_writer(v, c, p);
}

namespace {

// Sets `rows` rows of n >= 1 bytes to b, the first at `to`, each `stride` on from the one
// before: short rows with a few overlapping stores, no call, their kind chosen once.
void fill_rows(uint8_t* to, int64_t stride, int64_t rows, uint8_t b, int64_t n) {
    const uint64_t w = uint64_t{b} * 0x0101010101010101u;
    const auto store = [w](uint8_t* at) { std::memcpy(at, &w, 8); };
    if (n > 32) {
        for (int64_t y = 0; y < rows; ++y, to += stride) std::memset(to, b, static_cast<size_t>(n));
    } else if (n > 16) {
        for (int64_t y = 0; y < rows; ++y, to += stride) {
            store(to);
            store(to + 8);
            store(to + n - 16);
            store(to + n - 8);
        }
    } else if (n >= 8) {
        for (int64_t y = 0; y < rows; ++y, to += stride) {
            store(to);
            store(to + n - 8);
        }
    } else {
        for (int64_t y = 0; y < rows; ++y, to += stride) {
            for (int64_t i = 0; i < n; ++i) to[i] = b;
        }
    }
}

// a / b rounded down, for b > 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

}  // namespace

void fill_background(platform::Machine& m, video::VideoState& v, const Rect& r, uint8_t background) {
    if (r.right < r.left) return;
    const int64_t length = int64_t{r.right} - r.left + 1;
    if (v.display_mode == 0x13) {
        // The whole screen in the one window: a row at a time down the rectangle.
        // Only rows that lie whole in the 64 KiB segment are filled: those from the first at
        // or after its start to the last that ends within it.
        if (v.window_base == nullptr || length > 65536) return;
        const int64_t stride = int64_t{v.max_x} + 1;
        if (stride <= 0) return;
        const int64_t first = std::max<int64_t>(r.top, -floor_div(r.left, stride));
        const int64_t last = std::min<int64_t>(r.bottom, floor_div(65536 - length - r.left, stride));
        if (first <= last)
            fill_rows(v.window_base + stride * first + r.left, stride, last - first + 1, background, length);
        return;
    }
    for (int32_t y = r.top; y <= r.bottom; ++y) {
        // One copy, or two with one window move when the row crosses the window's end;
        // a row longer than the window goes on in as many pieces as it needs.
        int64_t a = int64_t{v.bytes_per_line} * y + r.left;
        int64_t left = length;
        while (left > 0) {
            if (!cover(m, v, a)) break;
            int64_t piece = std::min(left, int64_t{window_limit(v)} - a);
            std::memset(v.window_base + (a - v.window_start), background, static_cast<size_t>(piece));
            a += piece;
            left -= piece;
        }
    }
}

}  // namespace decode
