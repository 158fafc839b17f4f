// PNG images in memory for the page's data: URLs, compressed with zlib: a picture of at
// most 256 colours with a palette (their alpha in tRNS), else RGBA, 8 bits a channel, each
// row filtered with Sub or Up (whichever leaves the smaller sum).
#include <zlib.h>

#include <cstdlib>
#include <unordered_map>
#include <vector>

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

// The palette of the picture's colours (4 bytes each) and each pixel's index in it; false
// when it has more than 256 colours.
bool palette_of(int width, int height, const uint8_t* rgba, std::vector<uint32_t>& palette,
                std::vector<uint8_t>& indices) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::unordered_map<uint32_t, uint8_t> index;
    indices.resize(pixels);
    uint32_t last = 0;
    uint8_t last_index = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = rgba + 4 * i;
        const uint32_t colour = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
        if (i == 0 || colour != last) {
            const auto found = index.find(colour);
            if (found != index.end()) {
                last_index = found->second;
            } else {
                if (palette.size() == 256) return false;
                last_index = static_cast<uint8_t>(palette.size());
                index.emplace(colour, last_index);
                palette.push_back(colour);
            }
            last = colour;
        }
        indices[i] = last_index;
    }
    return true;
}

std::string compressed(const std::string& rows) {
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string data(size, '\0');
    compress2(reinterpret_cast<Bytef*>(data.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
              static_cast<uLong>(rows.size()), 6);
    data.resize(size);
    return data;
}

std::string header_chunk(int width, int height, const char* depth_and_type) {
    std::string header;
    put_word(header, static_cast<uint32_t>(width));
    put_word(header, static_cast<uint32_t>(height));
    header += std::string(depth_and_type, 2);
    header += std::string("\x00\x00\x00", 3);  // deflate, adaptive filters, no interlace
    return header;
}

}  // namespace

std::string rgba_png(int width, int height, const uint8_t* rgba) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::vector<uint32_t> palette;
    std::vector<uint8_t> indices;
    if (!palette_of(width, height, rgba, palette, indices)) {
        put_chunk(png, "IHDR", header_chunk(width, height, "\x08\x06"));  // 8 bits, RGBA
        put_chunk(png, "IDAT", compressed(filtered_rows(width, height, rgba)));
        put_chunk(png, "IEND", "");
        return png;
    }
    // A picture of at most 256 colours: a palette with their alpha, one byte a pixel.
    put_chunk(png, "IHDR", header_chunk(width, height, "\x08\x03"));  // 8 bits, palette
    std::string colours, alphas;
    for (uint32_t c : palette) {
        colours += static_cast<char>(c >> 24);
        colours += static_cast<char>(c >> 16);
        colours += static_cast<char>(c >> 8);
        alphas += static_cast<char>(c);
    }
    put_chunk(png, "PLTE", colours);
    if (alphas.find_first_not_of('\xff') != std::string::npos) put_chunk(png, "tRNS", alphas);
    std::string rows;
    rows.reserve((static_cast<size_t>(width) + 1) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows += '\0';  // no filter: indices do not predict one another
        rows.append(reinterpret_cast<const char*>(indices.data()) + static_cast<size_t>(y) * static_cast<size_t>(width),
                    static_cast<size_t>(width));
    }
    put_chunk(png, "IDAT", compressed(rows));
    put_chunk(png, "IEND", "");
    return png;
}

}  // namespace writer
