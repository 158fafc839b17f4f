// The test GIF writer checked against giflib: what it encodes, an independent decoder reads
// back as the same pixels, with every encoder option.
#include "support/gif_builder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

using support::Bytes;

// Encodes pixel arrays into GIF files in memory and has giflib decode them again, then checks the
// builder's lower layers directly. In the round trip, giflib pulls the file through a read
// callback whose position lives in this cursor, and the first image's raster is compared with the
// source pixels. The other tests pin exact output: code values and bit widths, packed bytes,
// sub-block framing and record fields. Pixel data is generated from fixed seeds or a formula, so a
// failure repeats.
struct Memory {
    const Bytes* bytes;
    size_t at = 0;
};

int read_memory(GifFileType* gif, GifByteType* into, int n) {
    auto* m = static_cast<Memory*>(gif->UserData);
    // The position never passes the end, so the subtraction cannot wrap; at the end the count is
    // 0, which giflib sees as a short read.
    const size_t count = std::min(static_cast<size_t>(n), m->bytes->size() - m->at);
    std::memcpy(into, m->bytes->data() + m->at, count);
    m->at += count;
    return static_cast<int>(count);
}

// The first image's pixels as giflib decodes them; empty when giflib refuses the file.
Bytes giflib_pixels(const Bytes& file) {
    // giflib keeps the address of this local cursor as UserData, so it has to live until the file
    // is closed.
    Memory m{&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&m, read_memory, &error);
    if (gif == nullptr) return {};
    Bytes out;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        const size_t n = static_cast<size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
        // The raster belongs to giflib and is freed by the close below, so the pixels are copied
        // out first, one byte each.
        out.assign(image.RasterBits, image.RasterBits + n);
    }
    DGifCloseFile(gif, &error);
    return out;
}

Bytes noise(size_t n, int bits, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(n);
    // The mask keeps the low bits: with 3 bits the values run from 0 to 7.
    for (auto& p : out) p = static_cast<uint8_t>(random() & ((1u << bits) - 1));
    return out;
}

Bytes ramp(size_t n, int bits) {
    Bytes out(n);
    // Each value fills three pixels before the next, wrapping at the table size: with 2 bits,
    // pixels 9 to 11 are 3 and pixel 12 is 0 again.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i / 3) & ((1u << bits) - 1));
    return out;
}

TEST(GifBuilder, GiflibDecodesWhatItEncodes) {
    struct Case {
        const char* name;
        uint16_t width, height;
        int bits;
        Bytes pixels;
        support::Lzw lzw;
    };
    const Case cases[] = {
        {"2-bit ramp", 40, 10, 2, ramp(400, 2), {}},
        {"1-bit noise, min code size 2", 64, 64, 1, noise(4096, 1, 1), {}},
        {"8-bit noise fills the table, clear when full", 200, 200, 8, noise(40000, 8, 2), {}},
        {"4-bit noise, deferred clear", 300, 300, 4, noise(90000, 4, 3),
         {.deferred_clear = true}},
        {"clear every 10 codes", 50, 50, 3, noise(2500, 3, 4), {.clear_every = 10}},
        {"no clear at start", 30, 30, 2, ramp(900, 2), {.clear_at_start = false}},
        {"sub-blocks of one byte", 20, 20, 4, noise(400, 4, 5), {.blocks = {.size = 1}}},
        {"min code size 8 for 2-bit pixels", 16, 16, 8, noise(256, 2, 6),
         {.min_code_size = 8}},
        {"single pixel", 1, 1, 1, Bytes{1}, {}},
    };
    for (const Case& c : cases) {
        support::GifBuilder b;
        b.header()
            .screen({.width = c.width, .height = c.height, .global_table = true,
                     .bits_per_pixel = c.bits})
            .color_table(support::gray_table(c.bits))
            .image({.width = c.width, .height = c.height}, c.pixels, c.lzw)
            .trailer();
        const Bytes decoded = giflib_pixels(b.bytes());
        EXPECT_EQ(decoded, c.pixels) << c.name << ": have " << decoded.size()
                                     << " pixels from giflib, want " << c.pixels.size();
    }
}

