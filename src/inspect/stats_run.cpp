// The --stats run on the inspection walk: what the walk hands on, taken by the analysis,
// and the output written as it comes, so that no frame is held.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "inspect/inspect.h"
#include "inspect/stats.h"

namespace inspect {

namespace {

void put(StatsRun& r, const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), r.out) != text.size()) r.failed = true;
}

writer::LzwFigures lzw_figures(const decode::LzwFigures& z) {
    writer::LzwFigures f;
    f.codes = z.codes;
    f.clear_codes = z.clear_codes;
    f.initial_width = z.initial_code_size;
    f.widest = z.widest_code_size;
    f.width_growths = z.width_growths;
    for (int bits = z.initial_code_size + 1; bits < static_cast<int>(z.width_reached_at.size()); ++bits) {
        const uint64_t at = z.width_reached_at[static_cast<size_t>(bits)];
        if (bits >= 1 && at != 0) f.widths.push_back({bits, at});
    }
    f.full_table_events = z.full_table_events;
    f.codes_after_full_table = z.codes_after_full_table;
    f.longest_string = z.longest_string;
    f.end_code = z.end_code;
    return f;
}

// The canvas area a frame may change: the previous frame's disposal (2 or 3 restores its
// rectangle) and the frame's own rectangle, inside the canvas.
Area changeable_area(const Canvas& c, const gif::ImageFields& image) {
    Area a = frame_area(c.width, c.height, image);
    if (c.pending_disposal >= 2 && c.pending.pixels() > 0) {
        if (a.pixels() == 0) {
            a = c.pending;
        } else {
            a.left = std::min(a.left, c.pending.left);
            a.top = std::min(a.top, c.pending.top);
            a.right = std::max(a.right, c.pending.right);
            a.bottom = std::max(a.bottom, c.pending.bottom);
        }
    }
    a.left = std::max<int64_t>(a.left, 0);
    a.top = std::max<int64_t>(a.top, 0);
    a.right = std::min<int64_t>(a.right, int64_t{c.width} - 1);
    a.bottom = std::min<int64_t>(a.bottom, int64_t{c.height} - 1);
    return a;
}

// One row of `a` in the canvas's RGBA picture, and its length in bytes.
const uint8_t* area_row(const Canvas& c, const Area& a, int64_t y) {
    return c.rgba.data() + 4 * (static_cast<size_t>(y) * static_cast<size_t>(c.width) + static_cast<size_t>(a.left));
}
size_t area_row_bytes(const Area& a) { return 4 * static_cast<size_t>(a.right - a.left + 1); }

void save_area(const Canvas& c, const Area& a, std::vector<uint8_t>& to) {
    to.clear();
    if (a.pixels() == 0) return;
    for (int64_t y = a.top; y <= a.bottom; ++y) to.insert(to.end(), area_row(c, a, y), area_row(c, a, y) + area_row_bytes(a));
}

// The pixels of `a` that differ from `before` (save_area's copy): their bounding
// rectangle, none when none do.
std::optional<writer::Rectangle> changed_area(const Canvas& c, const Area& a, const std::vector<uint8_t>& before) {
    if (a.pixels() == 0) return std::nullopt;
    const size_t n = area_row_bytes(a);
    int64_t left = a.right + 1, right = a.left - 1, top = -1, bottom = -1;
    for (int64_t y = a.top; y <= a.bottom; ++y) {
        const uint8_t* now = area_row(c, a, y);
        const uint8_t* was = before.data() + static_cast<size_t>(y - a.top) * n;
        if (std::memcmp(now, was, n) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
        // Only a difference left of the rectangle found so far, or right of it, widens it:
        // the row is looked at from each end as far as the rectangle.
        const auto same = [&](int64_t x) { return std::memcmp(now + 4 * (x - a.left), was + 4 * (x - a.left), 4) == 0; };
        int64_t x = a.left;
        while (x < left && same(x)) ++x;
        if (x < left) left = x;
        x = a.right;
        while (x > right && same(x)) --x;
        if (x > right) right = x;
    }
    if (top < 0) return std::nullopt;
    return writer::Rectangle{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left + 1),
                             static_cast<int32_t>(bottom - top + 1)};
}

// The colours a frame draws on the browser's canvas, from its table (the local one, else
// the global one), as the compositor draws them.
FrameColours frame_colours(const Canvas& c, const FrameControl& control, const gif::ImageFields& image) {
    const std::vector<uint8_t>* table = image.local_table ? &image.local_table->rgb
                                        : c.global_present ? &c.global_rgb
                                                           : nullptr;
    FrameColours f;
    f.entries = table != nullptr ? static_cast<int>(std::min<size_t>(table->size() / 3, 256)) : 0;
    if (control.present && control.transparent) f.transparent = control.transparent_index;
    for (size_t i = 0; i < f.draws.size(); ++i) {
        const bool transparent = control.present && control.transparent && i == control.transparent_index;
        const bool in_table = table != nullptr && i * 3 + 2 < table->size();
        f.draws[i] = !transparent && in_table;
        if (in_table) {
            const uint8_t rgba[4] = {(*table)[3 * i], (*table)[3 * i + 1], (*table)[3 * i + 2], 255};
            std::memcpy(&f.colour[i], rgba, 4);
        }
    }
    return f;
}

