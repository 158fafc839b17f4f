// The compositor: the previous frame's disposal, the frame's palette and its raster drawn
// onto the canvas, under the rules of this program or of the browsers.
#include "inspect/compose.h"

#include <algorithm>
#include <cstring>

#include "platform/adapter.h"

namespace inspect {

namespace {

constexpr int kGlobal = 1, kLocal = 2;  // as text::PaletteSource

size_t at(const Canvas& c, int64_t x, int64_t y) {
    return static_cast<size_t>(y) * static_cast<size_t>(c.width) + static_cast<size_t>(x);
}

// The previous frame's disposal: here 2 and 3 fill with the background colour; in a
// browser 2 clears to transparency and 3 brings back the picture before that frame.
uint64_t dispose(Canvas& c) {
    const Area& a = c.pending;
    if (c.pending_disposal < 2 || a.pixels() == 0) return 0;
    for (int64_t y = a.top; y <= a.bottom; ++y) {
        const size_t row = at(c, a.left, y);
        const auto n = static_cast<size_t>(a.right - a.left + 1);
        if (c.policy == Policy::Palimar) {
            std::memset(c.screen.data() + row, c.background, n);
        } else if (c.pending_disposal == 2) {
            std::memset(c.rgba.data() + 4 * row, 0, 4 * n);
        } else {
            std::memcpy(c.rgba.data() + 4 * row, c.before.data() + 4 * row, 4 * n);
        }
    }
    return a.pixels();
}

// The viewer's palette for an image: its local table, the global one, or what the image
// before left; loaded into the DAC when the image needs another one.
void choose_palette(Canvas& c, const gif::ImageFields& image) {
    bool force = false;
    int wanted = c.wanted;
    if (image.local_table) {
        c.palette_entries = 1 << image.bits_per_pixel;
        std::fill(c.current_palette.begin(), c.current_palette.begin() + 3 * c.palette_entries, uint8_t{0});
        const std::vector<uint8_t>& rgb = image.local_table->rgb;
        for (size_t i = 0; i < rgb.size() && i < c.current_palette.size(); ++i)
            c.current_palette[i] = static_cast<uint8_t>(rgb[i] >> 2);
        force = true;
        wanted = kLocal;
    } else if (c.global_present) {
        c.palette_entries = 1 << c.global_bits;
        c.current_palette = c.global_palette;
        wanted = kGlobal;
    }
    c.wanted = wanted;
    if (!force && c.loaded == wanted) return;
    const int n = std::clamp(c.palette_entries, 0, 256);
    std::copy_n(c.current_palette.begin(), 3 * n, c.dac.begin());
    c.loaded = wanted;
}

// The frame's colour table as a browser takes it: the local one, else the global one.
const std::vector<uint8_t>* browser_table(const Canvas& c, const gif::ImageFields& image) {
    if (image.local_table) return &image.local_table->rgb;
    if (c.global_present) return &c.global_rgb;
    return nullptr;
}

// The raster's pixel at (x, y) is drawn: a colour index that is not the transparent one.
bool drawn(const decode::Raster& r, const FrameControl& control, size_t i) {
    if (r.given[i] != decode::kGiven) return false;
    return !(control.present && control.transparent && r.indices[i] == control.transparent_index);
}

// The frame's raster drawn into its area, row by row: the screen's indices here; in a
// browser each drawn index's colour from the frame's table (an index beyond the table
// draws nothing), looked up in a table of the 256 made once for the frame. Returns the
// pixels drawn.
uint64_t draw_raster(Canvas& c, const FrameControl& control, const gif::ImageFields& image,
                     const decode::Raster& raster, const std::vector<uint8_t>* table) {
    std::array<uint32_t, 256> colour{};
    std::array<bool, 256> draws{};
    for (size_t i = 0; i < draws.size(); ++i) {
        const bool transparent = control.present && control.transparent && i == control.transparent_index;
        const bool in_table = c.policy == Policy::Palimar || (table != nullptr && i * 3 + 2 < table->size());
        draws[i] = !transparent && in_table;
        if (c.policy == Policy::Browser && in_table) {
            const uint8_t rgba[4] = {(*table)[3 * i], (*table)[3 * i + 1], (*table)[3 * i + 2], 255};
            std::memcpy(&colour[i], rgba, 4);
        }
    }
    const Area& a = c.pending;
    uint64_t drawn_pixels = 0;
    for (int64_t y = a.top; y <= a.bottom && a.left <= a.right; ++y) {
        const size_t from = static_cast<size_t>(y - image.top) * static_cast<size_t>(raster.width) +
                            static_cast<size_t>(a.left - image.left);
        const uint8_t* indices = raster.indices.data() + from;
        const uint8_t* given = raster.given.data() + from;
        const auto n = static_cast<size_t>(a.right - a.left + 1);
        const size_t to = at(c, a.left, y);
        if (c.policy == Policy::Palimar) {
            uint8_t* row = c.screen.data() + to;
            for (size_t x = 0; x < n; ++x) {
                if (given[x] != decode::kGiven || !draws[indices[x]]) continue;
                row[x] = indices[x];
                ++drawn_pixels;
            }
        } else {
            uint8_t* row = c.rgba.data() + 4 * to;
            for (size_t x = 0; x < n; ++x) {
                if (given[x] != decode::kGiven || !draws[indices[x]]) continue;
                std::memcpy(row + 4 * x, &colour[indices[x]], 4);
                ++drawn_pixels;
            }
        }
    }
    return drawn_pixels;
}

}  // namespace

const char* to_string(Policy p) { return p == Policy::Palimar ? "palimar" : "browser"; }

FrameControl frame_control(const gif::GraphicControlFields& g) {
    return {true, g.disposal, g.user_input, g.transparent, g.transparent_index, g.delay};
}

uint64_t played_delay(Policy p, const FrameControl& c) {
    if (p == Policy::Palimar) {
        if (!c.present) return 0;
        return c.user_input && c.delay == 0 ? 500 : c.delay;
    }
    const uint16_t d = c.present ? c.delay : 0;
    return d < 2 ? 10 : d;
}

int played_disposal(Policy, const FrameControl& c) { return c.present && c.disposal <= 3 ? c.disposal : 0; }

uint64_t played_plays(Policy p, bool loop, uint16_t loop_count, bool frames_after_loop) {
    if (!loop || (p == Policy::Palimar && !frames_after_loop)) return 1;
    return loop_count == 0 ? 0 : uint64_t{loop_count} + 1;
}

uint64_t Area::pixels() const {
    if (right < left || bottom < top) return 0;
    return static_cast<uint64_t>(right - left + 1) * static_cast<uint64_t>(bottom - top + 1);
}

void start_canvas(Canvas& c, Policy p, const gif::HeaderRecord& h, uint64_t max_pixels) {
    c = Canvas{};
    c.policy = p;
    c.width = h.width;
    c.height = h.height;
    const uint64_t pixels = uint64_t{h.width} * h.height;
    c.on = pixels > 0 && pixels <= max_pixels;
    c.background = h.background;
    c.global_present = h.global_table;
    c.global_bits = h.bits_per_pixel;
    if (h.global_table_record) {
        c.global_rgb = h.global_table_record->rgb;
        for (size_t i = 0; i < c.global_rgb.size() && i < c.global_palette.size(); ++i)
            c.global_palette[i] = static_cast<uint8_t>(c.global_rgb[i] >> 2);
    }
    c.dac = platform::default_dac();
    if (!c.on) return;
    if (p == Policy::Palimar) {
        c.screen.assign(pixels, c.background);
    } else {
        c.rgba.assign(4 * pixels, 0);
    }
}

Area frame_area(int64_t width, int64_t height, const gif::ImageFields& image) {
    Area a;
    a.left = image.left;
    a.top = image.top;
    a.right = std::min<int64_t>(int64_t{image.left} + image.width, width) - 1;
    a.bottom = std::min<int64_t>(int64_t{image.top} + image.height, height) - 1;
    return a;
}

FrameStats draw_frame(Canvas& c, const FrameControl& control, const gif::ImageFields& image,
                      const decode::Raster* raster) {
    FrameStats s;
    if (!c.on) return s;
    s.restored = dispose(c);
    c.pending = frame_area(c.width, c.height, image);
    c.pending_disposal = played_disposal(c.policy, control);
    if (c.policy == Policy::Browser && c.pending_disposal == 3) c.before = c.rgba;
    const std::array<uint8_t, 768> dac_before = c.dac;
    if (c.policy == Policy::Palimar) choose_palette(c, image);
    const std::vector<uint8_t>* table = browser_table(c, image);
    const Area& a = c.pending;
    if (raster != nullptr) s.drawn = draw_raster(c, control, image, *raster, table);
    if (c.policy == Policy::Palimar && c.dac != dac_before) {
        // The frames before keep their indices: those whose colour the new palette changes.
        for (int64_t y = 0; y < c.height; ++y) {
            for (int64_t x = 0; x < c.width; ++x) {
                const bool inside = raster != nullptr && x >= a.left && x <= a.right && y >= a.top && y <= a.bottom;
                if (inside && drawn(*raster, control,
                                    static_cast<size_t>(y - image.top) * static_cast<size_t>(raster->width) +
                                        static_cast<size_t>(x - image.left)))
                    continue;
                const size_t k = 3 * size_t{c.screen[at(c, x, y)]};
                if (std::memcmp(&c.dac[k], &dac_before[k], 3) != 0) ++s.recoloured;
            }
        }
    }
    return s;
}

const uint8_t* canvas_rgba(const Canvas& c, std::vector<uint8_t>& out) {
    if (c.policy == Policy::Browser) return c.rgba.data();
    out.resize(4 * c.screen.size());
    for (size_t i = 0; i < c.screen.size(); ++i) {
        const uint8_t* v = &c.dac[3 * size_t{c.screen[i]}];
        out[4 * i] = platform::dac_level(v[0]);
        out[4 * i + 1] = platform::dac_level(v[1]);
        out[4 * i + 2] = platform::dac_level(v[2]);
        out[4 * i + 3] = 255;
    }
    return out.data();
}

}  // namespace inspect
