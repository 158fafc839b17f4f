// copy_opaque, each of its ways and the one chosen at start-up, and the row writer's
// copy_run, against the plain copy over run lengths and placements of the transparent colour.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decode/copy_opaque.h"
#include "support/opaque_check.h"

namespace {

constexpr uint8_t kT = 0x5A;

// Runs of 600 pixels (each way is tried on every length up to 300 of them, and on all 600)
// with the transparent colour placed: pixel i is transparent when `transparent(i)` holds.
struct Placement {
    const char* name;
    bool (*transparent)(size_t i, std::mt19937& random);
};

const Placement kPlacements[] = {
    {"none", [](size_t, std::mt19937&) { return false; }},
    {"all", [](size_t, std::mt19937&) { return true; }},
    {"alternate", [](size_t i, std::mt19937&) { return i % 2 == 1; }},
    {"first_only", [](size_t i, std::mt19937&) { return i == 0; }},
    {"every_16th", [](size_t i, std::mt19937&) { return i % 16 == 15; }},
    {"blocks_of_64", [](size_t i, std::mt19937&) { return i / 64 % 2 == 1; }},
    {"runs_of_7", [](size_t i, std::mt19937&) { return i % 12 < 7; }},
    {"random_half", [](size_t, std::mt19937& r) { return r() % 2 == 0; }},
    {"random_tenth", [](size_t, std::mt19937& r) { return r() % 10 == 0; }},
};

std::vector<uint8_t> pixels_for(const Placement& p, uint8_t t) {
    std::mt19937 random(29);
    std::vector<uint8_t> pixels(600);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Opaque pixels take every other value, the transparent one's neighbours among them.
        const auto opaque = static_cast<uint8_t>(t + 1 + random() % 255);
        pixels[i] = p.transparent(i, random) ? t : opaque;
    }
    return pixels;
}

class CopyOpaque : public testing::TestWithParam<std::optional<decode::OpaqueWay>> {};

TEST_P(CopyOpaque, EveryLengthAndPlacementAsThePlainCopy) {
    const std::optional<decode::OpaqueWay> way = GetParam();
    if (way && !decode::runs(*way)) GTEST_SKIP() << "this CPU (or build) does not run this way";
    for (const Placement& p : kPlacements) {
        for (const uint8_t t : {kT, uint8_t{0}, uint8_t{0xFF}}) {
            const std::vector<uint8_t> pixels = pixels_for(p, t);
            EXPECT_EQ(support::opaque_differences(way, pixels.data(), pixels.size(), t), "") << p.name;
        }
    }
}

TEST(CopyRun, EveryLengthAndPlacementAsThePlainCopy) {
    for (const Placement& p : kPlacements) {
        for (const uint8_t t : {kT, uint8_t{0}, uint8_t{0xFF}}) {
            const std::vector<uint8_t> pixels = pixels_for(p, t);
            EXPECT_EQ(support::run_differences(pixels.data(), pixels.size(), t), "") << p.name;
        }
    }
}

std::string way_name(const testing::TestParamInfo<std::optional<decode::OpaqueWay>>& way) {
    if (!way.param) return "Chosen";
    switch (*way.param) {
        case decode::OpaqueWay::Words: return "Words";
        case decode::OpaqueWay::Sse2: return "Sse2";
        case decode::OpaqueWay::Avx2: return "Avx2";
        case decode::OpaqueWay::Avx512: return "Avx512";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Ways, CopyOpaque,
                         testing::Values(std::nullopt, decode::OpaqueWay::Words, decode::OpaqueWay::Sse2,
                                         decode::OpaqueWay::Avx2, decode::OpaqueWay::Avx512),
                         way_name);

}  // namespace
