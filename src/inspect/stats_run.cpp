// The --stats run on the inspection walk: what the walk hands on, taken by the analysis,
// and the output written as it comes, so that no frame is held.
#include <algorithm>
#include <array>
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
        start_canvas(c, Policy::Browser, r.header, r.max_pixels);
        draw_frame(c, r.first_control, r.first_image, image.previous_raster);
        if (image.previous_raster == nullptr) r.canvas_whole = false;
    }
    if (!c.on) return;
    const bool compared = r.frames_written > 0 && r.canvas_whole && image.raster != nullptr;
    const Area a = changeable_area(c, image.block.image);
    if (compared) save_area(c, a, r.area_before);
    draw_frame(c, control, image.block.image, image.raster);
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

ImageFacts image_facts(const ImageData& image) {
    ImageFacts facts;
    if (image.lzw != nullptr) {
        const decode::LzwFigures& z = *image.lzw;
        facts.data_read = true;
        facts.size_bytes = z.size_bytes;
        facts.data_bytes = z.data_bytes;
        facts.after_end_code = z.bytes_after_end_code;
        facts.lzw = lzw_figures(z);
    }
    if (image.raster != nullptr) facts.used = indices_used(*image.raster);
    return facts;
}

void stats_start_file(StatsRun& r, const gif::FileRecord& file) {
    start_stats(r.state, file);
    r.frames_written = 0;
    r.header = file.header;
    r.canvas = Canvas{};
    r.control = FrameControl{};
    r.canvas_whole = true;
    put(r, r.json ? writer::json_opening(file.file_name, file.file_length)
                  : writer::text_heading(file.file_name, file.file_length));
}

void stats_take_block(StatsRun& r, const gif::BlockRecord& block) {
    if (block.kind == gif::BlockKind::GraphicControl) r.control = frame_control(block.graphic_control);
    stats_block(r.state, block);
}

void stats_take_image(StatsRun& r, const ImageData& image) {
    ImageFacts facts = image_facts(image);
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
