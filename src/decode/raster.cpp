// The raster: an image's colour indices at the image's own size, placed by the same code
// loop and row writer as the screen's pixels, through a window over the whole raster.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decode/decode.h"

namespace decode {

namespace {

// A plane of n bytes, each `value`. A larger plane than the one it held is new memory:
// its pages are made in one call to the system rather than one fault each as the fill
// first writes them.
void fill_plane(std::vector<uint8_t>& plane, size_t n, uint8_t value) {
    if (n > plane.capacity()) {
        plane = std::vector<uint8_t>();
        plane.reserve(n);
        const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto start = reinterpret_cast<uintptr_t>(plane.data());
        const uintptr_t first = (start + page - 1) & ~(page - 1), end = (start + n) & ~(page - 1);
#if defined(MADV_POPULATE_WRITE)
        if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
    }
    plane.assign(n, value);
}

}  // namespace

void clear_raster(Raster& r, int32_t width, int32_t height) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    r.width = width;
    r.height = height;
    fill_plane(r.indices, n, 0);
    fill_plane(r.given, n, kNotGiven);
}

video::VideoState raster_video(Raster* r) {
    video::VideoState v;
    v.display_mode = 0;  // no mode of the adapter: rows are bytes_per_line apart
    v.whole_window = true;
    v.window_start = 0;
    if (r == nullptr || r->indices.empty()) {
        v.max_x = v.max_y = -1;
        v.bytes_per_line = 0;
        v.window_end = 0;
        return v;
    }
    v.max_x = r->width - 1;
    v.max_y = r->height - 1;
    v.bytes_per_line = r->width;
    v.window_bytes = v.window_end = static_cast<int32_t>(r->indices.size());
    v.window_base = r->indices.data();
    return v;
}

gif::ImageState at_raster_origin(const gif::ImageState& im) {
    gif::ImageState at = im;
    at.image_right = im.image_right - im.image_left;
    at.image_bottom = im.image_bottom - im.image_top;
    at.image_left = at.image_top = 0;
    return at;
}

namespace {

// Marks the first n pixels of row y given (those marked kNoIndex stay so).
void mark_row(Raster& r, int32_t y, uint64_t n) {
    uint8_t* row = r.given.data() + static_cast<size_t>(y) * static_cast<size_t>(r.width);
    // kNotGiven < kGiven < kNoIndex: the larger of a pixel's mark and kGiven is what it is
    // now, sixteen pixels at a time.
    static_assert(kNotGiven < kGiven && kGiven < kNoIndex);
    uint64_t x = 0;
#if defined(__SSE2__)
    const __m128i given = _mm_set1_epi8(static_cast<char>(kGiven));
    for (; x + 16 <= n; x += 16) {
        __m128i* at = reinterpret_cast<__m128i*>(row + x);
        _mm_storeu_si128(at, _mm_max_epu8(_mm_loadu_si128(at), given));
    }
#endif
    for (; x < n; ++x) row[x] = std::max(row[x], static_cast<uint8_t>(kGiven));
}

}  // namespace

void mark_given(Raster& r, bool interlaced, uint64_t pixels) {
    if (r.width <= 0 || r.height <= 0) return;
    const auto width = static_cast<uint64_t>(r.width);
    // The rows in the order the cursor walks them: one pass, or the four interlace passes.
    static constexpr int kPasses[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    const int passes = interlaced ? 4 : 1;
    for (int pass = 0; pass < passes && pixels > 0; ++pass) {
        const int start = interlaced ? kPasses[pass][0] : 0;
        const int step = interlaced ? kPasses[pass][1] : 1;
        for (int32_t y = start; y < r.height && pixels > 0; y += step) {
            const uint64_t n = std::min(pixels, width);
            mark_row(r, y, n);
            pixels -= n;
        }
    }
}

}  // namespace decode
