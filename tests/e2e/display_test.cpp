// The display cycle end to end on the scripted machine: scrolling, the command keys, the
// pause after an image, disposal, transparency, redisplay and the palette fade, read back
// from the snapshots and the trace of the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "support/file_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

using DisplayTest = SessionTest;

// A 10 x 10 image of index 1 under one of alternating indices 2 and 3, 2 transparent.
support::GifBuilder transparent_over_solid() {
    Bytes top;
    for (int i = 0; i < 100; ++i) top.push_back(i % 2 == 0 ? 2 : 3);
    support::GifBuilder b;
    start_256(b, 10, 10)
        .image({.width = 10, .height = 10}, filled(10, 10, 1))
        .graphic_control({.transparent = true, .transparent_index = 2})
        .image({.width = 10, .height = 10}, top)
        .trailer();
    return b;
}

// What transparent_over_solid() shows with transparency on: the 1 beneath where 2 is.
int transparent_over_solid_shown(int x, int y) {
    return x < 10 && y < 10 ? ((y * 10 + x) % 2 == 0 ? 1 : 3) : 0;
}

// ---- scrolling ------------------------------------------------------------------------

TEST_F(DisplayTest, ScrollsWideImagesIn640x480) {
    // One image of 1001 x 480: the extent is 1000 x 479; pixel (x, y) is (x + y) % 251.
    const int w = 1001, h = 480;
    Bytes pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels.push_back(static_cast<uint8_t>((x + y) % 251));
    support::GifBuilder b;
    start_256(b, w, h).image({.width = w, .height = h}, pixels).trailer();
    struct Step {
        const char* key_name;
        std::string key;
        int want_scroll_x;
    } steps[] = {
        {"first display", "", 0},    {"Right", kRight, 320}, {"Right", kRight, 361},
        {"Right", kRight, 361},      {"Left", kLeft, 41},    {"Left", kLeft, 0},
        {"Up", kUp, 0},              {"Down", kDown, 0},     {"PgUp", kPgUp, 0},
        {"PgDn", kPgDn, 0},          {"End", kEnd, 361},     {"End", kEnd, 361},
        {"Home", kHome, 0},
    };
    std::string keys;
    for (const Step& s : steps) keys += s.key;
    const Outcome o = run({.gif = b.bytes(), .menu = "2", .keys = keys + kReturn});
    ASSERT_EQ(o.shots.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        const int sx = steps[i].want_scroll_x;
        expect_screen(o.shots[i], 640, 480,
                      [sx](int x, int y) { return x + sx < 1001 ? (x + sx + y) % 251 : 0; },
                      "after " + std::to_string(i) + " keys (" + steps[i].key_name +
                          "), scroll_x " + std::to_string(sx));
    }
    EXPECT_EQ(o.times_of("mode 101").size(), 1u) << "the mode is set once";
}

// The extent grows with the images of every walk: a first walk interrupted before the
// second image leaves it out, the redisplay meets it and Right then scrolls to it.
TEST_F(DisplayTest, ExtentTakesInTheImagesOfARedisplayAfterAnInterruptedWalk) {
    // A pause of 2 s after the first image (x 0..99); the second lies at x 600..699.
    support::GifBuilder b;
    start_256(b, 700, 100)
        .graphic_control({.delay = 200})
        .image({.width = 100, .height = 100}, filled(100, 100, 1))
        .image({.left = 600, .width = 100, .height = 100}, filled(100, 100, 2))
        .trailer();
    // A key during the pause, another that redisplays, then Right three times: to 160,
    // 320 and 380 (= 699 - 319); a fourth would not move.
    const Outcome o = run({.gif = b.bytes(), .keys = at(4) + "x" + "x" + kRight + kRight + kRight + kRight + kReturn});
    const int want_scroll[] = {0, 0, 160, 320, 380, 380};
    ASSERT_EQ(o.shots.size(), std::size(want_scroll));
    for (size_t i = 0; i < std::size(want_scroll); ++i) {
        const int sx = want_scroll[i];
        const bool second = i > 0;  // the interrupted walk never drew the second image
        expect_screen(o.shots[i], 320, 200,
                      [sx, second](int x, int y) {
                          if (y >= 100) return 0;
                          if (x + sx < 100) return 1;
                          return second && x + sx >= 600 ? 2 : 0;
                      },
                      "snapshot " + std::to_string(i + 1) + ", scroll_x " + std::to_string(sx));
    }
}

