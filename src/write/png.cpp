// PNG images in memory for the page's data: URLs: RGBA, 8 bits a channel, each row
// filtered with Sub or Up (whichever leaves the smaller sum), compressed with zlib.
#include <zlib.h>

#include <array>
#include <cstdlib>

#include "write/write.h"

namespace writer {

namespace {

void put_word(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_word(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put_word(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The cost of a filtered row: the sum of its bytes taken as signed values.
uint64_t cost(const uint8_t* row, size_t n) {
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(row[i])));
    return sum;
}

// The rows, each led by its filter type byte.
std::string filtered_rows(int width, int height, const uint8_t* rgba) {
    const size_t stride = static_cast<size_t>(width) * 4;
    std::string rows;
    rows.reserve((stride + 1) * static_cast<size_t>(height));
    std::string sub(stride, '\0'), up(stride, '\0');
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rgba + static_cast<size_t>(y) * stride;
        const uint8_t* above = y > 0 ? row - stride : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            sub[i] = static_cast<char>(row[i] - (i >= 4 ? row[i - 4] : 0));
            up[i] = static_cast<char>(row[i] - (above != nullptr ? above[i] : 0));
        }
        const bool use_up = cost(reinterpret_cast<const uint8_t*>(up.data()), stride) <
                            cost(reinterpret_cast<const uint8_t*>(sub.data()), stride);
        rows += static_cast<char>(use_up ? 2 : 1);
        rows += use_up ? up : sub;
    }
    return rows;
}

}  // namespace

std::string rgba_png(int width, int height, const uint8_t* rgba) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put_word(header, static_cast<uint32_t>(width));
    put_word(header, static_cast<uint32_t>(height));
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no interlace
    put_chunk(png, "IHDR", header);
    const std::string rows = filtered_rows(width, height, rgba);
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string data(size, '\0');
    compress2(reinterpret_cast<Bytef*>(data.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
              static_cast<uLong>(rows.size()), 6);
    data.resize(size);
    put_chunk(png, "IDAT", data);
    put_chunk(png, "IEND", "");
    return png;
}

}  // namespace writer