// The columns of one row that a frame's row changed (first > last: none).
struct RowChange {
    int64_t first = INT64_MAX, last = -1;
};

// One pixel drawn: its colour when it draws, and whether that changed the canvas.
inline void draw_pixel(const FrameColours& f, uint8_t index, uint8_t given, uint8_t* to, int64_t x, RowChange& ch) {
    if (given != decode::kGiven || !f.draws[index]) return;
    uint32_t was;
    std::memcpy(&was, to, 4);
    if (was == f.colour[index]) return;
    std::memcpy(to, &f.colour[index], 4);
    ch.first = std::min(ch.first, x);
    ch.last = x;
}

// n pixels of a frame's raster drawn on a canvas row, compared as they are drawn, sixteen at
// a time: which of them draw (given, not the transparent index, within the table), their
// colours from the table, kept where they draw and the canvas's elsewhere, the sixteen
// compared with the canvas at once. The pixels after the last sixteen one by one. With the
// frame before's indices and marks at the same place (`was_indices`, `was_given`: it was
// drawn last, in the same colours), sixteen that repeat it draw what the canvas holds:
// passed over.
RowChange draw_row(const FrameColours& f, const uint8_t* indices, const uint8_t* given, uint8_t* row, size_t n,
                   const uint8_t* was_indices, const uint8_t* was_given) {
    RowChange ch;
    size_t x = 0;
#if defined(__SSE2__)
    const __m128i all_given = _mm_set1_epi8(static_cast<char>(decode::kGiven));
    const __m128i transparent = _mm_set1_epi8(static_cast<char>(f.transparent));
    const __m128i last_entry = _mm_set1_epi8(static_cast<char>(f.entries - 1));
    const bool any_transparent = f.transparent >= 0;
    const bool short_table = f.entries < 256;
    for (; x + 16 <= n && f.entries > 0; x += 16) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(given + x));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + x));
        if (was_indices != nullptr) {
            const __m128i wv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(was_indices + x));
            const __m128i wg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(was_given + x));
            if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v, wv), _mm_cmpeq_epi8(g, wg))) == 0xFFFF) continue;
        }
        __m128i draws = _mm_cmpeq_epi8(g, all_given);
        if (any_transparent) draws = _mm_andnot_si128(_mm_cmpeq_epi8(v, transparent), draws);
        if (short_table) draws = _mm_and_si128(draws, _mm_cmpeq_epi8(_mm_max_epu8(v, last_entry), last_entry));
        const int drawing = _mm_movemask_epi8(draws);
        if (drawing == 0) continue;
        // Their colours: one for sixteen of one index (a run), else each from the table.
        alignas(16) std::array<uint32_t, 16> colours;
        const bool run = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(indices[x])))) == 0xFFFF;
        if (run) {
            colours.fill(f.colour[indices[x]]);
        } else {
#pragma GCC unroll 16
            for (size_t k = 0; k < 16; ++k) colours[k] = f.colour[indices[x + k]];
        }
        // Each pixel's byte of `draws` widened to its four bytes (all of them when all draw).
        const __m128i low = _mm_unpacklo_epi8(draws, draws), high = _mm_unpackhi_epi8(draws, draws);
        const __m128i wide[4] = {_mm_unpacklo_epi16(low, low), _mm_unpackhi_epi16(low, low),
                                             _mm_unpacklo_epi16(high, high), _mm_unpackhi_epi16(high, high)};
        const bool all_draw = drawing == 0xFFFF;
        int differ = 0;
        for (size_t q = 0; q < 4; ++q) {
            __m128i* at = reinterpret_cast<__m128i*>(row + 4 * x + 16 * q);
            const __m128i was = _mm_loadu_si128(at);
            const __m128i colour = _mm_load_si128(reinterpret_cast<const __m128i*>(colours.data() + 4 * q));
            const __m128i now =
                all_draw ? colour : _mm_or_si128(_mm_and_si128(wide[q], colour), _mm_andnot_si128(wide[q], was));
            const __m128i same = _mm_cmpeq_epi32(now, was);
            differ |= (~_mm_movemask_ps(_mm_castsi128_ps(same)) & 0xF) << (4 * q);
            _mm_storeu_si128(at, now);
        }
        if (differ == 0) continue;
        ch.first = std::min(ch.first, static_cast<int64_t>(x) + __builtin_ctz(static_cast<unsigned>(differ)));
        ch.last = static_cast<int64_t>(x) + 31 - __builtin_clz(static_cast<unsigned>(differ));
    }