// Timed pauses show in the trace as "idle time": a redisplay of a file whose image has a
// pause makes one, a key that only beeps again makes none.
TEST_F(DisplayTest, SmallImagesOnlyBeepAgainExceptReturnAndT) {
    support::GifBuilder b;
    start_256(b, 100, 50)
        .graphic_control({.delay = 10})
        .image({.width = 100, .height = 50}, filled(100, 50, 7))
        .trailer();
    // "\x1b" then "x": Escape (ESC and a byte that starts no sequence), then x.
    const std::vector<std::string> beep_keys = {kHome, kUp,   kPgUp,  kLeft, kRight, kEnd, kDown,
                                                kPgDn, "\x1b", "x",   "5",  kF1};
    std::string keys;
    for (const std::string& k : beep_keys) keys += k;
    keys += "T" "t" + kReturn;
    const Outcome o = run({.gif = b.bytes(), .keys = keys});
    // For each beep after the first: was the file drawn again since the previous beep?
    std::vector<bool> redrawn;
    bool paused = false;
    int beeps = 0;
    for (const Event& e : o.trace) {
        if (e.what == "idle time") paused = true;
        if (e.what == "beep") {
            if (beeps++ > 0) redrawn.push_back(paused);
            paused = false;
        }
    }
    std::vector<bool> want(beep_keys.size(), false);
    want.push_back(true);  // T
    want.push_back(true);  // t
    EXPECT_EQ(redrawn, want);
    ASSERT_EQ(o.shots.size(), want.size() + 1);
    for (size_t i = 0; i < o.shots.size(); ++i)
        expect_screen(o.shots[i], 320, 200, [](int x, int y) { return x < 100 && y < 50 ? 7 : 0; },
                      "snapshot " + std::to_string(i + 1));
}

// ---- interrupted displays ---------------------------------------------------------------

// Two images side by side; a pause of 2 s after the first. The menu's line is taken at
// virtual time 0, the mode settles until 3 s, so the pause runs from 3 s to 5 s.
Bytes two_images(uint16_t first_delay, int disposal = 0, bool user_input = false,
                 uint8_t background = 0) {
    support::GifBuilder b;
    start_256(b, 20, 10, background)
        .graphic_control({.disposal = disposal, .user_input = user_input, .delay = first_delay})
        .image({.width = 10, .height = 10}, filled(10, 10, 1))
        .image({.left = 10, .width = 10, .height = 10}, filled(10, 10, 2))
        .trailer();
    return b.bytes();
}

int both(int x, int y) { return y < 10 && x < 20 ? (x < 10 ? 1 : 2) : 0; }
int first_only(int x, int y) { return y < 10 && x < 10 ? 1 : 0; }

TEST_F(DisplayTest, InterruptedDisplayRedisplaysOnANoMoveKey) {
    struct Case {
        const char* name;
        std::string key;
    } cases[] = {{"Home at (0, 0)", kHome}, {"Escape", escape_then("")}};
    for (const Case& c : cases) {
        // Return interrupts the pause (and is consumed: the display does not end); the
        // no-move key comes a second later; Escape after the complete redisplay only beeps.
        const Outcome o = run({.gif = two_images(200),
                               .keys = at(4) + kReturn + at(1) + c.key + escape_then(kReturn)});
        const std::vector<double> beeps = o.times_of("beep");
        ASSERT_EQ(beeps.size(), 3u) << c.name;
        EXPECT_NEAR(beeps[0], 4.0, 0.001) << c.name << ": the key cuts the pause short";
        // The key comes at 5 s; the redisplay pauses 2 s after the first image again.
        EXPECT_NEAR(beeps[1], 7.0, 0.01) << c.name << ": the redisplay runs to its end";
        EXPECT_NEAR(beeps[2] - beeps[1], 0.44, 0.0001) << c.name << ": Escape only beeps again";
        ASSERT_EQ(o.shots.size(), 3u) << c.name;
        expect_screen(o.shots[0], 320, 200, first_only, std::string(c.name) + ", interrupted");
        expect_screen(o.shots[1], 320, 200, both, std::string(c.name) + ", redisplayed");
        expect_screen(o.shots[2], 320, 200, both, std::string(c.name) + ", after Escape");
    }
}

