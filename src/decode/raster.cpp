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

// The whole pages of n bytes at `at` made in one call to the system (`advice`: for writing,
// or mapped to the zero page for reading), rather than one fault each as they are first
// touched.
void make_pages(const uint8_t* at, size_t n, int advice) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t first = (start + page - 1) & ~(page - 1), end = (start + n) & ~(page - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, advice);
}

using Plane = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;

// A plane of n bytes: true when it is new zeroed memory (a larger plane than the one it
// held; no byte of it written here, its pages made in one call to the system: for writing,
// or mapped to the zero page for reading), else the plane as it stood, resized.
bool fit_plane(Plane& plane, size_t n, [[maybe_unused]] bool written) {
    if (n <= plane.capacity()) {
        plane.resize(n);
        return false;
    }
    plane = Plane();
    plane.resize(n);
#if defined(MADV_POPULATE_WRITE) && defined(MADV_POPULATE_READ)
    make_pages(plane.data(), n, written ? MADV_POPULATE_WRITE : MADV_POPULATE_READ);
#endif
    return true;
}

// Some of the n bytes at `p` has a bit of `bits` set: 64 bytes at a time (SSE2), the rest
// one by one.
bool any_set(const uint8_t* p, size_t n, uint8_t bits) {
    size_t i = 0;
#if defined(__SSE2__)
    __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
    for (; i + 64 <= n; i += 64) {
        a0 = _mm_or_si128(a0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        a1 = _mm_or_si128(a1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)));
        a2 = _mm_or_si128(a2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32)));
        a3 = _mm_or_si128(a3, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48)));
    }
    const __m128i set = _mm_and_si128(_mm_or_si128(_mm_or_si128(a0, a1), _mm_or_si128(a2, a3)),
                                      _mm_set1_epi8(static_cast<char>(bits)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(set, _mm_setzero_si128())) != 0xFFFF) return true;
#endif
    for (; i < n; ++i) {
        if ((p[i] & bits) != 0) return true;
    }
    return false;
}

}  // namespace

void* zeroed_bytes(size_t n) {
    if (n < kMappedBytes) return std::calloc(n, 1);
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void free_zeroed(void* p, size_t n) {
    if (p == nullptr) return;
    if (n < kMappedBytes) {
        std::free(p);
    } else {
        munmap(p, n);
    }
}

void clear_raster(Raster& r, int32_t width, int32_t height) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    r.width = width;
    r.height = height;
    r.all_given = false;
    // The decode writes every index it gives, and mark_given makes the others 0: the
    // indices are not filled first. In the plane of what the codes gave every pixel is
    // given (0) until mark_given marks those after the data's end, so that only those and
    // the pixels without an index are written there: it is filled only when the image
    // before left such a mark in it.
    static_assert(kGiven == 0);
    fit_plane(r.indices, n, true);
    const bool fresh = fit_plane(r.given, n, false);
    if (!fresh && r.given_zero < n) std::memset(r.given.data(), 0, n);
    r.given_zero = 0;  // until mark_given says again, after the decode wrote in it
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
    r.all_given = true;
    if (r.width <= 0 || r.height <= 0) return;
    const auto width = static_cast<uint64_t>(r.width);
    const size_t n = r.given.size();
    const bool short_of_pixels = pixels < n;
    // The rows in the order the cursor walks them: one pass, or the four interlace passes.
    // The first `pixels` stay as the decode left them (given, or without an index); the
    // rest of the rows are not given, their indices 0 (the decode wrote none there).
    static constexpr int kPasses[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    const int passes = interlaced ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = interlaced ? kPasses[pass][0] : 0;
        const int step = interlaced ? kPasses[pass][1] : 1;
        for (int32_t y = start; y < r.height; y += step) {
            const uint64_t kept = std::min(pixels, width);
            pixels -= kept;
            if (kept == width) continue;
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(r.width) + kept;
            std::memset(r.given.data() + at, kNotGiven, static_cast<size_t>(width - kept));
            std::memset(r.indices.data() + at, 0, static_cast<size_t>(width - kept));
        }
    }
    // So are those of the pixels without an index (corrupt data), the only ones whose byte
    // of that plane has this bit.
    static_assert((kNoIndex & 2) != 0 && (kNotGiven & 2) == 0 && (kGiven & 2) == 0);
    const bool no_index = any_set(r.given.data(), n, 2);
    if (no_index) {
        for (size_t i = 0; i < n; ++i) {
            if (r.given[i] == kNoIndex) r.indices[i] = 0;
        }
    }
    r.all_given = !short_of_pixels && !no_index;
    if (r.all_given) r.given_zero = n;
}

}  // namespace decode