TEST(GifBuilder, DeferredClearKeepsTwelveBitCodesWithoutAClear) {
    const Bytes pixels = noise(90000, 4, 7);
    const auto codes = support::lzw_codes(pixels, 4, {.deferred_clear = true});
    int clears = 0;
    // With a minimum code size of 4 the clear code is 16 and the end code 17.
    for (const auto& c : codes) clears += c.value == 16 ? 1 : 0;
    EXPECT_EQ(clears, 1) << "have " << clears << " clear codes, want only the first";
    // The last code before the end code: the table is full by then, and without a clear the width
    // stays at 12.
    EXPECT_EQ(codes[codes.size() - 2].width, 12);
    EXPECT_EQ(codes.back().value, 17) << "the end code comes last";
}

TEST(GifBuilder, CodesWithWidthsFollowTheDecoderGrowth) {
    // min code size 2: clear 4, then 3-bit codes until the table holds 8 entries.
    const auto codes = support::codes_with_widths(2, {4, 1, 1, 1, 1, 4, 1, 5});
    // Entries start at 6, and the first code after a clear adds none. The next two 1s add 6 and 7,
    // so the fourth 1 takes 4 bits, as does the second clear, which brings the width back to 3.
    const int want[] = {3, 3, 3, 3, 4, 4, 3, 3};
    for (size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(codes[i].width, want[i]) << "code " << i << ": have width " << codes[i].width
                                           << ", want " << want[i];
    // Codes are packed from the lowest bit up: 4 + (1 << 3) + (5 << 6) = 0x14C, stored low byte
    // first.
    EXPECT_EQ(support::pack_codes({{4, 3}, {1, 3}, {5, 3}}), (Bytes{0x4C, 0x01}));
}

TEST(GifBuilder, SubBlocksExtrasAndTerminator) {
    const Bytes data{1, 2, 3, 4, 5};
    EXPECT_EQ(support::sub_blocks(data, {.size = 2}), (Bytes{2, 1, 2, 2, 3, 4, 1, 5, 0}));
    // An extra string becomes a sub-block of its own after the data, with its own length byte.
    EXPECT_EQ(support::sub_blocks(data, {.size = 255, .extra = {"ab"}, .terminator = false}),
              (Bytes{5, 1, 2, 3, 4, 5, 2, 'a', 'b'}));
}

TEST(GifBuilder, RecordLayouts) {
    support::GifBuilder b;
    b.header("GIF87a")
        .screen({.width = 0x0102, .height = 3, .global_table = true, .color_resolution = 3,
                 .sort = true, .bits_per_pixel = 2, .background = 7, .aspect = 49})
        .graphic_control({.disposal = 2, .user_input = true, .transparent = true,
                          .delay = 0x0304, .transparent_index = 9})
        .graphic_control({.block_size = 5, .terminator = 1, .packed = 0x1D})
        .descriptor({.left = 10, .top = 20, .width = 100, .height = 50, .local_table = true,
                     .interlaced = true, .sort = true, .bits_per_pixel = 8})
        .netscape_loop(5)
        .trailer();
    // The screen's packed byte is 0x80 + (3 - 1) * 16 + 8 + (2 - 1) = 0xA9. No colour table
    // follows, as the flag alone writes none. In the second graphic control, the given size 5,
    // packed byte and terminator replace the usual ones, while the fields still take four bytes.
    const Bytes want = {'G', 'I', 'F', '8', '7', 'a', 0x02, 0x01, 3, 0, 0xA9, 7, 49,
                        0x21, 0xF9, 4, 0x0B, 0x04, 0x03, 9, 0,
                        0x21, 0xF9, 5, 0x1D, 0, 0, 0, 1,
                        0x2C, 10, 0, 20, 0, 100, 0, 50, 0, 0xE7,
                        0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                        3, 1, 5, 0, 0,
                        0x3B};
    EXPECT_EQ(b.bytes(), want);
}

}  // namespace