TEST_F(DisplayTest, RedisplayAfterAnInterruptedImageForgetsItsExtension) {
    // The key comes while the second image, whose extension makes index 2 transparent, is
    // being decoded. The redisplay must draw the first image, which has no extension of
    // its own, with its index 2 painted.
    Bytes noise;
    uint32_t seed = 12345;
    for (int i = 0; i < 320 * 180; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.push_back(static_cast<uint8_t>(3 + (seed >> 16) % 240));
    }
    support::GifBuilder b;
    start_256(b, 320, 200, 9)
        .image({.width = 10, .height = 10}, filled(10, 10, 2))
        .graphic_control({.transparent = true, .transparent_index = 2})
        .image({.top = 20, .width = 320, .height = 180}, noise)
        .trailer();
    const Outcome o = run({.gif = b.bytes(), .keys = at(3.01) + "x" + escape_then(kReturn)});
    ASSERT_EQ(o.shots.size(), 2u);
    EXPECT_EQ(o.shots[0].at(319, 199), 0) << "the key must come while the second image is drawn";
    EXPECT_EQ(o.shots[1].at(319, 199), noise.back()) << "the redisplay runs to its end";
    int transparent = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) transparent += o.shots[1].at(x, y) != 2;
    EXPECT_EQ(transparent, 0) << "pixels of the first image left out on the redisplay";
}

// ---- the pause after an image -----------------------------------------------------------

// The time from the start of the first pause ("idle time") to the first beep.
double first_pause(const Outcome& o) {
    const std::vector<double> idle = o.times_of("idle time"), beeps = o.times_of("beep");
    if (idle.empty() || beeps.empty()) return -1;
    return beeps[0] - idle[0];
}

TEST_F(DisplayTest, PauseLastsTheDelayAndAKeyCutsItShortSkippingDisposal) {
    // Disposal 2 on the first image; the background colour is index 3.
    const Bytes gif = two_images(250, 2, false, 3);
    const Outcome full = run({.gif = gif, .keys = kReturn});
    EXPECT_NEAR(first_pause(full), 2.5, 0.002);
    ASSERT_EQ(full.shots.size(), 1u);
    expect_screen(full.shots[0], 320, 200, [](int x, int y) { return y < 10 && x < 20 ? (x < 10 ? 3 : 2) : 0; },
                  "disposal 2 after the pause");

    const Outcome cut = run({.gif = gif, .keys = at(4) + "x" + kReturn});
    const std::vector<double> beeps = cut.times_of("beep");
    ASSERT_EQ(beeps.size(), 1u) << "the interrupting key is not taken as a command";
    EXPECT_NEAR(beeps[0], 4.0, 0.001);
    ASSERT_EQ(cut.shots.size(), 1u);
    expect_screen(cut.shots[0], 320, 200, first_only, "key during the pause: no disposal, no second image");
}

