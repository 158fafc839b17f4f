// The decoder's colour indices against giflib's (an independent decoder, used only here),
// on pictures from the GIF builder and on the pygif suite's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "driver/driver.h"
#include "driver/program.h"
#include "platform/headless/headless.h"
#include "support/file_bytes.h"
#include "support/gif_builder.h"
#include "support/program_fixture.h"

#ifdef PALIMAR_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

#ifdef PALIMAR_HAVE_GIFLIB

namespace fs = std::filesystem;
using support::Bytes;

constexpr int kScreenWidth = 1280, kScreenHeight = 1024;  // mode 107h of the classic adapter

// Where each image's data starts in a GIF file: the offset of its minimum code size byte.
std::vector<size_t> image_data_offsets(const std::string& b) {
    std::vector<size_t> offsets;
    auto at = [&](size_t i) { return i < b.size() ? static_cast<uint8_t>(b[i]) : 0; };
    size_t i = 13;
    if (at(10) & 0x80) i += 3u << ((at(10) & 7) + 1);
    auto skip_sub_blocks = [&]() {
        while (i < b.size() && at(i) != 0) i += 1u + at(i);
        ++i;
    };
    while (i < b.size()) {
        uint8_t introducer = at(i);
        if (introducer == 0x21) {
            i += 2;
            skip_sub_blocks();
        } else if (introducer == 0x2C) {
            uint8_t packed = at(i + 9);
            i += 10;
            if (packed & 0x80) i += 3u << ((packed & 7) + 1);
            offsets.push_back(i);
            ++i;
            skip_sub_blocks();
        } else {
            break;
        }
    }
    return offsets;
}

// Decodes the image whose data starts at `offset` at the top left of mode 107h, with every
// code below the clear code a pixel (as giflib takes them), and compares the screen with
// giflib's raster. Returns a description of the first difference, or "".
std::string compare_image(const std::string& bytes, size_t offset, const SavedImage& want) {
    support::ProgramFixture f;
    Program& p = f.program();
    if (!f.open_gif(bytes)) return "cannot open";
    p.video.display_mode = 0x107;
    video::vbe_get_mode_info(p.machine, 0x107, p.video.mode_info);
    video::set_display_mode(p.machine, p.video, true);
    p.log.images_shown = 1;

    const int width = want.ImageDesc.Width, height = want.ImageDesc.Height;
    gif::set_file_position(p.file, static_cast<uint32_t>(offset));
    uint8_t min_code_size = 0;
    gif::read_record(p.file, &min_code_size, 1);
    if (min_code_size < 1 || min_code_size > 8) return "min code size " + std::to_string(min_code_size);
    gif::ImageState& im = p.image;
    gif::LzwTables tables;
    gif::fill_tables(tables);
    // An 8-bit table: every code below the clear code is a pixel.
    gif::set_lzw_start(im, tables, min_code_size, 8);
    im.image_left = 0;
    im.image_top = 0;
    im.image_right = width - 1;
    im.image_bottom = height - 1;
    im.interlaced = want.ImageDesc.Interlace;
    decode::read_first_sub_block(p.file, p.block);
    decode::DecodeOutcome outcome = driver::run_decode(p).outcome;
    if (outcome != decode::DecodeOutcome::Completed) return "outcome " + std::to_string(static_cast<int>(outcome));

    const uint8_t* screen = platform::scripted_adapter(p.machine)->display_memory();
    const int bpl = p.video.bytes_per_line;
    for (int y = 0; y < std::min(height, kScreenHeight); ++y) {
        for (int x = 0; x < std::min(width, kScreenWidth); ++x) {
            int have = screen[static_cast<size_t>(y) * bpl + x];
            int w = want.RasterBits[static_cast<size_t>(y) * width + x];
            if (have != w) {
                return "(" + std::to_string(x) + "," + std::to_string(y) + "): have " + std::to_string(have) +
                       ", want " + std::to_string(w);
            }
        }
    }
    return "";
}

