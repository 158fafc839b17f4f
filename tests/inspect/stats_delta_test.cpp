// What each frame changes from the one before, as --stats finds it the fast way (the frame
// drawn row by row and compared as it is drawn, sixteen pixels at a time, rows that repeat
// the frame before passed over) against the plain way (the area saved, the frame drawn by
// the compositor, the two compared): the same output, text and JSON, on built files that
// take each turn of the fast way and on every file of samples/, the pygif suite and the
// benchmark's real files.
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

std::string stats(const fs::path& file, bool json, bool plain) {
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
    driver::run_inspection(*machine, {file.string()}, ins, out, err);
    std::fclose(err);
    std::fclose(out);
    std::string s(text, length);
    std::free(text);
    return s;
}

void expect_fast_is_plain(const std::vector<fs::path>& files) {
    for (const fs::path& f : files) {
        for (const bool json : {false, true}) {
            const std::string plain = stats(f, json, true);
            EXPECT_FALSE(plain.empty()) << f;
            EXPECT_EQ(stats(f, json, false), plain) << f << (json ? " (JSON)" : "");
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