TEST_F(DisplayTest, UserInputFlagWithDelayZeroWaitsFiveSeconds) {
    const Bytes gif = two_images(0, 0, true);
    const Outcome full = run({.gif = gif, .keys = kReturn});
    EXPECT_NEAR(first_pause(full), 5.0, 0.002);
    ASSERT_EQ(full.shots.size(), 1u);
    expect_screen(full.shots[0], 320, 200, both, "after the five seconds");

    // A key within the five seconds interrupts the display instead of going on.
    const Outcome cut = run({.gif = gif, .keys = at(5) + "x" + kReturn});
    const std::vector<double> beeps = cut.times_of("beep");
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_NEAR(beeps[0], 5.0, 0.001);
    ASSERT_EQ(cut.shots.size(), 1u);
    expect_screen(cut.shots[0], 320, 200, first_only, "key within the five seconds");
}

TEST_F(DisplayTest, PauseAcrossMidnightEndsAboutOneSecondLater) {
    // The clock starts 3.5 s before midnight; after the 3 s settle the pause of 1 s starts
    // half a second before midnight.
    support::GifBuilder b;
    start_256(b, 10, 10).graphic_control({.delay = 100}).image({.width = 10, .height = 10}, filled(10, 10, 1)).trailer();
    // A pause that waited for the next day would run into the time-out.
    const Outcome o = run({.gif = b.bytes(), .keys = kReturn, .args = {"--clock", "86396.5"}, .timeout_seconds = 20});
    const double pause = std::fmod(first_pause(o) + 86400.0, 86400.0);
    // Single-precision times near 86400 s step by 1/128 s.
    EXPECT_GE(pause, 1.0);
    EXPECT_LE(pause, 1.02);
}

// ---- disposal off the screen ------------------------------------------------------------

TEST_F(DisplayTest, DisposalFillsOnlyTheVisiblePart) {
    struct Case {
        const char* name;
        uint16_t left, top;
        std::function<int(int, int)> want;
    } cases[] = {
        {"partly off the screen", 300, 180, [](int x, int y) { return x >= 300 && y >= 180 ? 5 : 0; }},
        {"wholly off the screen", 330, 20, [](int, int) { return 0; }},
        {"wholly below the screen", 10, 200, [](int, int) { return 0; }},
    };
    for (const Case& c : cases) {
        support::GifBuilder b;
        start_256(b, 400, 300, 5)
            .graphic_control({.disposal = 2})
            .image({.left = c.left, .top = c.top, .width = 40, .height = 40}, filled(40, 40, 1))
            .trailer();
        const Outcome o = run({.gif = b.bytes(), .keys = kReturn});
        ASSERT_EQ(o.shots.size(), 1u) << c.name;
        expect_screen(o.shots[0], 320, 200, c.want, c.name);
    }
}

// ---- T, t and the redisplay's background --------------------------------------------------

TEST_F(DisplayTest, TransparencyKeysRedrawWithAndWithoutTransparentPixels) {
    // The second image lies on the first; its index 2 is transparent.
    const Outcome o = run({.gif = transparent_over_solid().bytes(), .keys = "tT" + kReturn});
    ASSERT_EQ(o.shots.size(), 3u);
    auto with = transparent_over_solid_shown;
    auto without = [](int x, int y) { return x < 10 && y < 10 ? ((y * 10 + x) % 2 == 0 ? 2 : 3) : 0; };
    expect_screen(o.shots[0], 320, 200, with, "first display, transparency on");
    expect_screen(o.shots[1], 320, 200, without, "after t");
    expect_screen(o.shots[2], 320, 200, with, "after T");
}

TEST_F(DisplayTest, RedisplayFillsUncoveredPartsWithTheBackground) {
    support::GifBuilder b;
    start_256(b, 30, 30, 9).image({.left = 5, .top = 5, .width = 10, .height = 10}, filled(10, 10, 1)).trailer();
    const Outcome o = run({.gif = b.bytes(), .keys = "T" + kReturn});
    ASSERT_EQ(o.shots.size(), 2u);
    auto inside = [](int x, int y) { return x >= 5 && x < 15 && y >= 5 && y < 15; };
    expect_screen(o.shots[0], 320, 200, [&](int x, int y) { return inside(x, y) ? 1 : 0; },
                  "first display: cleared display memory");
    expect_screen(o.shots[1], 320, 200, [&](int x, int y) { return inside(x, y) ? 1 : 9; },
                  "redisplay: the background colour");
}

