// The stats' count of the colour indices a frame uses, sixteen pixels at a time, against
// the plain count: rasters of runs, noise, pixels not given or without an index in and
// across the sixteen-pixel blocks, and lengths that leave a tail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspect/stats.h"
#include "support/colours_used.h"

namespace {

decode::Raster raster(int32_t width, int32_t height, uint32_t seed, int run, int hole_every) {
    decode::Raster r;
    decode::clear_raster(r, width, height);
    uint32_t x = seed;
    uint8_t value = 0;
    for (size_t i = 0; i < r.indices.size(); ++i) {
        if (run <= 1 || i % static_cast<size_t>(run) == 0) {
            x = x * 1103515245 + 12345;
            value = static_cast<uint8_t>(x >> 24);
        }
        r.indices[i] = value;
        r.given[i] = decode::kGiven;
        if (hole_every > 0 && i % static_cast<size_t>(hole_every) == 3) {
            r.given[i] = (i / static_cast<size_t>(hole_every)) % 2 == 0 ? decode::kNotGiven : decode::kNoIndex;
            r.indices[i] = static_cast<uint8_t>(255 - value);
        }
    }
    return r;
}

TEST(ColoursUsed, SixteenAtATimeIsThePlainCount) {
    struct Case {
        const char* name;
        decode::Raster r;
    };
    const std::vector<Case> cases = {
        {"noise", raster(64, 64, 1, 1, 0)},
        {"runs of 40", raster(100, 30, 2, 40, 0)},
        {"one colour", raster(33, 17, 3, 1 << 30, 0)},
        {"holes every 7", raster(50, 50, 4, 16, 7)},
        {"holes every 100, runs", raster(255, 3, 5, 64, 100)},
        {"shorter than a block", raster(5, 2, 6, 1, 4)},
        {"empty", raster(0, 0, 7, 1, 0)},
    };
    for (const Case& c : cases) {
        const std::bitset<256> have = inspect::indices_used(c.r), want = support::colours_used(c.r);
        EXPECT_EQ(have, want) << c.name << ": have " << have.count() << " indices, want " << want.count();
    }
}

}  // namespace
