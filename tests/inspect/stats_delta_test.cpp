// --stats the fast way against the plain way: the same output, text and JSON, on built
// files that take each turn of the fast way and on every file of samples/, the pygif suite
// and the benchmark's real files. The fast way finds what each frame changes from the one
// before as it draws it (row by row, sixteen pixels at a time, rows that repeat the frame
// before passed over), takes an image's colours used from the code loop's figures where
// they tell them exactly, and decodes a file's first image without a raster until a second
// image comes; the plain way saves the area, draws the frame with the compositor and
// compares the two, and counts every image's colours in its raster.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/headless/headless.h"
#include "support/file_bytes.h"
#include "support/gif_builder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSamples = fs::path(PALIMAR_SOURCE_DIR) / "samples";
const fs::path kSuite = fs::path(PALIMAR_CORPUS_DIR) / "pygif";
const fs::path kReal = fs::path(PALIMAR_CORPUS_DIR).parent_path() / "bench" / "real";

std::string stats(const std::vector<std::string>& files, bool json, bool plain) {
    auto machine = platform::make_report_machine("classic");
    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    std::FILE* err = std::fopen("/dev/null", "w");
    inspect::Inspection ins;
    ins.rasters = true;
    ins.stats_on = true;
    ins.stats.json = json;
    ins.stats.plain = plain;
    ins.stats.out = out;
    driver::run_inspection(*machine, files, ins, out, err);
    std::fclose(err);
    std::fclose(out);
    std::string s(text, length);
    std::free(text);
    return s;
}

void expect_fast_is_plain(const std::vector<fs::path>& files) {
    for (const fs::path& f : files) {
        for (const bool json : {false, true}) {
            const std::string plain = stats({f.string()}, json, true);
            EXPECT_FALSE(plain.empty()) << f;
            EXPECT_EQ(stats({f.string()}, json, false), plain) << f << (json ? " (JSON)" : "");
        }
    }
}

support::Bytes pattern(int width, int height, int colours, int seed, int run) {
    support::Bytes p(static_cast<size_t>(width) * static_cast<size_t>(height));
    uint32_t x = static_cast<uint32_t>(seed);
    uint8_t v = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        if (run <= 1 || i % static_cast<size_t>(run) == 0) {
            x = x * 1103515245 + 12345;
            v = static_cast<uint8_t>((x >> 16) % static_cast<uint32_t>(colours));
        }
        p[i] = v;
    }
    return p;
}

// Frame `frame` of a picture: the first one with a few rows and columns changed.
support::Bytes moved(support::Bytes p, int width, int frame, int colours) {
    for (size_t i = 0; i < p.size(); ++i) {
        const auto x = static_cast<int>(i % static_cast<size_t>(width)), y = static_cast<int>(i / static_cast<size_t>(width));
        if (y >= 3 * frame && y < 3 * frame + 2 && x >= 5 * frame && x < 5 * frame + 21)
            p[i] = static_cast<uint8_t>((p[i] + 1) % colours);
    }
    return p;
}

TEST(StatsDelta, FastIsPlainOnBuiltFiles) {
    support::TempDir dir;
    struct Case {
        const char* name;
        int disposal;
        bool transparent;
        int screen_bits, local_bits;  // local_bits 0: no local table
        bool interlaced;
        uint16_t left, top, width, height;  // of the frames after the first
        bool truncated;
    };
    const Case cases[] = {
        {"repeats, global table", 1, false, 8, 0, false, 0, 0, 64, 40, false},
        {"transparent index", 0, true, 4, 0, false, 0, 0, 64, 40, false},
        {"local tables, short", 1, true, 8, 3, false, 0, 0, 64, 40, false},
        {"disposal 2", 2, false, 5, 0, false, 0, 0, 64, 40, false},
        {"disposal 3", 3, true, 5, 0, false, 0, 0, 64, 40, false},
        {"interlaced", 0, false, 8, 0, true, 0, 0, 64, 40, false},
        {"smaller frames, off the screen", 1, true, 4, 0, false, 50, 30, 37, 19, false},
        {"data cut short", 1, false, 4, 0, false, 0, 0, 64, 40, true},
    };
    for (const Case& c : cases) {
        support::GifBuilder b;
        b.header().screen({.width = 64, .height = 40, .global_table = true, .bits_per_pixel = c.screen_bits});
        b.color_table(support::gray_table(c.screen_bits));
        const int colours = 1 << std::min(c.screen_bits, c.local_bits > 0 ? c.local_bits : 8);
        b.image({.width = 64, .height = 40}, pattern(64, 40, colours, 1, 7));
        const support::Bytes base = pattern(c.width, c.height, colours, 2, 5);
        for (int frame = 1; frame <= 5; ++frame) {
            b.graphic_control({.disposal = c.disposal, .transparent = c.transparent, .transparent_index = 1});
            // Frame 3 repeats frame 2; frame 4 draws the first pattern again.
            const support::Bytes pixels = frame == 3 ? moved(base, c.width, 2, colours)
                                          : frame == 4 ? pattern(c.width, c.height, colours, 1, 7)
                                                       : moved(base, c.width, frame, colours);
            const support::Descriptor d{.left = c.left, .top = c.top, .width = c.width, .height = c.height,
                                        .local_table = c.local_bits > 0, .interlaced = c.interlaced,
                                        .bits_per_pixel = std::max(c.local_bits, 1)};
            b.image(d, pixels);
        }
        if (c.truncated) b.truncate(b.offset() - 40);
        b.trailer();
        const std::string path = dir.path + "/t.gif";
        ASSERT_TRUE(b.save(path));
        SCOPED_TRACE(c.name);
        expect_fast_is_plain({path});
    }
}

