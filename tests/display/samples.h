// The GIFs of samples/, written with the project's GIF builder. samples_test checks that
// the committed files are exactly these; PALIMAR_WRITE_SAMPLES=1 samples_test rewrites them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/gif_builder.h"

namespace samples {

using support::Bytes;

// 256 entries of r, g, b; `colour(i)` gives entry i.
template <typename F>
Bytes make_table(F colour) {
    Bytes t;
    for (int i = 0; i < 256; ++i) {
        uint32_t rgb = colour(i);
        t.push_back(static_cast<uint8_t>(rgb >> 16));
        t.push_back(static_cast<uint8_t>(rgb >> 8));
        t.push_back(static_cast<uint8_t>(rgb));
    }
    return t;
}

inline uint32_t rgb(int r, int g, int b) {
    auto c = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    return c(r) << 16 | c(g) << 8 | c(b);
}

// A ring of hues: 0..255 runs red, yellow, green, cyan, blue, magenta and back.
inline uint32_t hue(int i) {
    int h = (i % 256) * 6, f = h % 256;
    switch (h / 256) {
    case 0: return rgb(255, f, 0);
    case 1: return rgb(255 - f, 255, 0);
    case 2: return rgb(0, 255, f);
    case 3: return rgb(0, 255 - f, 255);
    case 4: return rgb(f, 0, 255);
    default: return rgb(255, 0, 255 - f);
    }
}

// The rows of a width x height picture in the order of the four interlace passes.
inline Bytes interlace(const Bytes& pixels, int width, int height) {
    Bytes out;
    const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = starts[pass]; y < height; y += steps[pass]) {
            out.insert(out.end(), pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
        }
    }
    return out;
}

// A ball bouncing over a floor: a first frame with the floor, then sixteen frames of the
// ball, each 6/100 s, cleared to the background after it is shown (disposal 2), looped
// five times by the NETSCAPE loop sub-block.
inline Bytes bounce() {
    const int W = 320, H = 200, R = 14, floor_top = 176;
    Bytes table = make_table([](int i) {
        if (i == 0) return rgb(16, 24, 64);                 // night sky, the background
        if (i < 64) return rgb(4 * i, 2 * i, 0);            // floor browns
        if (i < 128) return rgb(255, 64 + 3 * (i - 64), 32); // the ball, shaded
        return hue(i);
    });
    support::GifBuilder b;
    b.header().screen({.width = W, .height = H, .global_table = true, .bits_per_pixel = 8})
        .color_table(table).netscape_loop(5)
        .comment({"Palimar sample: an animation with delays, disposal and a loop count"});
    Bytes floor(static_cast<size_t>(W * (H - floor_top)));
    for (int y = 0; y < H - floor_top; ++y) {
        for (int x = 0; x < W; ++x) {
            floor[static_cast<size_t>(y * W + x)] =
                static_cast<uint8_t>(((x / 16 + y / 8) % 2 ? 40 : 56) - y);
        }
    }
    b.graphic_control({.disposal = 1, .delay = 50})
        .image({.top = floor_top, .width = W, .height = H - floor_top}, floor);
    // The ball is round on the 4:3 monitor, where mode 13h's pixels are 6/5 as high as wide.
    const int D = 2 * R + 2, DH = D * 5 / 6, RH = DH / 2;
    for (int f = 0; f < 16; ++f) {
        int x = 16 + f * (W - 32 - D) / 15;
        int t = f % 8 - 4;  // a parabola per half of the run
        int y = floor_top - DH - (64 - t * t * 4) * 2;
        Bytes ball(static_cast<size_t>(D * DH));
        for (int j = 0; j < DH; ++j) {
            for (int i = 0; i < D; ++i) {
                int dx = i - R, dy = (j - RH) * 6 / 5, d2 = dx * dx + dy * dy;
                uint8_t v = 0;
                if (d2 < R * R) {
                    int lit = (dx + R / 2) * (dx + R / 2) + (dy + R / 2) * (dy + R / 2);
                    v = static_cast<uint8_t>(127 - std::min(63, lit * 63 / (4 * R * R)));
                }
                ball[static_cast<size_t>(j * D + i)] = v;
            }
        }
        b.graphic_control({.disposal = 2, .transparent = true, .delay = 6, .transparent_index = 0})
            .image({.left = static_cast<uint16_t>(x), .top = static_cast<uint16_t>(y),
                    .width = D, .height = static_cast<uint16_t>(DH)}, ball);
    }
    b.trailer();
    return b.bytes();
}

