// The window's picture below 1:1: each device pixel the average of the picture's area it
// covers, one axis after the other, so that no row or column of the picture is lost.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/interactive/display_parts.h"

namespace platform {
namespace {

// The output pixels along an axis: for each, the first input pixel it covers and how
// many, and their weights in 1/65536 (summing to 65536) from `at` in `weights`.
struct Tap {
    int first = 0, count = 0;
    size_t at = 0;
};
struct Axis {
    std::vector<Tap> taps;
    std::vector<uint32_t> weights;
};

Axis area_taps(int in, int out) {
    Axis axis;
    axis.taps.resize(static_cast<size_t>(out));
    const double step = static_cast<double>(in) / out;
    for (int o = 0; o < out; ++o) {
        const double start = o * step, end = (o + 1) * step;
        Tap& t = axis.taps[static_cast<size_t>(o)];
        t.first = static_cast<int>(std::floor(start));
        t.at = axis.weights.size();
        const int last = std::max(t.first, std::min(in - 1, static_cast<int>(std::ceil(end)) - 1));
        uint32_t total = 0;
        size_t largest = t.at;
        for (int i = t.first; i <= last; ++i) {
            const double cover = std::min(end, i + 1.0) - std::max(start, static_cast<double>(i));
            const auto w = static_cast<uint32_t>(std::lround(std::max(cover, 0.0) / step * 65536.0));
            if (axis.weights.size() > t.at && w > axis.weights[largest]) largest = axis.weights.size();
            axis.weights.push_back(w);
            total += w;
        }
        t.count = last - t.first + 1;
        axis.weights[largest] += 65536u - total;  // what rounding lost or added
    }
    return axis;
}

}  // namespace

void scale_by_area(const uint32_t* in, int in_w, int in_h, uint32_t* out, int out_w, int out_h,
                   size_t out_stride) {
    if (in_w <= 0 || in_h <= 0 || out_w <= 0 || out_h <= 0) return;
    const Axis across = area_taps(in_w, out_w), down = area_taps(in_h, out_h);
    // Across each input row first: three channels in 1/256 steps.
    const size_t w = static_cast<size_t>(out_w);
    std::vector<uint16_t> rows(static_cast<size_t>(in_h) * w * 3);
    for (int y = 0; y < in_h; ++y) {
        const uint32_t* src = in + static_cast<size_t>(y) * static_cast<size_t>(in_w);
        uint16_t* to = rows.data() + static_cast<size_t>(y) * w * 3;
        for (size_t x = 0; x < w; ++x, to += 3) {
            const Tap& t = across.taps[x];
            const uint32_t* weights = across.weights.data() + t.at;
            uint32_t r = 0, g = 0, b = 0;  // at most 65536 * 255
            for (int k = 0; k < t.count; ++k) {
                const uint32_t c = src[t.first + k];
                r += weights[k] * (c >> 16 & 255);
                g += weights[k] * (c >> 8 & 255);
                b += weights[k] * (c & 255);
            }
            to[0] = static_cast<uint16_t>(r >> 8);
            to[1] = static_cast<uint16_t>(g >> 8);
            to[2] = static_cast<uint16_t>(b >> 8);
        }
    }
    // Then down each column of those, a row of sums at a time.
    std::vector<uint32_t> sums(w * 3);  // at most 65536 * 65280 plus the rounding, below 2^32
    for (int y = 0; y < out_h; ++y) {
        const Tap& t = down.taps[static_cast<size_t>(y)];
        std::fill(sums.begin(), sums.end(), 0);
        for (int k = 0; k < t.count; ++k) {
            const uint16_t* from = rows.data() + static_cast<size_t>(t.first + k) * w * 3;
            const uint32_t weight = down.weights[t.at + static_cast<size_t>(k)];
            for (size_t i = 0; i < w * 3; ++i) sums[i] += weight * from[i];
        }
        uint32_t* dst = out + static_cast<size_t>(y) * out_stride;
        for (size_t x = 0; x < w; ++x) {
            uint32_t pixel = 0xFF000000u;
            for (size_t c = 0; c < 3; ++c)
                pixel |= std::min<uint32_t>(255, (sums[x * 3 + c] + (1u << 23)) >> 24) << (16 - 8 * c);
            dst[x] = pixel;
        }
    }
}

}  // namespace platform
