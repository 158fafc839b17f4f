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

// The colour indices a raster's given pixels take. Sixteen pixels at a time: sixteen given
// pixels that repeat the sixteen before add nothing, which passes over a plain area quickly.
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

}  // namespace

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
    put(r, r.json ? writer::json_opening(file.file_name, file.file_length)
                  : writer::text_heading(file.file_name, file.file_length));
}

void stats_take_block(StatsRun& r, const gif::BlockRecord& block) { stats_block(r.state, block); }

void stats_take_image(StatsRun& r, const ImageData& image) {
    const writer::FrameStats f = stats_image(r.state, image.block, image_facts(image));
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
