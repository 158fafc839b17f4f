// The JSON object of --stats=json: one per file and line, "format": 1, the same values as
// the text.
#include <cmath>
#include <nlohmann/json.hpp>

#include "text/text.h"
#include "write/stats.h"

namespace writer {

namespace {

using json = nlohmann::ordered_json;

// A share or a rate to 6 decimals: enough to tell parts apart, short to read.
json rounded(std::optional<double> v) {
    // A value that was not worked out becomes null, so a script can tell it from a real 0.
    if (!v) return nullptr;
    // Scaling before the rounding and dividing after keeps six decimals: 3 of 7 gives 0.428571.
    return std::round(*v * 1e6) / 1e6;
}

// A braced list whose items are all pairs starting with a string becomes a JSON object, and
// ordered_json keeps the keys in the order given here.
json rectangle(const Rectangle& r) {
    return {{"left", r.left}, {"top", r.top}, {"width", r.width}, {"height", r.height}};
}

json lzw(const LzwFigures& z) {
    // Made an array from the start, so an image whose codes never grew past the initial width
    // gives [] and not null.
    json widths = json::array();
    for (const WidthReached& w : z.widths) widths.push_back({{"bits", w.bits}, {"offset", w.offset}});
    return {{"codes", z.codes},
            {"clear_codes", z.clear_codes},
            {"initial_width", z.initial_width},
            {"widest", z.widest},
            {"width_growths", z.width_growths},
            {"widths_reached", widths},
            {"full_table_events", z.full_table_events},
            {"codes_after_full_table", z.codes_after_full_table},
            {"longest_string", z.longest_string},
            {"end_code", z.end_code}};
}

// Every key is present in each frame object, with null where a value is missing, whereas
// text_frame leaves the line or phrase out. The json(nullptr) gives both branches of a conditional
// the same type.
json frame(const FrameStats& f) {
    return {{"frame", f.frame},
            {"offset", f.offset},
            {"rectangle", rectangle(f.rectangle)},
            {"data_bytes", f.data_bytes},
            {"bits_per_pixel", rounded(f.bits_per_pixel)},
            {"ratio_to_raw", rounded(f.ratio_to_raw)},
            {"lzw", f.lzw ? lzw(*f.lzw) : json(nullptr)},
            {"color_table", to_string(f.table)},
            {"table_entries", f.table_entries},
            {"entries_used", f.entries_used ? json(*f.entries_used) : json(nullptr)},
            {"changed", f.changed ? rectangle(*f.changed) : json(nullptr)},
            {"identical", f.identical ? json(*f.identical) : json(nullptr)}};
}

json budget(const Budget& b) {
    json parts = json::array();
    // A file of length 0 divides by 1 instead, so no share comes from a division by zero.
    const double length = b.file_length > 0 ? static_cast<double>(b.file_length) : 1.0;
    for (int i = 0; i < kParts; ++i) {
        const auto p = static_cast<Part>(i);
        const PartFigures& f = part(b, p);
        // Parts with nothing in them are listed too, in the order of the enum. The share is a
        // fraction, not a percentage: 50 bytes of 400 give 0.125.
        parts.push_back({{"part", part_key(p)},
                         {"count", f.count},
                         {"bytes", f.bytes},
                         {"share", rounded(static_cast<double>(f.bytes) / length)}});
    }
    return parts;
}

json saving(const Saving& s) {
    json j = {{"kind", saving_key(s.kind)}, {"count", s.count}, {"bytes", s.bytes}, {"option", s.option}};
    // Frames count from 1 here, so 0 means that no frame is concerned and the key is left out.
    if (s.first_frame > 0) j["first_frame"] = s.first_frame;
    return j;
}

}  // namespace

const char* saving_key(SavingKind k) {
    switch (k) {
    case SavingKind::FramesLargerThanChanges: return "frames_larger_than_changes";
    case SavingKind::IdenticalFrames: return "identical_frames";
    case SavingKind::LocalTablesEqualGlobal: return "local_tables_equal_to_global";
    case SavingKind::TablesLargerThanUsed: return "tables_larger_than_used";
    case SavingKind::Comments: return "comments";
    case SavingKind::Metadata: return "metadata";
    case SavingKind::AfterTrailer: return "after_trailer";
    case SavingKind::AfterEndCode: return "after_end_code";
    }
    // Reached only by a value that is none of the enumerators.
    return "comments";
}

// Built by hand because the array and the object stay open until json_closing ends them. No quotes
// are put around the name here, so json_string has to supply them.
std::string json_opening(std::string_view file_name, uint64_t file_length) {
    return "{\"format\":1,\"file\":" + text::json_string(file_name) + ",\"file_length\":" +
           std::to_string(file_length) + ",\"frames\":[";
}

std::string json_frame(const FrameStats& f) { return frame(f).dump(); }

std::string json_closing(const FileSummary& s) {
    json savings = json::array();
    for (const Saving& v : s.savings) savings.push_back(saving(v));
    const json rest = {{"budget", budget(s.budget)}, {"budget_total", budget_total(s.budget)}, {"savings", savings}};
    // The library writes a complete object of its own, {"budget":...}, whose outer braces do not
    // belong in the middle of the file's object.
    std::string text = rest.dump();
    text[0] = ',';  // the members join the object the opening began
    // The closing brace goes because the fault still follows; the last brace is added in the
    // return.
    text.pop_back();
    const std::string fault = s.fault ? "{\"message\":" + text::json_string(*s.fault) + ",\"offset\":" +
                                            std::to_string(s.fault_offset) + "}"
                                      : "null";
    return "]" + text + ",\"fault\":" + fault + "}";
}

// The length comes from the summary's budget, and the frames from the vector alone: s.frames is
// not consulted.
std::string json_stats(const FileSummary& s, const std::vector<FrameStats>& frames) {
    std::string text = json_opening(s.file_name, s.budget.file_length);
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i > 0) text += ',';
        text += json_frame(frames[i]);
    }
    return text + json_closing(s);
}

}  // namespace writer
