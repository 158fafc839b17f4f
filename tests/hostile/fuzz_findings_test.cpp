// The fuzzer's findings, made again by the builder, and the minimised inputs it found
// (tests/fuzz_regressions), each viewed by the real binary as the fuzz target views it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/gif_builder.h"
#include "support/run_palimar.h"

namespace {

namespace fs = std::filesystem;

// Logging on, the menu's default, an interrupt just after the three-second settle, Return.
const char kInput[] =
    "y  t.gif\n\n"
    "\x01" "at +3.01\nx"
    "\x01" "at +1\n\r";

TEST(FuzzFindings, EndlessLoopOfImagesThatDrawNoCodeStillTakesAKey) {
    // Images whose code loop ends before its first poll, with no graphic control extension
    // (whose pause would poll): the walk went round for ever without looking at the keys.
    struct Case {
        const char* what;
        support::Bytes data;  // after the descriptor: min code size, sub-blocks, 0
    };
    const Case cases[] = {
        {"an end code first", {2, 1, 0x05, 0}},
        {"a clear code and the end code", {2, 1, 0x2C, 0}},
        {"no data sub-block", {2, 0}},
        {"a code size the table cannot hold", {0x0C, 1, 0xFF, 0}},
    };
    for (const Case& c : cases) {
        for (uint16_t left : {0, 46260}) {  // on the screen and off it
            support::GifBuilder b;
            b.header().screen({.width = 2, .height = 2, .global_table = true, .bits_per_pixel = 2})
                .color_table(support::gray_table(2)).netscape_loop(0)
                .descriptor({.left = left, .width = 2, .height = 2}).raw(c.data).trailer();
            support::PalimarRun run;
            run.files = {{"t.gif", b.str()}};
            run.input = kInput;
            run.timeout_seconds = 20;
            const support::PalimarResult r = support::run_palimar(run);
            const std::string what = std::string(c.what) + " at left " + std::to_string(left);
            ASSERT_FALSE(r.timed_out) << what << ": the animation did not take the key";
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_TRUE(r.out.ends_with("\nEOJ\n")) << what << "\n" << r.out;
        }
    }
}

TEST(FuzzFindings, ZeroWidthImageWithStringsOfSeveralPixelsEnds) {
    // No column at all: every pixel goes to the next row, and a string of several pixels
    // never fits the rest of a row. The straight path's row split went round for ever.
    struct Case {
        const char* what;
        uint16_t left;
        bool interlaced;
    };
    const Case cases[] = {
        {"at the screen's left edge", 0, false},
        {"one column in", 1, false},
        {"further in", 7, false},
        {"interlaced", 3, true},
    };
    for (const Case& c : cases) {
        support::GifBuilder b;
        b.header().screen({.width = 8, .height = 8, .global_table = true, .bits_per_pixel = 2})
            .color_table(support::gray_table(2))
            .descriptor({.left = c.left, .width = 0, .height = 4, .interlaced = c.interlaced})
            .image_data(support::Bytes(32, 1))
            .trailer();
        support::PalimarRun run;
        run.files = {{"t.gif", b.str()}};
        run.input = kInput;
        run.timeout_seconds = 20;
        const support::PalimarResult r = support::run_palimar(run);
        ASSERT_FALSE(r.timed_out) << c.what << ": hung";
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_TRUE(r.out.ends_with("\nEOJ\n")) << c.what << "\n" << r.out;
    }
}

TEST(FuzzFindings, MinimisedInputsEndAtThePrompt) {
    const fs::path dir = fs::path(PALIMAR_SOURCE_DIR) / "tests" / "fuzz_regressions";
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        support::PalimarRun run;
        run.files = {{"t.gif", bytes}};
        run.input = kInput;
        run.timeout_seconds = 20;
        const support::PalimarResult r = support::run_palimar(run);
        const std::string name = entry.path().filename().string();
        ASSERT_FALSE(r.timed_out) << name << ": hung";
        EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
        EXPECT_TRUE(r.out.ends_with("\nEOJ\n")) << name << "\n" << r.out;
    }
}

}  // namespace
