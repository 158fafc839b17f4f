// Reads the indexed PNGs the scripted machine writes as snapshots: size, colour indices row
// by row (sub-byte depths unpacked to one index a byte) and the palette as stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct IndexedPng {
    int width = 0, height = 0;
    int bit_depth = 0;             // bits per index as stored in the file
    std::vector<uint8_t> indices;  // width * height, row by row
    std::vector<Rgb> palette;      // the PLTE entries, as many as the file holds

    uint8_t at(int x, int y) const { return indices[static_cast<size_t>(y) * width + x]; }
};

// False when the file is missing, is no PNG, or is not an indexed (palette) image.
bool read_png(const std::string& path, IndexedPng& out);

// An 8-bit RGBA picture: 4 bytes a pixel, row by row.
struct RgbaPng {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
// False when the file is missing, is no PNG, or is not 8-bit RGBA.
bool read_rgba_png(const std::string& path, RgbaPng& out);

}  // namespace support
