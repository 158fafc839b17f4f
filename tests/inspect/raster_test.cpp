// The inspection walk's rasters and code figures: each image decoded into a raster of its
// own size, the same indices the viewer places on the screen, on built files (damaged ones
// above all), the pygif suite and the benchmark's real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/gif_builder.h"
#include "support/raster_check.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::Bytes;
using support::Code;
using support::GifBuilder;

GifBuilder with_screen(int bits = 2) {
    GifBuilder b;
    b.header().screen({.width = 16, .height = 16, .global_table = true, .bits_per_pixel = bits});
    b.color_table(support::gray_table(bits));
    return b;
}

Bytes noise(size_t n, int colours, unsigned seed) {
    std::mt19937 r(seed);
    Bytes out(n);
    for (uint8_t& v : out) v = static_cast<uint8_t>(r() % static_cast<unsigned>(colours));
    return out;
}

std::vector<support::SeenImage> walk(const GifBuilder& b, const std::string& label) {
    support::TempDir dir;
    const std::string path = dir.path + "/t.gif";
    EXPECT_TRUE(b.save(path));
    std::vector<support::SeenImage> seen;
    EXPECT_EQ(support::raster_differences(path, &seen), "") << label;
    return seen;
}

int count(const decode::Raster& r, uint8_t what) {
    int n = 0;
    for (uint8_t g : r.given) n += g == what;
    return n;
}

TEST(Raster, BuiltFilesAsTheViewerPlacesThem) {
    struct Case {
        const char* name;
        GifBuilder file;
        int given, missing, no_index;  // of the last image
    };
    auto codes = [](int min, std::vector<int> values, support::SubBlocks blocks = {}) {
        GifBuilder b = with_screen();
        b.descriptor({.width = 4, .height = 2}).image_codes(static_cast<uint8_t>(min), support::codes_with_widths(min, values), blocks);
        return b.trailer();
    };
    std::vector<Case> cases;
    cases.push_back({"4 x 2", with_screen().image({.width = 4, .height = 2}, {0, 1, 2, 3, 3, 2, 1, 0}).trailer(), 8, 0, 0});
    cases.push_back({"interlaced 3 x 10", with_screen().image({.width = 3, .height = 10, .interlaced = true}, noise(30, 4, 1)).trailer(), 30, 0, 0});
    cases.push_back({"data ends after 2 pixels", codes(2, {4, 1, 2, 5}), 2, 6, 0});
    cases.push_back({"surplus pixels", with_screen().image({.width = 2, .height = 2}, {1, 2, 3, 1, 2, 3}).trailer(), 4, 0, 0});
    cases.push_back({"a code beyond the table", codes(2, {4, 1, 7, 5}), 3, 5, 0});
    cases.push_back({"no clear code first", codes(2, {1, 2, 3, 5}), 3, 5, 0});
    cases.push_back({"no end code, no terminator", codes(2, {4, 1, 2, 3, 1}, {.terminator = false}), 4, 4, 0});
    {
        // A code after a clear code above 255 (a 10-bit code space): no colour index.
        GifBuilder b = with_screen(8);
        b.descriptor({.width = 4, .height = 2}).image_codes(9, support::codes_with_widths(9, {512, 300, 1, 513}));
        cases.push_back({"a value above 255", b.trailer(), 1, 6, 1});
    }
    cases.push_back({"end code, then more sub-blocks", codes(2, {4, 1, 2, 3, 5}, {.extra = {"ab", "c"}}), 3, 5, 0});
    {
        // The table fills and codes go on without a clear code.
        GifBuilder b = with_screen(8);
        b.image({.width = 100, .height = 100}, noise(10000, 256, 2), {.deferred_clear = true});
        cases.push_back({"deferred clear", b.trailer(), 10000, 0, 0});
    }
    cases.push_back({"zero width", with_screen().image({.width = 0, .height = 3}, {1, 2}).trailer(), 0, 0, 0});
    {
        // Wider than the screen the viewer's placement is compared on; in 1-byte sub-blocks.
        GifBuilder b = with_screen(8);
        b.image({.width = 1500, .height = 3}, noise(4500, 256, 3), {.blocks = {.size = 1}});
        cases.push_back({"1500 x 3 in 1-byte sub-blocks", b.trailer(), 4500, 0, 0});
    }
    {
        // The second image's codes 4 to 7 stand below its first table code with a 2-bit
        // table: their strings are what the first image left in the table.
        GifBuilder b = with_screen();
        b.image({.width = 8, .height = 8}, noise(64, 4, 4));
        b.descriptor({.width = 4, .height = 2}).image_codes(3, support::codes_with_widths(3, {8, 1, 6, 7, 4, 9}));
        cases.push_back({"strings left by the image before", b.trailer(), 7, 1, 0});
    }
    for (const Case& c : cases) {
        const std::vector<support::SeenImage> seen = walk(c.file, c.name);
        ASSERT_FALSE(seen.empty()) << c.name;
        const decode::Raster& r = seen.back().raster;
        EXPECT_EQ(count(r, decode::kGiven), c.given) << c.name;
        EXPECT_EQ(count(r, decode::kNotGiven), c.missing) << c.name;
        EXPECT_EQ(count(r, decode::kNoIndex), c.no_index) << c.name;
    }
}