// ---- the palette fade ----------------------------------------------------------------

// A 10 x 10 image of index 0 on a screen of the same size, with the global table `rgb`
// (values that are multiples of 4, so the DAC holds value / 4).
Bytes fade_file(const Bytes& rgb, int bits, uint16_t delay = 0) {
    support::GifBuilder b;
    b.header().screen({.width = 10, .height = 10, .global_table = true, .bits_per_pixel = bits}).color_table(rgb);
    if (delay > 0) b.graphic_control({.delay = delay});
    b.image({.width = 10, .height = 10}, filled(10, 10, 0));
    if (delay > 0) b.image({.left = 5, .width = 5, .height = 5}, filled(5, 5, 1));
    return b.trailer().bytes();
}

// The end of a display as the trace shows it: the command key, then per reloaded block a
// retrace wait and the load, then the start-up mode. Each entry of `blocks`: (first register, count, largest component) of a block.
struct Block {
    int first, count, largest;
};
std::vector<std::string> want_fade(const std::vector<Block>& blocks) {
    std::vector<std::string> want = {"idle key"};
    int passes = 0;
    for (const Block& b : blocks) passes = std::max(passes, b.largest);
    for (int pass = 1; pass <= passes; ++pass)
        for (const Block& b : blocks)
            if (b.largest >= pass) {
                want.push_back("idle retrace");
                want.push_back("palette first=" + std::to_string(b.first) + " count=" + std::to_string(b.count));
            }
    want.push_back("mode 3");
    return want;
}

// One reload per frame (70 Hz in mode 13h): a block that lost nothing costs no frame.
void expect_one_frame_apart(const Outcome& o, const std::string& name) {
    const std::vector<Event> loads = o.palette_loads_after_last_snapshot();
    for (size_t i = 1; i < loads.size(); ++i) {
        const double gap = loads[i].time - loads[i - 1].time;
        if (gap < 0.5 / 70 || gap > 1.5 / 70) {
            ADD_FAILURE() << name << ": loads " << i - 1 << " and " << i << " are " << gap
                          << " s apart, want one frame (" << 1.0 / 70 << " s)";
            return;
        }
    }
}

Bytes two_entries(uint8_t r, uint8_t g, uint8_t b) { return {0, 0, 0, r, g, b}; }

TEST_F(DisplayTest, FadeReloadsChangedBlocksOncePerRetrace) {
    // 256 entries: the largest component of each block of 32 registers.
    const int largest[8] = {5, 0, 12, 3, 0, 8, 1, 7};
    Bytes rgb256(768, 0);
    for (int k = 0; k < 8; ++k) {
        rgb256[static_cast<size_t>(k) * 96 + 3 * 7 + 1] = static_cast<uint8_t>(4 * largest[k]);
        rgb256[static_cast<size_t>(k) * 96 + 3 * 31 + 2] = static_cast<uint8_t>(2 * largest[k] & ~3);
    }
    std::vector<Block> blocks256;
    for (int k = 0; k < 8; ++k) blocks256.push_back({32 * k, 32, largest[k]});
    struct Case {
        const char* name;
        Bytes gif;
        std::vector<Block> blocks;
    } cases[] = {
        {"2 entries, largest 40", fade_file(two_entries(160, 80, 40), 1), {{0, 2, 40}}},
        {"16 entries, largest 63", fade_file(support::gray_table(4), 4), {{0, 16, 63}}},
        {"256 entries, blocks fading apart", fade_file(rgb256, 8), blocks256},
        {"all black: one pass, no load", fade_file(two_entries(0, 0, 0), 1), {{0, 2, 0}}},
    };
    for (const Case& c : cases) {
        const Outcome o = run({.gif = c.gif, .keys = kReturn});
        EXPECT_EQ(o.after_last_snapshot(), want_fade(c.blocks)) << c.name;
        expect_one_frame_apart(o, c.name);
    }
}

