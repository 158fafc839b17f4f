/*
 * Reads a PNG through libpng into plain vectors, one reader for palette images and one for 8-bit
 * RGBA. Both take the same road: open the file, create libpng's structures, set the jump target
 * for its errors, check the format, read the rows, then release everything at one common exit. The
 * output is cleared at the start and again on failure, so a caller never sees half a picture.
 */
#include "support/png_read.h"

#include <png.h>

#include <cstdio>

namespace support {

bool read_png(const std::string& path, IndexedPng& out) {
    out = IndexedPng{};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    // With no handlers given, libpng reports an error by jumping back to the setjmp below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    bool ok = false;
    // An error in any later libpng call comes back here with a nonzero value and skips the block.
    // ok is set only after the last row is read, so it is still false then.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        png_colorp colours = nullptr;
        int count = 0;
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
            png_get_PLTE(png, info, &colours, &count) != 0) {
            out.width = static_cast<int>(png_get_image_width(png, info));
            out.height = static_cast<int>(png_get_image_height(png, info));
            // Read before png_read_update_info, which would turn a packed depth of 1, 2 or 4 into
            // 8.
            out.bit_depth = png_get_bit_depth(png, info);
            for (int i = 0; i < count; ++i)
                out.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
            // Gives each index its own byte; without it a row of 8 one-bit pixels would fill one
            // byte instead of 8.
            png_set_packing(png);
            // 7 for an interlaced file, otherwise 1. Each pass goes over the same rows again and
            // fills in more of their pixels, so the buffer must be kept between passes.
            const int passes = png_set_interlace_handling(png);
            png_read_update_info(png, info);
            out.indices.resize(static_cast<size_t>(out.width) * out.height);
            for (int pass = 0; pass < passes; ++pass)
                for (int y = 0; y < out.height; ++y)
                    png_read_row(png, &out.indices[static_cast<size_t>(y) * out.width], nullptr);
            ok = true;
        }
    }
    // Also reached when either structure could not be created.
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    std::fclose(f);
    if (!ok) out = IndexedPng{};
    return ok;
}

bool read_rgba_png(const std::string& path, RgbaPng& out) {
    out = RgbaPng{};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    bool ok = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        // The depth is checked too, because 16-bit samples would need 8 bytes a pixel and the
        // buffer below has 4.
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGBA && png_get_bit_depth(png, info) == 8) {
            out.width = static_cast<int>(png_get_image_width(png, info));
            out.height = static_cast<int>(png_get_image_height(png, info));
            out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
            for (int y = 0; y < out.height; ++y)
                png_read_row(png, &out.rgba[static_cast<size_t>(y) * out.width * 4], nullptr);
            ok = true;
        }
    }
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    std::fclose(f);
    if (!ok) out = RgbaPng{};
    return ok;
}

}  // namespace support
