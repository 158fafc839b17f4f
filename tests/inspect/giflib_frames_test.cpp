// palimar --frames (the browser policy) against a small compositor of its own written from
// the browser rules, over giflib's colour indices (an independent decoder, used only here),
// on every animated file of the pygif suite and the benchmark's real files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/png_read.h"
#include "support/run_palimar.h"
#include "support/temp_dir.h"

#ifdef PALIMAR_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

#ifdef PALIMAR_HAVE_GIFLIB

namespace fs = std::filesystem;

// The browser rules: a transparent canvas of the logical screen; each frame drawn clipped
// to it, its transparent index left out, indices beyond its colour table (local, else
// global) left out; then its disposal: 2 clears its rectangle to transparency, 3 brings
// back the canvas as it was before the frame, others (4 to 7 too) keep it.
struct Compositor {
    int width = 0, height = 0;
    std::vector<uint8_t> canvas, before;
    int disposal = 0;  // of the frame drawn last
    int left = 0, top = 0, right = -1, bottom = -1;

    void dispose() {
        for (int y = std::max(top, 0); y <= std::min(bottom, height - 1); ++y) {
            for (int x = std::max(left, 0); x <= std::min(right, width - 1); ++x) {
                uint8_t* p = &canvas[(static_cast<size_t>(y) * width + x) * 4];
                if (disposal == 2) std::memset(p, 0, 4);
                if (disposal == 3) std::memcpy(p, &before[(static_cast<size_t>(y) * width + x) * 4], 4);
            }
        }
    }

    void draw(const GifFileType* g, const SavedImage& image) {
        dispose();
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        for (int i = 0; i < image.ExtensionBlockCount; ++i) {
            const ExtensionBlock& e = image.ExtensionBlocks[i];
            if (e.Function == GRAPHICS_EXT_FUNC_CODE) DGifExtensionToGCB(e.ByteCount, e.Bytes, &gcb);
        }
        disposal = gcb.DisposalMode <= 3 ? gcb.DisposalMode : 0;
        if (disposal == 3) before = canvas;
        const GifImageDesc& d = image.ImageDesc;
        left = d.Left;
        top = d.Top;
        right = d.Left + d.Width - 1;
        bottom = d.Top + d.Height - 1;
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : g->SColorMap;
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                const int sx = d.Left + x, sy = d.Top + y;
                if (sx >= width || sy >= height) continue;
                const int index = image.RasterBits[static_cast<size_t>(y) * d.Width + x];
                if (index == gcb.TransparentColor || map == nullptr || index >= map->ColorCount) continue;
                uint8_t* p = &canvas[(static_cast<size_t>(sy) * width + sx) * 4];
                p[0] = map->Colors[index].Red;
                p[1] = map->Colors[index].Green;
                p[2] = map->Colors[index].Blue;
                p[3] = 255;
            }
        }
    }
};

// The frames of `path` from palimar and from the compositor over giflib; the number of
// frames compared (0 when giflib does not take the file whole or it is no animation).
int compare_file(const fs::path& path) {
    int error = 0;
    GifFileType* g = DGifOpenFileName(path.c_str(), &error);
    if (g == nullptr) return 0;
    int compared = 0;
    if (DGifSlurp(g) == GIF_OK && g->ImageCount > 1) {
        support::TempDir dir;
        support::PalimarRun run;
        run.headless = false;
        run.args = {"--frames", dir.path + "/f", path.string()};
        const support::PalimarResult r = support::run_palimar(run);
        EXPECT_EQ(r.status, 0) << path << ": " << r.err;
        Compositor c;
        c.width = g->SWidth;
        c.height = g->SHeight;
        c.canvas.assign(static_cast<size_t>(c.width) * c.height * 4, 0);
        for (int i = 0; i < g->ImageCount; ++i) {
            c.draw(g, g->SavedImages[i]);
            char name[32];
            std::snprintf(name, sizeof name, "/f/%03d.png", i);
            support::RgbaPng png;
            if (!support::read_rgba_png(dir.path + name, png) || png.width != c.width || png.height != c.height) {
                ADD_FAILURE() << path << " frame " << i << ": no picture of the screen's size";
                break;
            }
            for (size_t p = 0; p < png.rgba.size(); p += 4) {
                if (std::memcmp(&png.rgba[p], &c.canvas[p], 4) != 0) {
                    ADD_FAILURE() << path << " frame " << i << " pixel (" << (p / 4) % c.width << ","
                                  << (p / 4) / c.width << ") differs";
                    break;
                }
            }
            ++compared;
        }
        char next[32];
        std::snprintf(next, sizeof next, "/f/%03d.png", g->ImageCount);
        EXPECT_FALSE(fs::exists(dir.path + next)) << path << ": more frames than giflib's";
    }
    DGifCloseFile(g, &error);
    return compared;
}

void compare_folder(const fs::path& dir, const char* what) {
    if (!fs::is_directory(dir)) GTEST_SKIP() << what << " is not at " << dir;
    int frames = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".gif") frames += compare_file(e.path());
    EXPECT_GT(frames, 0) << "no animation of " << what << " compared";
}

TEST(GiflibFrames, PygifSuite) { compare_folder(fs::path(PALIMAR_CORPUS_DIR) / "pygif", "the pygif suite"); }

TEST(GiflibFrames, RealFiles) {
    compare_folder(fs::path(PALIMAR_SOURCE_DIR) / ".." / "shared" / "bench" / "real", "the benchmark's real files");
}

#else

TEST(GiflibFrames, Unavailable) { GTEST_SKIP() << "giflib (libgif-dev) is not installed"; }

#endif

}  // namespace
