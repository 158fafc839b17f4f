// The same file in mode 101h on every adapter profile that offers it: whatever the window's
// granularity, size or which window writes, the picture is the same and the window moves
// once per 64 KiB of display memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/session.h"
#include "support/temp_dir.h"

namespace {

using namespace e2e;

// 640 x 480, no two neighbouring 64 KiB pieces alike: a piece left unwritten shows as 0.
int pattern(int x, int y) { return 1 + (x * 7 + y * 13 + (x * y >> 6)) % 255; }

TEST(AdapterProfiles, EveryProfileDrawsTheSamePictureInMode101) {
    support::TempDir temp("palimar-profiles");
    ASSERT_FALSE(temp.path.empty());
    Bytes pixels;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) pixels.push_back(static_cast<uint8_t>(pattern(x, y)));
    support::GifBuilder b;
    start_256(b, 640, 480).image({.width = 640, .height = 480}, pixels).trailer();
    // The window positions that reach offsets 0, 64 KiB, ... 256 KiB, in granularity units.
    auto moves = [](int window, int units_per_64k) {
        std::vector<std::string> out;
        for (int k = 0; k < 5; ++k)
            out.push_back("window " + std::to_string(window) + " pos=" + std::to_string(k * units_per_64k));
        return out;
    };
    struct Case {
        const char* profile;
        const char* menu;  // the catalogue entry of mode 101h
        std::vector<std::string> want_moves;
    };
    const Case cases[] = {
        {"classic", "2", moves(0, 1)},
        {"gran4k", "2", moves(0, 16)},
        {"splitwin", "2", moves(1, 1)},
        // A 128 KB window at A000h: the segment still reaches only 64 KiB of it.
        {"bigwin", "2", moves(0, 1)},
        {"many", "2", moves(0, 1)},
        {"bench", "1", moves(0, 1)},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        const Outcome o =
            run_session({.gif = b.bytes(), .menu = c.menu, .keys = kReturn, .args = {"--adapter", c.profile}},
                        temp.path, ++run);
        EXPECT_EQ(o.events_starting("mode"), (std::vector<std::string>{"mode 101", "mode 3"}));
        EXPECT_EQ(o.events_starting("window"), c.want_moves);
        ASSERT_EQ(o.shots.size(), 1u);
        expect_screen(o.shots[0], 640, 480, pattern, c.profile);
    }
}

}  // namespace
