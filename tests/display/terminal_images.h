// Reading back the images a terminal display sends: a sixel image (DCS ... q ... ST) and
// a kitty image sent whole (APC G a=T, f=24 or 32, compressed with zlib or not, in base64
// chunks), each into its pixels; the kitty images shown again by their ids (a=p).
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace terminal_images {

// Turns captured terminal output back into pixels. The two readers share only Image and their way
// of reporting: on failure error holds the reason and the Image is empty, on success error is
// cleared. The sixel reader paints while it parses, band by band; the kitty reader first joins the
// base64 of the chunks, then decodes it as one stream and checks its length against the size given
// in the first chunk.
struct Image {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0xRRGGBB, row by row
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; }
};

// The first sixel image in `out`, from its raster size and colour definitions; an empty
// error when it was read.
inline Image read_sixel(const std::string& out, std::string& error) {
    Image img;
    auto fail = [&](const std::string& why) {
        error = why;
        return Image{};
    };
    size_t i = out.find("\x1bP");
    if (i == std::string::npos) return fail("no DCS");
    i = out.find('q', i);
    // Without a 'q', i is npos and this search finds nothing either, so one test covers both.
    const size_t end = out.find("\x1b\\", i);
    if (i == std::string::npos || end == std::string::npos) return fail("no sixel data or no ST");
    ++i;
    auto number = [&]() {
        int v = 0;
        while (i < end && out[i] >= '0' && out[i] <= '9') v = v * 10 + (out[i++] - '0');
        return v;
    };
    // Holds at least one element, since an absent number counts as 0; p[0] below therefore exists.
    auto numbers = [&]() {
        std::vector<int> v{number()};
        while (i < end && out[i] == ';') {
            ++i;
            v.push_back(number());
        }
        return v;
    };
    if (out[i] != '"') return fail("no raster attributes");
    ++i;
    std::vector<int> raster = numbers();
    if (raster.size() != 4 || raster[2] <= 0 || raster[3] <= 0) return fail("bad raster attributes");
    img.w = raster[2];
    img.h = raster[3];
    // Black is 0, so the set top byte keeps an unpainted pixel distinct from a black one.
    img.px.assign(static_cast<size_t>(img.w) * static_cast<size_t>(img.h), 0xFF000000u);  // never painted
    uint32_t palette[256] = {};
    uint32_t colour = 0;
    int x = 0, band = 0;
    while (i < end) {
        const char c = out[i];
        if (c == '#') {
            ++i;
            std::vector<int> p = numbers();
            if (p[0] < 0 || p[0] > 255) return fail("colour number out of range");
            // Components are percentages, rounded: "#5;2;100;50;0" stores 0xFF8000 as colour 5 and
            // selects it. "#5" alone only selects.
            if (p.size() == 5 && p[1] == 2) {
                auto e = [](int pc) { return uint32_t((pc * 255 + 50) / 100); };
                palette[p[0]] = e(p[2]) << 16 | e(p[3]) << 8 | e(p[4]);
            } else if (p.size() != 1) {
                return fail("a colour not in RGB");
            }
            colour = palette[p[0]];
            continue;
        }
        int count = 1;
        if (c == '!') {
            ++i;
            count = number();
        }
        const char s = out[i++];
        if (s == '$') {
            x = 0;
        } else if (s == '-') {
            x = 0;
            ++band;
        } else if (s >= '?' && s <= '~') {
            // The character less '?' is a column of six pixels, lowest bit on top: 'A' gives 2,
            // the second row. Clear bits leave the pixel alone, so after '$' another colour can be
            // laid over the same band. Columns past the raster width are dropped.
            for (int k = 0; k < count; ++k, ++x) {
                for (int bit = 0; bit < 6; ++bit) {
                    const int y = band * 6 + bit;
                    if (((s - '?') >> bit & 1) && x < img.w && y < img.h)
                        img.px[static_cast<size_t>(y) * static_cast<size_t>(img.w) + static_cast<size_t>(x)] = colour;
                }
            }
        } else {
            return fail(std::string("unexpected byte '") + s + "' in the sixels");
        }
    }
    error.clear();
    return img;
}

