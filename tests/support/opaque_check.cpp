/*
 * Runs a copy routine and a plain byte loop over equal window buffers and reports the first byte
 * where they differ. The public functions wrap the routine under test in a lambda or pass it as it
 * is; every_run picks lengths and alignments, and one_run builds the buffers, makes both copies
 * and compares them whole, guard bytes included. An empty string means no difference, and the
 * first one found ends the search.
 */
#include "support/opaque_check.h"

#include <algorithm>
#include <vector>

namespace support {

// A transparent byte is passed over without a write, so the window keeps what it had there.
void reference_copy_opaque(uint8_t* to, const uint8_t* from, size_t n, uint8_t t) {
    for (size_t i = 0; i < n; ++i) {
        if (from[i] != t) to[i] = from[i];
    }
}

namespace {

// With the shifts in use the window starts at most 5 bytes past the guard, which leaves at least
// 75 bytes after the run: a stray 64-byte AVX-512 store next to the run still lands inside the
// buffer and is seen.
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
    // Reached only by a value outside the enum.
    return "?";
}

// The three buffers of a run, kept from run to run.
struct Buffers {
    // The pixels to copy, the window as it should end up, and the window the tested copy writes.
    std::vector<uint8_t> from, want, got;
};

// One run of n pixels, `shift` bytes past an aligned buffer, to a window `shift` * 5 % 11
// bytes past one, over window bytes made from the pixels the other way round (so that the
// colours differ from place to place).
template <typename Copy>
std::string one_run(const char* name, Copy copy, bool skip, Buffers& b, const uint8_t* pixels, size_t n, uint8_t t,
                    size_t shift) {
    const size_t size = n + 2 * kGuard;
    b.from.resize(size);
    b.want.resize(size);
    b.got.resize(size);
    std::copy(pixels, pixels + n, b.from.begin() + static_cast<std::ptrdiff_t>(shift));
    // j walks the pixels backwards and starts again at the end: for n = 3 it goes 2, 1, 0, 2, 1,
    // 0. Adding i makes repeats differ. n must be at least 1, as n - 1 would wrap round for 0;
    // every_run keeps to that.
    for (size_t i = 0, j = n - 1; i < size; ++i, j = j == 0 ? n - 1 : j - 1)
        b.want[i] = static_cast<uint8_t>(~pixels[j] + i);
    // Both windows start out equal, so guard bytes and transparent places must still match after
    // the copies.
    std::copy(b.want.begin(), b.want.end(), b.got.begin());
    // Source and window are misaligned differently: shifts 0, 1, 3 and 7 put the window 0, 5, 4
    // and 2 bytes past the guard.
    const size_t at_window = kGuard + shift * 5 % 11;
    if (skip) reference_copy_opaque(b.want.data() + at_window, b.from.data() + shift, n, t);
    else std::copy(b.from.begin() + static_cast<std::ptrdiff_t>(shift),
                   b.from.begin() + static_cast<std::ptrdiff_t>(shift + n), b.want.begin() + static_cast<std::ptrdiff_t>(at_window));
    copy(b.got.data() + at_window, b.from.data() + shift, n, t);
    // The whole buffers are compared. A byte number below 0 in the message is a write before the
    // run, and one of n or more a write after it.
    const auto at = std::mismatch(b.want.begin(), b.want.end(), b.got.begin());
    if (at.first == b.want.end()) return "";
    const auto i = static_cast<long>(at.first - b.want.begin()) - static_cast<long>(at_window);
    return std::string(name) + ": run of " + std::to_string(n) + " at shift " + std::to_string(shift) +
           ", transparent " + std::to_string(t) + ": byte " + std::to_string(i) + " is " +
           std::to_string(*at.second) + ", the plain copy gives " + std::to_string(*at.first);
}

// Each length up to kShortRuns at three alignments, and the whole of the pixels.
template <typename Copy>
std::string every_run(const char* name, Copy copy, bool skip, const uint8_t* pixels, size_t n, uint8_t t) {
    Buffers b;
    // With n = 0 the loop has no lengths and the result is "".
    const size_t shorts = std::min(n, kShortRuns);
    for (size_t length = 1; length <= shorts; ++length) {
        for (size_t shift : {size_t{0}, size_t{1}, size_t{7}}) {
            std::string d = one_run(name, copy, skip, b, pixels, length, t, shift);
            if (!d.empty()) return d;
        }
    }
    // Up to 300 pixels the whole run has already been among the short ones.
    return n > kShortRuns ? one_run(name, copy, skip, b, pixels, n, t, 3) : "";
}

}  // namespace

std::string opaque_differences(std::optional<decode::OpaqueWay> way, const uint8_t* pixels, size_t n, uint8_t t) {
    if (!way) return every_run("copy_opaque", decode::copy_opaque, true, pixels, n, t);
    const auto by_way = [way](uint8_t* to, const uint8_t* from, size_t length, uint8_t tt) {
        decode::copy_opaque_by(*way, to, from, length, tt);
    };
    return every_run(name_of(way), by_way, true, pixels, n, t);
}

std::string run_differences(const uint8_t* pixels, size_t n, uint8_t t) {
    // With skip false the transparent colour is still handed over, and copy_run must copy it like
    // any other byte.
    for (const bool skip : {true, false}) {
        const auto run = [skip](uint8_t* to, const uint8_t* from, size_t length, uint8_t tt) {
            decode::copy_run(to, from, static_cast<int>(length), skip, tt);
        };
        std::string d = every_run(skip ? "copy_run" : "copy_run, every byte", run, skip, pixels, n, t);
        if (!d.empty()) return d;
    }
    return "";
}

std::string opaque_differences(const uint8_t* pixels, size_t n, uint8_t t) {
    std::string d = opaque_differences(std::nullopt, pixels, n, t);
    // A way the CPU does not run is left out, since its instructions would stop the process; after
    // a first difference the remaining ways are not tried.
    for (const auto way : {decode::OpaqueWay::Words, decode::OpaqueWay::Sse2, decode::OpaqueWay::Avx2,
                           decode::OpaqueWay::Avx512}) {
        if (d.empty() && decode::runs(way)) d = opaque_differences(way, pixels, n, t);
    }
    return d;
}

}  // namespace support
