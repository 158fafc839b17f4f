// The NETSCAPE animation loop end to end: the graphic control extension that encoders
// write before the loop extension applies to the first image on every walk, and one left
// before the trailer does not leak into the next walk; also for a file ImageMagick made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/session.h"
#include "support/file_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

using AnimationTest = SessionTest;

// The menu's line is taken at virtual time 0; the mode settles until 3 s, then the walks
// start. A beep at `t` therefore says the walks took t - 3 seconds of pauses.
double first_beep(const Outcome& o) {
    const std::vector<double> beeps = o.times_of("beep");
    return beeps.empty() ? -1 : beeps[0];
}

TEST_F(AnimationTest, LoopRestartKeepsTheFirstImagesGraphicControl) {
    // Graphic control, loop extension, image (ImageMagick's layout); a second image with
    // its own extension. Three walks of two half-second pauses.
    support::GifBuilder before;
    start_256(before, 20, 10)
        .graphic_control({.delay = 50})
        .netscape_loop(2)
        .image({.width = 10, .height = 10}, filled(10, 10, 1))
        .graphic_control({.delay = 50})
        .image({.left = 10, .width = 10, .height = 10}, filled(10, 10, 2))
        .trailer();
    // An extension with no image after it, before the trailer: it belongs to no image of
    // the next walk. Two walks without a pause.
    support::GifBuilder dangling;
    start_256(dangling, 10, 10)
        .netscape_loop(1)
        .image({.width = 10, .height = 10}, filled(10, 10, 1))
        .graphic_control({.delay = 100})
        .trailer();
    struct Case {
        const char* name;
        Bytes gif;
        double want_beep;
    } cases[] = {
        {"extension before the loop extension", before.bytes(), 3.0 + 6 * 0.5},
        {"extension before the trailer", dangling.bytes(), 3.0},
    };
    for (const Case& c : cases) {
        const Outcome o = run({.gif = c.gif, .keys = kReturn});
        EXPECT_NEAR(first_beep(o), c.want_beep, 0.01) << c.name;
        ASSERT_EQ(o.shots.size(), 1u) << c.name;
    }
}

// ImageMagick's own file: two frames of 10 x 10, red then blue (blue from a local table),
// half a second each, looping without end. A key 2.25 s into the walks comes while the
// third frame, red again, is shown; without its extension on the later walks the red frame
// would flash by and blue would be showing.
TEST_F(AnimationTest, ImageMagickAnimationShowsEachFrameForItsDelay) {
    if (std::system("command -v convert > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::string dir = dir_ + "/magick";
    fs::create_directories(dir);
    const std::string make = "cd '" + dir + "' && convert -size 10x10 xc:red a.png && "
                             "convert -size 10x10 xc:blue b.png && "
                             "convert -delay 50 -loop 0 a.png b.png anim.gif";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::string bytes = support::file_bytes(dir + "/anim.gif");
    ASSERT_FALSE(bytes.empty());
    const Outcome o = run({.gif = Bytes(bytes.begin(), bytes.end()), .keys = at(5.25) + "x" + kReturn});
    EXPECT_NEAR(first_beep(o), 5.25, 0.001) << "the key interrupts the animation";
    ASSERT_EQ(o.shots.size(), 1u);
    const Snapshot& shot = o.shots[0];
    ASSERT_GT(shot.palette.size(), size_t{shot.at(0, 0)});
    const support::Rgb shown = shot.palette[shot.at(0, 0)];
    EXPECT_EQ(std::to_string(shown.red) + "," + std::to_string(shown.green) + "," + std::to_string(shown.blue),
              "255,0,0")
        << "the red frame";
}

// A script whose keys outlast its last wait, on an animation that loops without end and so
// never waits for a key: the keystroke still queued reaches the program at its key polls
// once it has polled 30 virtual seconds since the menu's line (taken at 0), so the run ends
// with the input. The keys behind it come at the waits as before.
TEST_F(AnimationTest, EndlessAnimationTakesAQueuedKeyAtItsPollsAfterThirtySeconds) {
    auto endless = [](uint16_t delay) {
        support::GifBuilder b;
        start_256(b, 10, 10).netscape_loop(0);
        for (uint8_t frame = 1; frame <= 2; ++frame)
            b.graphic_control({.delay = delay}).image({.width = 10, .height = 10}, filled(10, 10, frame));
        return b.trailer().bytes();
    };
    const std::string again = "t.gif\n0\n";  // the next file, typed after the first one ends
    struct Case {
        const char* name;
        Bytes gif;
        std::string keys;
        std::vector<double> want_beeps;  // virtual times
    } cases[] = {
        {"frames without a pause, Return queued", endless(0), kReturn, {30.0}},
        {"frames of a tenth of a second, Return queued", endless(10), kReturn, {30.0}},
        {"a key, then Return at the command wait", endless(10), "x" + kReturn, {30.0}},
        // Return after the beep (30.44 s), the fade, the second menu's line at 34.43 s and
        // 30 s from there.
        {"two files in turn", endless(0), "x" + kReturn + again + kReturn, {30.0, 64.43}},
    };
    for (const Case& c : cases) {
        const Outcome o = run({.gif = c.gif, .keys = c.keys, .timeout_seconds = 30});
        ASSERT_FALSE(o.run.timed_out) << c.name;
        EXPECT_TRUE(o.run.out.ends_with("\nEOJ\n")) << c.name << "\n" << o.run.out;
        const std::vector<double> beeps = o.times_of("beep");
        ASSERT_EQ(beeps.size(), c.want_beeps.size()) << c.name;
        for (size_t i = 0; i < beeps.size(); ++i)
            EXPECT_NEAR(beeps[i], c.want_beeps[i], 0.01) << c.name << ": beep " << i;
        EXPECT_EQ(o.shots.size(), c.want_beeps.size()) << c.name << ": one snapshot at each beep";
    }
}

}  // namespace
