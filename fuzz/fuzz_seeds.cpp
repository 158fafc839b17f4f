// Writes the fuzzer's builder-made seeds into the directory given: small files that use
// every block kind, interlacing, local tables, loops and the code stream's corners, each
// as it is and behind a few session bytes (see fuzz_palimar.cpp).
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/gif_builder.h"

namespace {

using support::Bytes;
using support::GifBuilder;

// Builds six small GIFs in memory and writes each one nine times: once bare and eight times with a
// session byte in front. The pixels come from a fixed formula, so every run gives the same images.
// Each seed is finished by its own builder and kept with a name, which then becomes the start of
// its file names. The first file that cannot be written ends the run.
Bytes ramp(int width, int height, int colours) {
    Bytes px(static_cast<size_t>(width) * static_cast<size_t>(height));
    // With 4 colours the first pixels are 0, 3, 2, 1, 0, 0, 3: i / 5 shifts the pattern by one at
    // every fifth pixel. colours must be 1 to 256, so that the remainder is defined and fits a
    // byte.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 7 + i / 5) % static_cast<size_t>(colours));
    return px;
}

std::vector<std::pair<std::string, Bytes>> seeds() {
    std::vector<std::pair<std::string, Bytes>> out;
    {
        GifBuilder b;
        b.header().screen({.width = 8, .height = 4, .global_table = true, .bits_per_pixel = 2})
            .color_table(support::gray_table(2))
            .image({.width = 8, .height = 4}, ramp(8, 4, 4)).trailer();
        out.emplace_back("still", b.bytes());
    }
    {
        GifBuilder b;
        // The image ends exactly at the screen's edges (1 + 5 = 6, 2 + 9 = 11). Its 16 colours
        // need the local table, as 3 bits give the global one only 8. Nine rows give all four
        // interlace passes something: rows 0 and 8, then 4, then 2 and 6, then the odd ones.
        b.header().screen({.width = 6, .height = 11, .global_table = true, .bits_per_pixel = 3})
            .color_table(support::gray_table(3))
            .image({.left = 1, .top = 2, .width = 5, .height = 9, .local_table = true,
                    .interlaced = true, .bits_per_pixel = 4},
                   ramp(5, 9, 16))
            .trailer();
        out.emplace_back("interlaced_local", b.bytes());
    }
    {
        GifBuilder b;
        b.header().screen({.width = 12, .height = 6, .global_table = true, .bits_per_pixel = 2})
            .color_table(support::gray_table(2)).netscape_loop(0);
        // The frames overlap, starting at (0,0), (2,1) and (4,2), with disposal 1, 2 and 3 in
        // turn; only the middle one has a transparent index.
        for (int frame = 0; frame < 3; ++frame) {
            b.graphic_control({.disposal = frame + 1, .transparent = frame == 1, .delay = 0,
                               .transparent_index = 2});
            b.image({.left = static_cast<uint16_t>(frame * 2), .top = static_cast<uint16_t>(frame),
                     .width = 6, .height = 4},
                    ramp(6, 4, 4));
        }
        b.trailer();
        out.emplace_back("endless_loop", b.bytes());
    }
    {
        GifBuilder b;
        // The plain text header holds zero bytes, so its string is given a length of 13; without
        // it the text would stop after the first byte. The loop block stands between the graphic
        // control and its image, and one comment follows the image.
        b.header().screen({.width = 16, .height = 8, .global_table = true, .bits_per_pixel = 1,
                           .background = 1, .aspect = 49})
            .color_table(support::gray_table(1))
            .comment({"a comment", "line\r\nnext"})
            .extension(0x01, {std::string("\x0c\x00\x00\x00\x00\x10\x00\x08\x00\x08\x08\x01\x00", 13),
                              "plain text"})
            .application({.identifier = "XMPDataX", .authentication = "MP ", .sub_blocks = {"xyz"}})
            .extension(0x77, {"unknown"})
            .graphic_control({.user_input = true, .delay = 5})
            .netscape_loop(2)
            .image({.width = 16, .height = 8}, ramp(16, 8, 2))
            .comment({"after"})
            .trailer();
        out.emplace_back("every_extension", b.bytes());
    }
    {
        GifBuilder b;
        // The first image runs past the screen, to 660 of 640 across and 490 of 480 down, so 40x10
        // pixels of it lie inside. The screen has no global table and the second image no local
        // one, so that image comes without any colour table of its own.
        b.header("GIF87a").screen({.width = 640, .height = 480})
            .image({.left = 600, .top = 470, .width = 60, .height = 20, .local_table = true,
                    .bits_per_pixel = 8},
                   ramp(60, 20, 256))
            .image({.width = 2, .height = 2}, {0, 1, 1, 0}).trailer();
        out.emplace_back("vbe_offscreen", b.bytes());
    }
    {
        GifBuilder b;
        // The three images differ in how their code streams are cut and cleared. The last uses
        // only colours 0 to 3, which fit its minimum code size of 2 although the screen's table is
        // 8 bits deep.
        b.header().screen({.width = 64, .height = 64, .global_table = true, .bits_per_pixel = 8})
            .color_table(support::gray_table(8))
            .image({.width = 64, .height = 64}, ramp(64, 64, 256), {.deferred_clear = true})
            .image({.width = 64, .height = 32}, ramp(64, 32, 256), {.clear_every = 37})
            .image({.width = 32, .height = 32}, ramp(32, 32, 4),
                   {.min_code_size = 2, .clear_at_start = false, .blocks = {.size = 3}})
            .trailer();
        out.emplace_back("code_corners", b.bytes());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // Session bytes: the standard session (none), other adapters and menu answers, an
    // interrupt at once with a second view, no log, a burst of keys.
    const std::vector<int> sessions = {-1, 0x01, 0x05, 0x1A, 0x23, 0x40, 0x80, 0xC0, 0xD2};
    for (const auto& [name, bytes] : seeds()) {
        // 0xD2, for example, is adapter 2, menu answer "0" and the burst of keys. 0x47 cannot
        // serve as a session byte: it is 'G', which the fuzzer takes as the start of a bare GIF
        // file.
        for (int s : sessions) {
            // A fresh copy for each session, so that the bytes put in front do not pile up.
            Bytes file = bytes;
            std::string path = dir + "/" + name;
            if (s >= 0) {
                file.insert(file.begin(), static_cast<uint8_t>(s));
                char suffix[8];
                // The suffix keeps the names apart: still.gif, still_01.gif, still_d2.gif. A byte
                // needs two hex digits, so 8 characters are enough.
                std::snprintf(suffix, sizeof suffix, "_%02x", s);
                path += suffix;
            }
            if (!support::save_file(path + ".gif", file)) {
                std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