inline int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The value of key `key` in the control data "a=T,f=32,s=...".
inline int kitty_key(const std::string& control, const std::string& key) {
    // The comma put before both strings makes only whole keys match, and makes the position found
    // that of the key in control itself. For f in "a=T,f=32" it is 4, and the value starts at 6.
    size_t at = ("," + control).find("," + key + "=");
    if (at == std::string::npos) return -1;
    return std::atoi(control.c_str() + at + key.size() + 1);
}

// The first kitty image in `out` sent with a=T as 24-bit RGB or 32-bit RGBA, compressed
// (o=z) or not; the cells it covers in `cols` x `rows`, its id in `id` (0 without one).
inline Image read_kitty(const std::string& out, int& cols, int& rows, std::string& error, int* id = nullptr) {
    Image img;
    auto fail = [&](const std::string& why) {
        error = why;
        return Image{};
    };
    size_t i = out.find("\x1b_Ga=T");
    if (i == std::string::npos) return fail("no APC G a=T");
    std::string data;
    bool first = true, more = true, compressed = false;
    int format = 0;
    while (more) {
        i = out.find("\x1b_G", i);
        const size_t end = out.find("\x1b\\", i);
        if (i == std::string::npos || end == std::string::npos) return fail("the image is cut off");
        const size_t semi = out.find(';', i);
        const std::string control = out.substr(i + 3, (semi < end ? semi : end) - i - 3);
        if (first) {
            format = kitty_key(control, "f");
            if (format != 24 && format != 32) return fail("neither 24-bit RGB nor 32-bit RGBA: " + control);
            compressed = ("," + control).find(",o=z") != std::string::npos;
            img.w = kitty_key(control, "s");
            img.h = kitty_key(control, "v");
            cols = kitty_key(control, "c");
            rows = kitty_key(control, "r");
            if (id != nullptr) *id = std::max(0, kitty_key(control, "i"));
            first = false;
        }
        more = kitty_key(control, "m") == 1;
        if (semi < end) data.append(out, semi + 1, end - semi - 1);
        i = end + 2;
    }
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : data) {
        if (c == '=') {  // the end of a chunk's last quantum
            bits = 0;
            continue;
        }
        const int v = base64_value(c);
        if (v < 0) return fail("not base64");
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    const size_t per_pixel = format == 24 ? 3 : 4;
    if (img.w <= 0 || img.h <= 0) return fail("no size");
    const size_t size = static_cast<size_t>(img.w) * static_cast<size_t>(img.h) * per_pixel;
    if (compressed) {
        std::vector<uint8_t> raw(size + 1);
        uLongf raw_size = static_cast<uLongf>(raw.size());
        if (uncompress(raw.data(), &raw_size, bytes.data(), static_cast<uLong>(bytes.size())) != Z_OK)
            return fail("not zlib data");
        raw.resize(raw_size);
        bytes = std::move(raw);
    }
    if (bytes.size() != size)
        return fail("the pixels do not fill " + std::to_string(img.w) + " x " + std::to_string(img.h));
    img.px.resize(static_cast<size_t>(img.w) * static_cast<size_t>(img.h));
    for (size_t p = 0; p < img.px.size(); ++p)
        img.px[p] = uint32_t(bytes[per_pixel * p]) << 16 | uint32_t(bytes[per_pixel * p + 1]) << 8 |
                    bytes[per_pixel * p + 2];
    error.clear();
    return img;
}

// The ids of the kitty images `out` shows again (a=p), in turn.
inline std::vector<int> kitty_placed(const std::string& out) {
    std::vector<int> ids;
    for (size_t i = out.find("\x1b_Ga=p"); i != std::string::npos; i = out.find("\x1b_Ga=p", i + 1)) {
        const size_t end = out.find("\x1b\\", i);
        if (end == std::string::npos) break;
        ids.push_back(kitty_key(out.substr(i + 3, end - i - 3), "i"));
    }
    return ids;
}

}  // namespace terminal_images