#endif
    for (; x < n; ++x) draw_pixel(f, indices[x], given[x], row + 4 * x, static_cast<int64_t>(x), ch);
    return ch;
}

// The frame (its raster; `before`, that of the image before, null when there is none)
// drawn on the canvas and compared as it is drawn, when the frame before leaves no disposal
// to do (as draw_frame then draws it): its changed rectangle, none when it changed nothing.
// A row of the same indices and marks as the frame before's at the same place, whose
// colours were the same, draws what the canvas holds: passed over.
std::optional<writer::Rectangle> draw_and_compare(StatsRun& r, const FrameControl& control, const gif::ImageFields& im,
                                                  const decode::Raster& raster, const decode::Raster* before) {
    Canvas& c = r.canvas;
    const FrameColours colours = frame_colours(c, control, im);
    const bool repeats = r.drawn_whole && before != nullptr && colours == r.colours && before->width == raster.width &&
                         before->height == raster.height && r.drawn_image.left == im.left &&
                         r.drawn_image.top == im.top;
    const bool all_given = raster.all_given && before != nullptr && before->all_given;
    c.pending = frame_area(c.width, c.height, im);
    c.pending_disposal = played_disposal(Policy::Browser, control);
    if (c.pending_disposal == 3) c.before = c.rgba;
    const Area& a = c.pending;
    int64_t left = INT64_MAX, right = -1, top = -1, bottom = -1;
    for (int64_t y = a.top; y <= a.bottom && a.left <= a.right; ++y) {
        const size_t from = static_cast<size_t>(y - im.top) * static_cast<size_t>(raster.width) +
                            static_cast<size_t>(a.left - im.left);
        const auto n = static_cast<size_t>(a.right - a.left + 1);
        if (repeats && std::memcmp(raster.indices.data() + from, before->indices.data() + from, n) == 0 &&
            (all_given || std::memcmp(raster.given.data() + from, before->given.data() + from, n) == 0))
            continue;
        const RowChange ch = draw_row(colours, raster.indices.data() + from, raster.given.data() + from,
                                      c.rgba.data() + 4 * (static_cast<size_t>(y) * static_cast<size_t>(c.width) +
                                                           static_cast<size_t>(a.left)),
                                      n, repeats ? before->indices.data() + from : nullptr,
                                      repeats ? before->given.data() + from : nullptr);
        if (ch.last < 0) continue;
        if (top < 0) top = y;
        bottom = y;
        left = std::min(left, a.left + ch.first);
        right = std::max(right, a.left + ch.last);
    }
    r.colours = colours;
    r.drawn_image = im;
    r.drawn_whole = true;
    if (top < 0) return std::nullopt;
    return writer::Rectangle{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left + 1),
                             static_cast<int32_t>(bottom - top + 1)};
}

// A frame was drawn by the compositor (from `raster`; null: nothing drawn): what the next
// frame's rows that repeat it need.
void drawn(StatsRun& r, const FrameControl& control, const gif::ImageFields& image, const decode::Raster* raster) {
    r.drawn_whole = raster != nullptr && !r.plain;
    if (!r.drawn_whole) return;
    r.colours = frame_colours(r.canvas, control, image);
    r.drawn_image = image;
}

// The frame drawn on the browser's canvas; from the second frame on, what it changed from
// the frame before, while the canvas holds every frame.
void compose(StatsRun& r, const ImageData& image, ImageFacts& facts) {
    const FrameControl control = r.control;
    r.control = FrameControl{};  // the extension applies to this image only
    if (r.frames_written == 0) {
        r.first_image = image.block.image;
        r.first_control = control;
        return;
    }
    Canvas& c = r.canvas;
    if (r.frames_written == 1) {
        // The first frame, on a canvas just made: no disposal to do.
        start_canvas(c, Policy::Browser, r.header, r.max_pixels);
        if (c.on && !r.plain && image.previous_raster != nullptr) {
            draw_and_compare(r, r.first_control, r.first_image, *image.previous_raster, nullptr);
        } else {
            draw_frame(c, r.first_control, r.first_image, image.previous_raster);
            drawn(r, r.first_control, r.first_image, image.previous_raster);
        }
        if (image.previous_raster == nullptr) r.canvas_whole = false;
    }
    if (!c.on) return;
    const bool compared = r.frames_written > 0 && r.canvas_whole && image.raster != nullptr;
    const bool disposes = c.pending_disposal >= 2 && c.pending.pixels() > 0;
    if (compared && !r.plain && !disposes) {
        facts.changed = draw_and_compare(r, control, image.block.image, *image.raster, image.previous_raster);
        facts.identical = !facts.changed;
        return;
    }
    const Area a = changeable_area(c, image.block.image);
    if (compared) save_area(c, a, r.area_before);
    draw_frame(c, control, image.block.image, image.raster);
    drawn(r, control, image.block.image, image.raster);
    if (image.raster == nullptr) r.canvas_whole = false;
    if (!compared) return;
    facts.changed = changed_area(c, a, r.area_before);
    facts.identical = !facts.changed;
}

}  // namespace