TEST_F(DisplayTest, FadeAfterAnInterruptedDisplayIsTheSame) {
    const Outcome o = run({.gif = fade_file(support::gray_table(4), 4, 200), .keys = at(4) + "x" + kReturn});
    ASSERT_EQ(o.times_of("beep").size(), 1u);
    EXPECT_NEAR(o.times_of("beep")[0], 4.0, 0.001) << "the display was interrupted";
    EXPECT_EQ(o.after_last_snapshot(), want_fade({{0, 16, 63}}));
    expect_one_frame_apart(o, "interrupted");
}

TEST_F(DisplayTest, FadeDimsEveryRegisterTheFileLoaded) {
    // The global table (entry i is i: register i holds i >> 2) loads 256 registers; the
    // last image's local table of 2 entries (black, white) only registers 0 and 1. The
    // fade takes all 256 as they stand: block k's largest value is 63 for the white
    // register 1 in block 0, else that of its last register, (32k + 31) >> 2.
    support::GifBuilder b;
    start_256(b, 10, 10)
        .image({.width = 10, .height = 10}, filled(10, 10, 5))
        .image({.width = 5, .height = 5, .local_table = true, .bits_per_pixel = 1}, filled(5, 5, 1),
               {}, {0, 0, 0, 252, 252, 252})
        .trailer();
    const Outcome o = run({.gif = b.bytes(), .keys = kReturn});
    std::vector<Block> blocks;
    for (int k = 0; k < 8; ++k) blocks.push_back({32 * k, 32, k == 0 ? 63 : (32 * k + 31) >> 2});
    EXPECT_EQ(o.after_last_snapshot(), want_fade(blocks));
    expect_one_frame_apart(o, "two tables");
}

TEST_F(DisplayTest, NoFadeAndNoModeChangeWithoutAnImage) {
    // A file abandoned at its signature, and one that reaches its trailer without an image
    // (its command wait runs on the text screen).
    support::GifBuilder bad;
    bad.header("GIF88a").screen({.global_table = true, .bits_per_pixel = 4}).color_table(support::gray_table(4)).trailer();
    support::GifBuilder empty;
    empty.header().screen({.global_table = true, .bits_per_pixel = 4}).color_table(support::gray_table(4)).trailer();
    for (const Bytes& gif : {bad.bytes(), empty.bytes()}) {
        const Outcome o = run({.gif = gif, .menu = "", .keys = kReturn});
        for (const Event& e : o.trace)
            EXPECT_TRUE(e.what.rfind("mode", 0) != 0 && e.what.rfind("palette", 0) != 0 &&
                        e.what != "idle retrace")
                << "have \"" << e.what << "\" at " << e.time << ", want no fade and no mode change";
        EXPECT_TRUE(o.shots.empty());
    }
}

TEST_F(DisplayTest, ReturnToTextModeClearsTheScreen) {
    support::GifBuilder b;
    start_256(b, 10, 10).image({.width = 10, .height = 10}, filled(10, 10, 1)).trailer();
    struct Case {
        const char* name;
        std::string menu;
        std::string mode;
    } cases[] = {{"mode 13h, back through the standard BIOS", "0", "mode 13"},
                 {"mode 101h, back through VBE", "2", "mode 101"}};
    for (const Case& c : cases) {
        const Outcome o = run({.gif = b.bytes(), .menu = c.menu, .keys = kReturn});
        EXPECT_EQ(o.events_starting("mode"), (std::vector<std::string>{c.mode, "mode 3"})) << c.name;
        // After the menu's answer: the cleared text screen, the empty deferred message,
        // the prompt.
        const std::string answer = "]: " + c.menu + "\n";
        const size_t at_answer = o.run.out.rfind(answer);
        ASSERT_NE(at_answer, std::string::npos) << c.name << "\n" << o.run.out;
        EXPECT_EQ(o.run.out.substr(at_answer + answer.size()), "\f\n\nFilename: \n\nEOJ\n") << c.name;
    }
    // A file without an image never leaves the text mode: its report stays on the screen.
    support::GifBuilder empty;
    empty.header().screen({.global_table = true, .bits_per_pixel = 1}).color_table(support::gray_table(1)).trailer();
    const Outcome o = run({.gif = empty.bytes(), .menu = "", .keys = kReturn});
    EXPECT_TRUE(o.run.out.ends_with("  Pixel aspect ratio: not specified\n\n\nFilename: \n\nEOJ\n")) << o.run.out;
}