// The first image without a raster, and the colours used from the figures: the turns
// where the figures do not tell the colours (strings past the image's last pixel, a chain
// followed through what an earlier image left in the table) and where a second image comes
// all the same (after a first image longer than the walk looks ahead: decoded, or its
// descriptor cut short; after a short one, seen ahead).
TEST(StatsDelta, FastIsPlainOnTheFirstImage) {
    support::TempDir dir;
    const auto screen = [](support::GifBuilder& b) {
        b.header().screen({.width = 8, .height = 4, .global_table = true, .bits_per_pixel = 2});
        b.color_table(support::gray_table(2));
    };
    // Entries 6, 7 and 8 of the table: 2 2, 2 3, 3 3.
    const support::Bytes twos_and_threes = {2, 2, 3, 3, 3, 2, 2, 3, 3, 3, 2, 2, 3, 3, 3, 2,
                                            2, 3, 3, 3, 2, 2, 3, 3, 3, 2, 2, 3, 3, 3, 2, 2};
    // After a clear code: 7, a code past the roots (an index of its own), then 1, which
    // makes entry 6 (7, 1) of a length not known; then 6, whose chain goes on through entry
    // 7 as an earlier image left it: 3 there, which is no string's first pixel here.
    const std::vector<support::Code> stale_chain = support::codes_with_widths(2, {4, 7, 1, 6, 1, 1, 1, 5});
    const auto save = [&](const std::string& name, const support::GifBuilder& b) {
        const std::string path = dir.path + "/" + name;
        EXPECT_TRUE(b.save(path));
        return path;
    };
    support::GifBuilder plain_image;
    screen(plain_image);
    plain_image.image({.width = 8, .height = 4}, twos_and_threes).trailer();
    const std::string first = save("first.gif", plain_image);

    struct Case {
        const char* name;
        std::vector<std::string> files;
    };
    std::vector<Case> cases;
    {
        support::GifBuilder b;  // 8 x 4, 40 pixels given: 3 only in the last 8
        screen(b);
        support::Bytes pixels(40, 1);
        pixels[5] = 0;
        for (size_t i = 32; i < 40; ++i) pixels[i] = 3;
        b.descriptor({.width = 8, .height = 4}).image_data(pixels).trailer();
        cases.push_back({"strings past the last pixel", {save("past.gif", b)}});
    }
    {
        support::GifBuilder b;
        screen(b);
        b.descriptor({.width = 8, .height = 4}).image_codes(2, stale_chain).trailer();
        const std::string stale = save("stale.gif", b);
        cases.push_back({"a chain through an earlier file's table", {first, stale}});
        support::GifBuilder two;
        screen(two);
        two.image({.width = 8, .height = 4}, twos_and_threes);
        two.descriptor({.width = 8, .height = 4}).image_codes(2, stale_chain).trailer();
        cases.push_back({"a chain through the first image's table", {save("two.gif", two)}});
        cases.push_back({"a second image after an earlier file's stale chain", {stale, save("two_b.gif", two)}});
    }
    // A first image whose data is longer than the walk looks ahead: its raster waits, and
    // is made when a second image comes after all.
    const support::Bytes noise = pattern(200, 200, 256, 3, 1);
    const auto large_first = [&](support::GifBuilder& b) {
        b.header().screen({.width = 200, .height = 200, .global_table = true, .bits_per_pixel = 8});
        b.color_table(support::gray_table(8));
        b.image({.width = 200, .height = 200}, noise);
    };
    {
        support::GifBuilder b;
        large_first(b);
        b.graphic_control({.disposal = 1});
        b.image({.left = 2, .top = 1, .width = 3, .height = 2}, {0, 1, 2, 3, 3, 3});
        b.image({.width = 200, .height = 200}, noise).trailer();
        cases.push_back({"frames after a large first one", {save("three.gif", b)}});
        support::GifBuilder small;
        screen(small);
        small.image({.width = 8, .height = 4}, twos_and_threes);
        small.image({.left = 2, .top = 1, .width = 3, .height = 2}, {0, 1, 2, 3, 3, 3}).trailer();
        cases.push_back({"frames after a small first one", {save("small.gif", small)}});
    }
    {
        support::GifBuilder b;
        large_first(b);
        const size_t second = b.offset();
        b.image({.width = 8, .height = 4}, twos_and_threes);
        b.truncate(second + 6);
        cases.push_back({"a second descriptor cut short", {save("cut.gif", b)}});
    }
    {
        support::GifBuilder b;
        screen(b);
        b.image({.width = 8, .height = 4, .interlaced = true}, twos_and_threes);
        b.truncate(b.offset() - 3);
        cases.push_back({"one interlaced image, its data cut short", {save("short.gif", b)}});
    }
    for (const Case& c : cases) {
        for (const bool json : {false, true}) {
            const std::string plain = stats(c.files, json, true);
            EXPECT_NE(plain.find(json ? "\"entries_used\":" : "colors: "), std::string::npos) << c.name;
            EXPECT_EQ(stats(c.files, json, false), plain) << c.name << (json ? " (JSON)" : "");
        }
    }
}

TEST(StatsDelta, FastIsPlainOnEverySample) { expect_fast_is_plain(support::gif_files(kSamples)); }

TEST(StatsDelta, FastIsPlainOnEveryFileOfTheSuite) {
    const std::vector<fs::path> files = support::gif_files(kSuite);
    if (files.empty()) GTEST_SKIP() << "the pygif suite is not at " << kSuite;
    expect_fast_is_plain(files);
}

TEST(StatsDelta, FastIsPlainOnEveryRealFile) {
    const std::vector<fs::path> files = support::gif_files(kReal);
    if (files.empty()) GTEST_SKIP() << "the benchmark's real files are not at " << kReal;
    expect_fast_is_plain(files);
}

}  // namespace