// Sixteen pixels at a time: sixteen given pixels that repeat the sixteen before add
// nothing, which passes over a plain area quickly. The rules: `before` holds the last
// sixteen indices whose entries were set (valid once have_before); a block with a pixel
// not given goes pixel by pixel; the pixels after the last whole block one by one.
std::bitset<256> indices_used(const decode::Raster& raster) {
    std::array<bool, 256> seen{};
    const uint8_t* indices = raster.indices.data();
    const uint8_t* given = raster.given.data();
    const size_t n = raster.indices.size();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i all_given = _mm_set1_epi8(static_cast<char>(decode::kGiven));
    __m128i before = _mm_set1_epi8(0);
    bool have_before = false;
    for (; i + 16 <= n; i += 16) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(given + i));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(g, all_given)) != 0xFFFF) {
            for (size_t k = i; k < i + 16; ++k) {
                if (given[k] == decode::kGiven) seen[indices[k]] = true;
            }
            continue;
        }
        if (have_before && _mm_movemask_epi8(_mm_cmpeq_epi8(v, before)) == 0xFFFF) continue;
        const uint8_t* at = indices + i;
#pragma GCC unroll 16
        for (size_t k = 0; k < 16; ++k) seen[at[k]] = true;
        before = v;
        have_before = true;
    }
#endif
    for (; i < n; ++i) {
        if (given[i] == decode::kGiven) seen[indices[i]] = true;
    }
    std::bitset<256> used;
    for (size_t k = 0; k < seen.size(); ++k) used[k] = seen[k];
    return used;
}

std::optional<std::bitset<256>> indices_from_figures(const decode::LzwFigures& z, uint64_t pixels) {
    if (z.chained_strings > 0 || z.pixels > pixels) return std::nullopt;
    // Sixty-four indices to a word.
    std::bitset<256> used;
    for (size_t word = 4; word-- > 0;) {
        uint64_t bits = 0;
        for (size_t i = 64; i-- > 0;) bits = bits << 1 | uint64_t{z.first_pixels[64 * word + i] != 0};
        used = used << 64 | std::bitset<256>(bits);
    }
    return used;
}

ImageFacts image_facts(const ImageData& image, bool plain) {
    ImageFacts facts;
    if (image.lzw != nullptr) {
        const decode::LzwFigures& z = *image.lzw;
        facts.data_read = true;
        facts.size_bytes = z.size_bytes;
        facts.data_bytes = z.data_bytes;
        facts.after_end_code = z.bytes_after_end_code;
        facts.lzw = lzw_figures(z);
    }
    if ((image.raster != nullptr || image.raster_left_out) && image.lzw != nullptr && !plain) {
        const gif::ImageFields& im = image.block.image;
        facts.used = indices_from_figures(*image.lzw, uint64_t{im.width} * im.height);
    }
    if (!facts.used && image.raster != nullptr) facts.used = indices_used(*image.raster);
    return facts;
}

void stats_start_file(StatsRun& r, const gif::FileRecord& file) {
    start_stats(r.state, file);
    r.frames_written = 0;
    r.header = file.header;
    r.canvas = Canvas{};
    r.control = FrameControl{};
    r.canvas_whole = true;
    r.drawn_whole = false;
    put(r, r.json ? writer::json_opening(file.file_name, file.file_length)
                  : writer::text_heading(file.file_name, file.file_length));
}

void stats_take_block(StatsRun& r, const gif::BlockRecord& block) {
    if (block.kind == gif::BlockKind::GraphicControl) r.control = frame_control(block.graphic_control);
    stats_block(r.state, block);
}

void stats_take_image(StatsRun& r, const ImageData& image) {
    ImageFacts facts = image_facts(image, r.plain);
    compose(r, image, facts);
    const writer::FrameStats f = stats_image(r.state, image.block, facts);
    if (r.json) {
        put(r, (r.frames_written > 0 ? "," : "") + writer::json_frame(f));
    } else {
        put(r, writer::text_frame(f));
    }
    ++r.frames_written;
}

int stats_end_file(StatsRun& r, const gif::FileRecord& file) {
    const writer::FileSummary s = end_stats(r.state, file);
    put(r, r.json ? writer::json_closing(s) + "\n" : writer::text_summary(s));
    if (r.failed) return -1;
    return file.fault ? 1 : 0;
}

}  // namespace inspect
