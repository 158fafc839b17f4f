// Screen snapshots: the visible screen of the emulated adapter as an indexed PNG.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/headless/headless.h"

namespace platform {

namespace {

// A failure is said by the caller, once, in the program's words.
[[noreturn]] void quiet_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// libpng reports errors by longjmp: this function holds no C++ object it could skip. An
// indexed picture has `palette` (256 entries) and one byte a pixel; without it, RGBA.
bool encode_png(std::FILE* file, png_uint_32 width, png_uint_32 height, const png_color* palette,
                const png_byte* pixels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_png_error, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette != nullptr) {
        png_set_PLTE(png, info, palette, 256);
    } else {
        // A frame of an animation is one of many: zlib's fastest level, a quarter of the time
        // of the default for 4% more bytes (a 259-frame 1000 x 175 animation: 2.9 s, 79 MB).
        png_set_compression_level(png, 1);
    }
    png_write_info(png, info);
    const size_t row_bytes = size_t{width} * (palette != nullptr ? 1 : 4);
    for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, pixels + y * row_bytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Closes a picture's file; a picture not written whole (a full disk, say) is no picture:
// its file is removed and `error` says why.
bool close_picture(std::FILE* file, const std::string& path, bool encoded, int encode_error, std::string& error) {
    const bool closed = std::fclose(file) == 0;
    if (encoded && closed) return true;
    error = std::strerror(!encoded ? encode_error : errno);
    if (!encoded && encode_error == 0) error = "PNG encoding failed";
    std::remove(path.c_str());
    return false;
}

}  // namespace

bool write_rgba_png(const std::string& path, int width, int height, const uint8_t* rgba, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "no pixels";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    errno = 0;
    const bool encoded =
        encode_png(file, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), nullptr, rgba);
    return close_picture(file, path, encoded, errno, error);
}

bool write_snapshot(const Adapter& adapter, const std::string& path, std::string& error) {
    const int width = adapter.width();
    const int height = adapter.height();
    const size_t stride = adapter.bytes_per_line();
    if (width <= 0 || height <= 0 || stride < static_cast<size_t>(width)) {
        error = "no graphics mode";
        return false;
    }
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    // Rows beyond the end of display memory (never in a real mode) come out as index 0.
    std::vector<png_byte> pixels(w * h, png_byte{0});
    const uint8_t* memory = adapter.display_memory();
    const size_t size = adapter.display_memory_size();
    for (size_t y = 0; y < h && y * stride < size; ++y)
        std::memcpy(&pixels[y * w], memory + y * stride, std::min(w, size - y * stride));
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
        const uint32_t rgb = adapter.colour(static_cast<uint8_t>(i));
        palette[i].red = static_cast<png_byte>(rgb >> 16);
        palette[i].green = static_cast<png_byte>(rgb >> 8);
        palette[i].blue = static_cast<png_byte>(rgb);
    }

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    errno = 0;
    const bool encoded = encode_png(file, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h),
                                    palette, pixels.data());
    return close_picture(file, path, encoded, errno, error);
}

}  // namespace platform
