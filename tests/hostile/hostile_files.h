// Small valid files from the GIF builder for the hostile-input tests: an endless
// animation, an interlaced picture with a local table, every extension kind, a GIF87a
// picture larger than mode 13h.
#pragma once

#include <string>
#include <vector>

#include "support/gif_builder.h"

namespace hostile {

// Builds complete GIF files in memory, as byte strings, for tests that feed them to the viewer. A
// generated pixel pattern fills the images, and the endless animation can be had alone or as the
// first entry of the named list. The names are string literals, so an entry does not own its name
// but does own its bytes.
struct NamedFile {
    const char* name;
    std::string bytes;
};

// Pixel i is (5i + i/7) mod colours, so each value is a valid index below colours, which must be 1
// to 256. With 4 colours the row starts 0, 1, 2, 3, 0; at i = 7 the i/7 term shifts it: 36 mod 4
// is 0, not 3.
inline support::Bytes pattern(int width, int height, int colours) {
    support::Bytes px(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<uint8_t>((i * 5 + i / 7) % static_cast<size_t>(colours));
    return px;
}

// An endless animation of three zero-delay frames (loop count 0), one transparent.
inline std::string endless_animation() {
    support::GifBuilder b;
    b.header().screen({.width = 10, .height = 6, .global_table = true, .bits_per_pixel = 2})
        .color_table(support::gray_table(2)).netscape_loop(0);
    for (int frame = 0; frame < 3; ++frame) {
        // Disposal runs 1, 2, 1 over the three frames, and only the middle one is transparent.
        b.graphic_control({.disposal = 1 + frame % 2, .transparent = frame == 1, .delay = 0,
                           .transparent_index = 1});
        // Each frame moves 2 right and 1 down; the last spans columns 4 to 9 and rows 2 to 4,
        // still inside the 10 by 6 screen.
        b.image({.left = static_cast<uint16_t>(frame * 2), .top = static_cast<uint16_t>(frame),
                 .width = 6, .height = 3},
                pattern(6, 3, 4));
    }
    b.trailer();
    return b.str();
}

// The order matters: a test picks the every-extension file by its index, 2, so new files belong at
// the end.
inline std::vector<NamedFile> small_valid_files() {
    std::vector<NamedFile> files;
    files.push_back({"animated", endless_animation()});
    {
        support::GifBuilder b;
        // The global table has 2 colours but the pixels run up to 7, so the picture depends on its
        // 8-colour local table. Eight rows give each of the four interlace passes at least one
        // row.
        b.header().screen({.width = 7, .height = 9, .global_table = true, .bits_per_pixel = 1})
            .color_table(support::gray_table(1))
            .image({.left = 1, .top = 1, .width = 5, .height = 8, .local_table = true,
                    .interlaced = true, .bits_per_pixel = 3},
                   pattern(5, 8, 8))
            .trailer();
        files.push_back({"interlaced_local", b.str()});
    }
    {
        support::GifBuilder b;
        b.header().screen({.width = 8, .height = 4, .global_table = true, .bits_per_pixel = 1})
            .color_table(support::gray_table(1))
            .comment({"made by the builder", "second\r\nline"})
            .extension(0x01, {std::string("\x0c\x00\x00\x00\x00\x08\x00\x04\x00\x04\x04\x01\x00",
                                          13),
                              "text"})
            .application({.identifier = "ANYAPPLI", .authentication = "1.0",
                          .sub_blocks = {"data"}})
            .netscape_loop(1)
            .extension(0x42, {"unknown label"})
            .graphic_control({.user_input = true, .transparent = true, .delay = 3})
            .image({.width = 8, .height = 4}, pattern(8, 4, 2))
            .trailer();
        files.push_back({"every_extension", b.str()});
    }
    {
        support::GifBuilder b;
        // There is no global table, so the local one supplies the 16 colours. The image ends at
        // column 402 and row 302, two past the 400 by 300 screen.
        b.header("GIF87a").screen({.width = 400, .height = 300})
            .image({.left = 390, .top = 290, .width = 12, .height = 12, .local_table = true,
                    .bits_per_pixel = 4},
                   pattern(12, 12, 16))
            .trailer();
        files.push_back({"gif87a_vbe", b.str()});
    }
    return files;
}

}  // namespace hostile
