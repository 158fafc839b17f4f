#include "support/opaque_check.h"

#include <algorithm>
#include <vector>

namespace support {

void reference_copy_opaque(uint8_t* to, const uint8_t* from, size_t n, uint8_t t) {
    for (size_t i = 0; i < n; ++i) {
        if (from[i] != t) to[i] = from[i];
    }
}

namespace {

constexpr size_t kGuard = 80;  // bytes on either side of the run that no way may write
constexpr size_t kShortRuns = 300;

const char* name_of(std::optional<decode::OpaqueWay> way) {
    if (!way) return "copy_opaque";
    switch (*way) {
        case decode::OpaqueWay::Words: return "words";
        case decode::OpaqueWay::Sse2: return "sse2";
        case decode::OpaqueWay::Avx2: return "avx2";
        case decode::OpaqueWay::Avx512: return "avx512";
    }
    return "?";
}

// The three buffers of a run, kept from run to run.
struct Buffers {
    std::vector<uint8_t> from, want, got;
};

// One run of n pixels, `shift` bytes past an aligned buffer, to a window `shift` * 5 % 11
// bytes past one, over window bytes made from the pixels the other way round (so that the
// colours differ from place to place).
std::string one_run(std::optional<decode::OpaqueWay> way, Buffers& b, const uint8_t* pixels, size_t n, uint8_t t,
                    size_t shift) {
    const size_t size = n + 2 * kGuard;
    b.from.resize(size);
    b.want.resize(size);
    b.got.resize(size);
    std::copy(pixels, pixels + n, b.from.begin() + static_cast<std::ptrdiff_t>(shift));
    for (size_t i = 0, j = n - 1; i < size; ++i, j = j == 0 ? n - 1 : j - 1)
        b.want[i] = static_cast<uint8_t>(~pixels[j] + i);
    std::copy(b.want.begin(), b.want.end(), b.got.begin());
    const size_t at_window = kGuard + shift * 5 % 11;
    reference_copy_opaque(b.want.data() + at_window, b.from.data() + shift, n, t);
    uint8_t* to = b.got.data() + at_window;
    if (way) decode::copy_opaque_by(*way, to, b.from.data() + shift, n, t);
    else decode::copy_opaque(to, b.from.data() + shift, n, t);
    const auto at = std::mismatch(b.want.begin(), b.want.end(), b.got.begin());
    if (at.first == b.want.end()) return "";
    const auto i = static_cast<long>(at.first - b.want.begin()) - static_cast<long>(at_window);
    return std::string(name_of(way)) + ": run of " + std::to_string(n) + " at shift " + std::to_string(shift) +
           ", transparent " + std::to_string(t) + ": byte " + std::to_string(i) + " is " +
           std::to_string(*at.second) + ", the plain copy gives " + std::to_string(*at.first);
}

}  // namespace

std::string opaque_differences(std::optional<decode::OpaqueWay> way, const uint8_t* pixels, size_t n, uint8_t t) {
    Buffers b;
    const size_t shorts = std::min(n, kShortRuns);
    for (size_t length = 1; length <= shorts; ++length) {
        for (size_t shift : {size_t{0}, size_t{1}, size_t{7}}) {
            std::string d = one_run(way, b, pixels, length, t, shift);
            if (!d.empty()) return d;
        }
    }
    return n > kShortRuns ? one_run(way, b, pixels, n, t, 3) : "";
}

std::string opaque_differences(const uint8_t* pixels, size_t n, uint8_t t) {
    std::string d = opaque_differences(std::nullopt, pixels, n, t);
    for (const auto way : {decode::OpaqueWay::Words, decode::OpaqueWay::Sse2, decode::OpaqueWay::Avx2,
                           decode::OpaqueWay::Avx512}) {
        if (d.empty() && decode::runs(way)) d = opaque_differences(way, pixels, n, t);
    }
    return d;
}

}  // namespace support