// One raster serves image after image: what an image before left in it (its indices, its
// marks of pixels not given or without an index) never shows through in the next one.
TEST(Raster, WhatTheImageBeforeLeftDoesNotShow) {
    GifBuilder b = with_screen(8);
    Bytes bright = noise(256, 200, 6);
    for (uint8_t& v : bright) v = static_cast<uint8_t>(v + 50);
    b.image({.width = 16, .height = 16}, bright);
    // Codes of 10 bits: 300 after a clear code, no colour index; then 1; the end code.
    b.descriptor({.width = 4, .height = 2}).image_codes(9, support::codes_with_widths(9, {512, 300, 1, 513}));
    b.image({.width = 16, .height = 16}, bright);
    b.descriptor({.width = 4, .height = 2}).image_codes(9, support::codes_with_widths(9, {512, 7, 9, 513}));
    b.image({.width = 8, .height = 8, .interlaced = true}, noise(64, 4, 7));
    struct Want {
        int given, missing, no_index;
    };
    const Want want[] = {{256, 0, 0}, {1, 6, 1}, {256, 0, 0}, {2, 6, 0}, {64, 0, 0}};
    const std::vector<support::SeenImage> seen = walk(b.trailer(), "one raster, image after image");
    ASSERT_EQ(seen.size(), std::size(want));
    for (size_t k = 0; k < seen.size(); ++k) {
        const decode::Raster& r = seen[k].raster;
        EXPECT_EQ(count(r, decode::kGiven), want[k].given) << "image " << k;
        EXPECT_EQ(count(r, decode::kNotGiven), want[k].missing) << "image " << k;
        EXPECT_EQ(count(r, decode::kNoIndex), want[k].no_index) << "image " << k;
        EXPECT_EQ(r.all_given, want[k].missing + want[k].no_index == 0) << "image " << k;
        int shown = 0;  // indices where nothing was given
        for (size_t i = 0; i < r.indices.size(); ++i) shown += r.given[i] != decode::kGiven && r.indices[i] != 0;
        EXPECT_EQ(shown, 0) << "image " << k;
    }
}

TEST(Raster, CodeFigures) {
    {
        GifBuilder b = with_screen();
        b.descriptor({.width = 4, .height = 2});
        const size_t data = b.offset() + 2;  // the min code size byte, the first length byte
        b.image_codes(2, support::codes_with_widths(2, {1, 7, 4, 2, 5}), {.extra = {"ab", "c"}}).trailer();
        const decode::LzwFigures f = walk(b, "figures").back().figures;
        EXPECT_FALSE(f.first_code_clear);
        EXPECT_EQ(f.codes, 5u);
        EXPECT_EQ(f.clear_codes, 1u);
        EXPECT_EQ(f.codes_beyond_table, 1u);
        EXPECT_EQ(f.first_code_beyond_table_at, data);  // bits 3..5 of the first byte
        EXPECT_TRUE(f.end_code);
        EXPECT_EQ(f.end_code_at, data + 1);  // bits 12..14
        EXPECT_EQ(f.pixels, 4u);
        EXPECT_EQ(f.longest_string, 2u);
        EXPECT_EQ(f.bytes_after_end_code, 0u);
        EXPECT_EQ(f.sub_blocks_after_end_code, 2u);
        EXPECT_EQ(f.bytes_in_sub_blocks_after_end_code, 3u);
    }
    {
        // Codes 9, 10, 11, 12 bits wide, then the full table and codes without a clear.
        GifBuilder b = with_screen(8);
        b.image({.width = 100, .height = 100}, noise(10000, 256, 5), {.deferred_clear = true});
        const decode::LzwFigures f = walk(b.trailer(), "deferred clear").back().figures;
        EXPECT_TRUE(f.first_code_clear);
        EXPECT_EQ(f.initial_code_size, 9);
        EXPECT_EQ(f.widest_code_size, 12);
        EXPECT_EQ(f.width_growths, 3u);
        EXPECT_LT(f.width_reached_at[9], f.width_reached_at[10]);
        EXPECT_LT(f.width_reached_at[10], f.width_reached_at[11]);
        EXPECT_LT(f.width_reached_at[11], f.width_reached_at[12]);
        EXPECT_EQ(f.full_table_events, 1u);
        EXPECT_GT(f.codes_after_full_table, 0u);
        EXPECT_GT(f.first_code_after_full_table_at, f.width_reached_at[12]);
        EXPECT_EQ(f.pixels, 10000u);
    }
}

void walk_folder(const std::string& dir, const char* what) {
    if (!fs::is_directory(dir)) GTEST_SKIP() << what << " is not at " << dir;
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".gif") continue;
        EXPECT_EQ(support::raster_differences(e.path().string()), "") << e.path();
        ++files;
    }
    EXPECT_GT(files, 0) << dir;
}

TEST(Raster, PygifSuite) { walk_folder(std::string(PALIMAR_CORPUS_DIR) + "/pygif", "the pygif suite"); }

// The fuzz target's findings: a zero-width image's strings once went through the fast loop
// on a row off the screen (or in a raster) and through the slow path on the screen.
TEST(Raster, FuzzFindings) { walk_folder(std::string(PALIMAR_SOURCE_DIR) + "/tests/fuzz_regressions", "tests/fuzz_regressions"); }

TEST(Raster, RealFiles) {
    walk_folder(std::string(PALIMAR_SOURCE_DIR) + "/../shared/bench/real", "the benchmark's real files");
}

}  // namespace