// Every image giflib decodes in `path`, compared. Returns how many were compared.
int compare_file(const std::string& path, const std::string& label) {
    const std::string bytes = support::file_bytes(path);
    int error = 0;
    GifFileType* g = DGifOpenFileName(path.c_str(), &error);
    if (g == nullptr) return 0;
    int compared = 0;
    if (DGifSlurp(g) == GIF_OK) {
        std::vector<size_t> offsets = image_data_offsets(bytes);
        EXPECT_EQ(offsets.size(), static_cast<size_t>(g->ImageCount)) << label << ": images found";
        for (int i = 0; i < g->ImageCount && i < static_cast<int>(offsets.size()); ++i) {
            EXPECT_EQ(compare_image(bytes, offsets[static_cast<size_t>(i)], g->SavedImages[i]), "")
                << label << " image " << i;
            ++compared;
        }
    }
    DGifCloseFile(g, &error);
    return compared;
}

TEST(Giflib, BuilderPictures) {
    struct Case {
        const char* name;
        int width, height, colours;
        int kind;  // 0 noise, 1 smooth, 2 flat
        bool interlaced;
        support::Lzw lzw;
    };
    const Case cases[] = {
        {"noise 256 colours", 300, 200, 256, 0, false, {}},
        {"noise interlaced", 257, 131, 256, 0, true, {}},
        {"smooth", 640, 480, 256, 1, false, {}},
        {"flat", 1000, 700, 4, 2, false, {}},
        {"two colours", 333, 97, 2, 0, false, {}},
        {"full table without a clear", 400, 300, 256, 0, false, {.deferred_clear = true}},
        {"a clear every 100 codes", 200, 100, 16, 0, false, {.clear_every = 100}},
        {"wider than the screen", 1500, 20, 8, 1, false, {}},
        {"one-byte sub-blocks", 60, 40, 32, 0, true, {.blocks = {.size = 1}}},
        // More pixels than the decoder's history holds, with table entries that live on
        // from the start (no clear once the table is full).
        {"past the history, full table kept", 1200, 1000, 4, 1, false, {.deferred_clear = true}},
        {"past the history, flat", 1250, 1000, 4, 2, false, {}},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        Bytes pixels(static_cast<size_t>(c.width) * c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                int v = c.kind == 0 ? static_cast<int>(rng() % static_cast<unsigned>(c.colours))
                        : c.kind == 1 ? (x / 7 + y / 5) % c.colours
                                      : (y < c.height / 2 ? 1 : 2);
                pixels[static_cast<size_t>(y) * c.width + x] = static_cast<uint8_t>(v);
            }
        }
        int bits = 1;
        while ((1 << bits) < c.colours) ++bits;
        support::GifBuilder b;
        b.header()
            .screen({.width = static_cast<uint16_t>(c.width), .height = static_cast<uint16_t>(c.height),
                     .global_table = true, .bits_per_pixel = bits})
            .color_table(support::gray_table(bits))
            .image({.width = static_cast<uint16_t>(c.width), .height = static_cast<uint16_t>(c.height),
                    .interlaced = c.interlaced},
                   pixels, c.lzw)
            .trailer();
        const std::string path = (fs::temp_directory_path() / ("palimar-giflib-" + std::to_string(getpid()) + ".gif")).string();
        ASSERT_TRUE(b.save(path));
        EXPECT_EQ(compare_file(path, c.name), 1) << c.name << ": giflib decoded it";
        fs::remove(path);
    }
}

TEST(Giflib, PygifSuite) {
    const std::string suite = std::string(PALIMAR_CORPUS_DIR) + "/pygif";
    if (!fs::exists(suite + "/TESTS")) GTEST_SKIP() << "the pygif suite is not at " << suite;
    int compared = 0;
    for (const auto& e : fs::directory_iterator(suite)) {
        if (e.path().extension() != ".gif") continue;
        compared += compare_file(e.path().string(), e.path().filename().string());
    }
    EXPECT_GT(compared, 50) << "giflib decoded most of the suite";
}

#else

TEST(Giflib, Unavailable) { GTEST_SKIP() << "giflib (libgif-dev) is not installed"; }

#endif

}  // namespace