TEST_F(DisplayTest, TransparencyKeysWithoutAnImageRepeatTheReport) {
    // No image: the command wait runs on the text screen; T and t walk the report again.
    support::GifBuilder b;
    b.header().screen({.global_table = true, .bits_per_pixel = 1}).color_table(support::gray_table(1))
        .extension(0x77, {"abc"}).trailer();
    const Outcome o = run({.gif = b.bytes(), .menu = "", .keys = "Tt\x1b" + kReturn});
    const std::string line = "Extension block with ID 119 bypassed.\n";
    size_t count = 0;
    for (size_t at = o.run.out.find(line); at != std::string::npos; at = o.run.out.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 3u) << "the report once, then again after T and after t:\n" << o.run.out;
    EXPECT_EQ(o.times_of("beep").size(), 4u) << "T, t and Escape each lead to a new beep";
    EXPECT_TRUE(o.times_of("mode 3").empty());
}

// ---- the palette state belongs to one file ----------------------------------------------

// A file without any colour table shows the adapter's default palette, whatever file was
// viewed before it.
TEST_F(DisplayTest, PaletteStateStartsAfreshWithEveryFile) {
    Bytes indices;
    for (int i = 0; i < 100; ++i) indices.push_back(static_cast<uint8_t>(i % 16));
    support::GifBuilder no_table;
    no_table.header().screen({.width = 10, .height = 10}).image({.width = 10, .height = 10}, indices).trailer();
    const Bytes first = fade_file(support::gray_table(4), 4);
    struct Viewed {
        std::vector<Snapshot> shots;
        std::vector<Event> trace;
    };
    auto view = [&](const std::vector<Bytes>& files) {
        const std::string shots = dir_ + "/files" + std::to_string(++runs_);
        const std::string trace = shots + ".trace";
        fs::create_directories(shots);
        support::PalimarRun r;
        r.temp.reset();
        r.args = {"--snapshots", shots, "--trace", trace};
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string name = "f" + std::to_string(i) + ".gif";
            r.files.push_back({name, std::string(files[i].begin(), files[i].end())});
            r.input += "  " + name + "\n0\n" + kReturn;
        }
        const support::PalimarResult res = support::run_palimar(r);
        EXPECT_EQ(res.status, 0) << res.err;
        return Viewed{read_snapshots(shots), read_trace(trace)};
    };
    const Viewed alone = view({no_table.bytes()});
    const Viewed after = view({first, no_table.bytes()});
    ASSERT_EQ(alone.shots.size(), 1u);
    ASSERT_EQ(after.shots.size(), 2u);
    const Snapshot& a = alone.shots[0];
    const Snapshot& b = after.shots[1];
    ASSERT_EQ(a.palette.size(), 256u);
    EXPECT_EQ(a.palette[15], (support::Rgb{255, 255, 255})) << "the default palette's white";
    ASSERT_EQ(b.palette.size(), a.palette.size());
    for (size_t i = 0; i < a.palette.size(); ++i)
        EXPECT_TRUE(b.palette[i] == a.palette[i])
            << "register " << i << " after another file: have " << int(b.palette[i].red) << ","
            << int(b.palette[i].green) << "," << int(b.palette[i].blue) << ", want "
            << int(a.palette[i].red) << "," << int(a.palette[i].green) << "," << int(a.palette[i].blue);
    EXPECT_EQ(b.indices, a.indices);
    // From the second file's mode set on: no palette load, no fade.
    size_t i = 0;
    for (int modes = 0; i < after.trace.size() && modes < 3; ++i)
        if (after.trace[i].what.rfind("mode", 0) == 0) ++modes;
    for (; i < after.trace.size(); ++i)
        EXPECT_NE(after.trace[i].what.rfind("palette", 0), 0u) << "have \"" << after.trace[i].what << "\"";
}