// A 640 x 480 Mandelbrot set stored interlaced: the picture appears in four passes.
inline Bytes interlaced() {
    const int W = 640, H = 480;
    Bytes pixels(static_cast<size_t>(W * H));
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // Fixed point with 24 fraction bits, so every build writes the same file.
            const int64_t one = int64_t{1} << 24;
            int64_t cr = -2 * one + int64_t{x} * 3 * one / W, ci = int64_t{y - H / 2} * 9 * one / (4 * H);
            int64_t zr = 0, zi = 0;
            int n = 0;
            while (n < 255 && zr * zr + zi * zi < 4 * one * one) {
                int64_t t = (zr * zr - zi * zi) / one + cr;
                zi = 2 * zr * zi / one + ci;
                zr = t;
                ++n;
            }
            pixels[static_cast<size_t>(y * W + x)] = static_cast<uint8_t>(n == 255 ? 0 : 1 + n % 255);
        }
    }
    Bytes table = make_table([](int i) { return i == 0 ? rgb(0, 0, 0) : hue(i * 7); });
    support::GifBuilder b;
    b.header().screen({.width = W, .height = H, .global_table = true, .bits_per_pixel = 8})
        .color_table(table)
        .comment({"Palimar sample: an interlaced picture"})
        .image({.width = W, .height = H, .interlaced = true}, interlace(pixels, W, H));
    b.trailer();
    return b.bytes();
}

// transparent.gif: a checkerboard of greys 1 and 2 in squares of 20, and rings of hues
// from index 4 over it; index 3 (white) is transparent.
inline uint8_t transparent_board(int x, int y) { return (x / 20 + y / 20) % 2 ? 1 : 2; }
inline uint8_t transparent_rings(int x, int y) {
    int dx = x - 160, dy = (y - 100) * 6 / 5, d = 0;
    while ((d + 1) * (d + 1) <= dx * dx + dy * dy) ++d;
    return static_cast<uint8_t>(d % 24 < 10 && d < 96 ? 4 + d * 2 : 3);
}
inline Bytes transparent_table() {
    return make_table([](int i) {
        if (i == 0) return rgb(0, 0, 0);
        if (i == 1) return rgb(96, 96, 96);
        if (i == 2) return rgb(160, 160, 160);
        if (i == 3) return rgb(255, 255, 255);  // the transparent index
        return hue(i * 3);
    });
}

// The checkerboard, then the rings with a transparent index: the board shows through,
// and without transparency (t) the rings sit on solid white.
inline Bytes transparent() {
    const int W = 320, H = 200;
    Bytes board(static_cast<size_t>(W * H)), rings(static_cast<size_t>(W * H));
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            board[static_cast<size_t>(y * W + x)] = transparent_board(x, y);
            rings[static_cast<size_t>(y * W + x)] = transparent_rings(x, y);
        }
    }
    support::GifBuilder b;
    b.header().screen({.width = W, .height = H, .global_table = true, .bits_per_pixel = 8})
        .color_table(transparent_table())
        .comment({"Palimar sample: transparency (press t and T to compare)"})
        .image({.width = W, .height = H}, board)
        .graphic_control({.transparent = true, .transparent_index = 3})
        .image({.width = W, .height = H}, rings);
    b.trailer();
    return b.bytes();
}

// 1600 x 1200, more than any mode shows: a grid of numbered-looking tiles in hues, so the
// cursor keys, Home, End, PgUp and PgDn visibly move the view.
inline Bytes large() {
    const int W = 1600, H = 1200;
    Bytes pixels(static_cast<size_t>(W * H));
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            int tx = x / 100, ty = y / 100, fx = x % 100, fy = y % 100;
            uint8_t v;
            if (fx < 2 || fy < 2) v = 255;                                     // grid lines
            else if (fx >= 30 && fx < 70 && fy >= 30 && fy < 70) v = static_cast<uint8_t>(1 + ty);  // row mark
            else v = static_cast<uint8_t>(16 + (tx * 15 + ty * 7) % 224);    // the tile's hue
            pixels[static_cast<size_t>(y * W + x)] = v;
        }
    }
    Bytes table = make_table([](int i) {
        if (i == 255) return rgb(255, 255, 255);
        if (i < 16) return rgb(i * 16, i * 16, i * 16);
        return hue((i - 16) * 256 / 224);
    });
    support::GifBuilder b;
    b.header().screen({.width = W, .height = H, .global_table = true, .bits_per_pixel = 8})
        .color_table(table)
        .comment({"Palimar sample: 1600 x 1200, scroll with the cursor keys, Home, End, PgUp, PgDn"})
        .image({.width = W, .height = H}, pixels);
    b.trailer();
    return b.bytes();
}

// Every sample: its name under samples/ and its bytes.
inline std::vector<std::pair<std::string, Bytes>> all() {
    return {{"bounce.gif", bounce()}, {"interlaced.gif", interlaced()},
            {"transparent.gif", transparent()}, {"large.gif", large()}};
}

}  // namespace samples
