// The raster: an image's colour indices at the image's own size, placed by the same code
// loop and row writer as the screen's pixels, through a window over the whole raster.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "decode/decode.h"

namespace decode {

namespace {

// The whole pages of n bytes at `at` made in one call to the system (`advice`: for writing,
// or mapped to the zero page for reading), rather than one fault each as they are first
// touched.
void make_pages(const uint8_t* at, size_t n, int advice) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t first = (start + page - 1) & ~(page - 1), end = (start + n) & ~(page - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, advice);
}

// A plane of n zero bytes. A larger plane than the one it held is new zeroed memory (no
// byte of it written here), its pages made in one call to the system: for writing, or
// mapped to the zero page for reading.
void zero_plane(std::vector<uint8_t, ZeroedAllocator<uint8_t>>& plane, size_t n, [[maybe_unused]] bool written) {
    if (n <= plane.capacity()) {
        plane.assign(n, 0);
        return;
    }
    plane = std::vector<uint8_t, ZeroedAllocator<uint8_t>>();
    plane.resize(n);
#if defined(MADV_POPULATE_WRITE) && defined(MADV_POPULATE_READ)
    make_pages(plane.data(), n, written ? MADV_POPULATE_WRITE : MADV_POPULATE_READ);
#endif
}

}  // namespace

void clear_raster(Raster& r, int32_t width, int32_t height) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    r.width = width;
    r.height = height;
    // The decode writes every index it gives; in the plane of what the codes gave every
    // pixel is given (0) until mark_given marks those after the data's end, so that only
    // those and the pixels without an index are written there.
    static_assert(kGiven == 0);
    zero_plane(r.indices, n, true);
    zero_plane(r.given, n, false);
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

void mark_given(Raster& r, bool interlaced, uint64_t pixels) {
    if (r.width <= 0 || r.height <= 0) return;
    const auto width = static_cast<uint64_t>(r.width);
    // The rows in the order the cursor walks them: one pass, or the four interlace passes.
    // The first `pixels` stay as the decode left them (given, or without an index); the
    // rest of the rows are not given.
    static constexpr int kPasses[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    const int passes = interlaced ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = interlaced ? kPasses[pass][0] : 0;
        const int step = interlaced ? kPasses[pass][1] : 1;
        for (int32_t y = start; y < r.height; y += step) {
            const uint64_t kept = std::min(pixels, width);
            pixels -= kept;
            if (kept == width) continue;
            uint8_t* row = r.given.data() + static_cast<size_t>(y) * static_cast<size_t>(r.width);
            std::memset(row + kept, kNotGiven, static_cast<size_t>(width - kept));
        }
    }
}

}  // namespace decode