// ---- a whole session with a looping animation --------------------------------------------

TEST_F(DisplayTest, LoopingAnimationSession) {
    const std::string corpus = std::string(PALIMAR_CORPUS_DIR) + "/pygif/animation.gif";
    if (!fs::exists(corpus)) GTEST_SKIP() << "the corpus is not there: " << corpus;
    // The next file: an image under one with a transparent index 2.
    const support::GifBuilder next = transparent_over_solid();

    const std::string shots = dir_ + "/session", trace = dir_ + "/session.trace";
    fs::create_directories(shots);
    support::PalimarRun r;
    r.args = {"--snapshots", shots, "--trace", trace};
    r.files = {{"animation.gif", support::file_bytes(corpus)}, {"next.gif", next.str()}};
    // The animation loops for ever: a key at 5 s interrupts it, t redisplays it without
    // transparency, another key interrupts that, Return fades; then the next file.
    r.input = "y  animation.gif\n0\n" + at(5) + "x" + "t" + at(2) + "y" + kReturn +
              "next.gif\n0\n" + kReturn + "\n";
    const support::PalimarResult res = support::run_palimar(r);
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out.substr(res.out.size() - 17), "\nFilename: \n\nEOJ\n");

    Outcome o;
    o.trace = read_trace(trace);
    const std::vector<double> beeps = o.times_of("beep");
    ASSERT_EQ(beeps.size(), 3u);
    EXPECT_NEAR(beeps[0], 5.0, 0.001) << "the first key interrupts the animation";
    // From the second snapshot on: the fade of the two-entry palette (white: 63), mode 3.
    std::vector<std::string> after;
    size_t i = 0;
    for (int seen = 0; i < o.trace.size() && seen < 2; ++i)
        if (o.trace[i].what.rfind("snapshot", 0) == 0) ++seen;
    for (; i < o.trace.size() && o.trace[i].what != "mode 3"; ++i)
        if (o.trace[i].what.rfind("palette", 0) == 0) after.push_back(o.trace[i].what);
    EXPECT_EQ(after, std::vector<std::string>(63, "palette first=0 count=2"));
    EXPECT_LT(i, o.trace.size()) << "the start-up mode comes back";

    // The next file starts with transparency on again.
    Snapshot last;
    ASSERT_TRUE(support::read_png(shots + "/003.png", last));
    expect_screen(last, 320, 200, transparent_over_solid_shown, "next file");

    // Two records, each complete and closed, the animation's reported once.
    std::string separator;
    for (int k = 0; k < 39; ++k) separator += " -";
    const std::string end = "\r\n\r\n" + separator + "\r\n";
    const size_t first_end = res.log.find(end);
    ASSERT_NE(first_end, std::string::npos) << res.log;
    const std::string first = res.log.substr(0, first_end + end.size());
    const std::string second = res.log.substr(first.size());
    EXPECT_NE(first.find("animation.gif"), std::string::npos);
    EXPECT_EQ(first.find("next.gif"), std::string::npos);
    EXPECT_NE(second.find("next.gif"), std::string::npos);
    ASSERT_GE(second.size(), end.size());
    EXPECT_EQ(second.substr(second.size() - end.size()), end);
    size_t images = 0;
    for (size_t at = first.find("Image descriptor block:"); at != std::string::npos;
         at = first.find("Image descriptor block:", at + 1))
        ++images;
    EXPECT_EQ(images, 4u) << "each frame reported once, neither the loop nor the redisplay adds to the log";
}

}  // namespace
