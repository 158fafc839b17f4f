// The text of --stats: each frame's lines, then the byte budget and what could be saved.
#include <cinttypes>
#include <cstdio>

#include "text/text.h"
#include "write/stats.h"

namespace writer {

namespace {

// Both names of a part sit in one row, so the JSON key and the text label cannot drift apart.
struct PartNames {
    const char* key;
    const char* label;
};

// Rows are found by the enum's value, so they must stay in the order of Part. A new part needs its
// row at the same place: one row too many does not compile, but one too few leaves null pointers
// in the last row.
constexpr std::array<PartNames, kParts> kPartNames{{
    {"header", "header and screen descriptor"},
    {"global_color_table", "global color table"},
    {"local_color_tables", "local color tables"},
    {"graphic_controls", "graphic control extensions"},
    {"netscape", "NETSCAPE application extensions"},
    {"xmp", "XMP application extensions"},
    {"icc", "ICC profile application extensions"},
    {"other_applications", "other application extensions"},
    {"comments", "comment extensions"},
    {"plain_text", "plain text extensions"},
    {"other_extensions", "other extensions"},
    {"image_descriptors", "image descriptors"},
    {"code_size_bytes", "image data: code size bytes"},
    {"lzw_codes", "image data: LZW codes"},
    {"sub_block_sizes", "image data: sub-block size bytes"},
    {"after_end_code", "image data: after the end code"},
    {"trailer", "trailer"},
    {"after_trailer", "after the trailer"},
    {"not_walked", "after the walk's end (not walked)"},
}};

// The values go through C variable arguments, so each must have the type its conversion expects,
// and a std::string cannot be passed. The result is cut at 511 characters, which is why texts of
// unknown length are joined on by the callers instead.
std::string format(const char* f, auto... values) {
    char line[512];
    std::snprintf(line, sizeof line, f, values...);
    return line;
}

// Only 1 takes the singular: "0 codes", "1 code", "2 codes".
std::string plural(uint64_t n, const char* one, const char* many) {
    return format("%" PRIu64 " %s", n, n == 1 ? one : many);
}

std::string rectangle_text(const Rectangle& r) {
    return format("%dx%d at %d,%d", r.width, r.height, r.left, r.top);
}

// Gives two lines, or three when the table filled up. An image that starts at 3 bits and reaches 5
// has a second line such as "widths: 3 to 5 bits (4 at 0x1a2, 5 at 0x1f0)".
std::string lzw_lines(const LzwFigures& z) {
    std::string t = "  LZW: " + plural(z.codes, "code", "codes") + ", " + plural(z.clear_codes, "clear code", "clear codes") +
                    ", longest string " + plural(z.longest_string, "pixel", "pixels") +
                    (z.end_code ? "" : ", no end code") + "\n";
    t += format("  widths: %d", z.initial_width);
    if (z.widest > z.initial_width) t += format(" to %d", z.widest);
    t += " bits";
    // Whether this is still empty picks the separator: the first width opens the parenthesis,
    // later ones follow a comma. It also decides whether there is a parenthesis to close.
    std::string grew;
    for (const WidthReached& w : z.widths)
        grew += format("%s%d at 0x%" PRIx64, grew.empty() ? " (" : ", ", w.bits, w.offset);
    t += grew + (grew.empty() ? "" : ")") + "\n";
    if (z.full_table_events > 0 || z.codes_after_full_table > 0)
        t += "  table full: " + plural(z.full_table_events, "time", "times") + ", " +
             plural(z.codes_after_full_table, "code", "codes") + " after it without a clear\n";
    return t;
}

// Each case words what was found, with verbs and pronouns that agree with the count; the last line
// puts the bytes before it and the option after it for all kinds alike.
std::string saving_text(const Saving& s) {
    std::string what;
    switch (s.kind) {
    case SavingKind::FramesLargerThanChanges:
        what = plural(s.count, "frame", "frames") + " larger than the pixels " + (s.count == 1 ? "it changes" : "they change") +
               format(" (first: frame %" PRIu64 ")", s.first_frame);
        break;
    case SavingKind::IdenticalFrames:
        what = plural(s.count, "frame", "frames") + " identical to the frame before, which could take its delay" +
               format(" (first: frame %" PRIu64 ")", s.first_frame);
        break;
    case SavingKind::LocalTablesEqualGlobal:
        what = plural(s.count, "local color table", "local color tables") + " equal to the global one";
        break;
    case SavingKind::TablesLargerThanUsed:
        what = plural(s.count, "color table", "color tables") + " larger than the entries " +
               (s.count == 1 ? "its" : "their") + " frames use";
        break;
    case SavingKind::Comments: what = plural(s.count, "comment extension", "comment extensions"); break;
    case SavingKind::Metadata:
        what = plural(s.count, "metadata extension", "metadata extensions") +
               " (XMP, ICC, other application extensions, unknown labels)";
        break;
    // The count is not shown for this kind; the bytes at the start of the line give the amount.
    case SavingKind::AfterTrailer: what = "after the trailer"; break;
    case SavingKind::AfterEndCode: what = "after the end code in " + plural(s.count, "image", "images"); break;
    }
    // The wording and the option are joined outside format, so its line limit does not apply to
    // them.
    return format("  %" PRIu64 " bytes: ", s.bytes) + what + " (" + s.option + ")\n";
}

}  // namespace

// The value is used as an index without a check, so p must be one of the enumerators.
const char* part_key(Part p) { return kPartNames[static_cast<size_t>(p)].key; }
const char* part_label(Part p) { return kPartNames[static_cast<size_t>(p)].label; }

// The writable form is for whoever fills the budget; the writers here hold it const and get the
// other one.
PartFigures& part(Budget& b, Part p) { return b.parts[static_cast<size_t>(p)]; }
const PartFigures& part(const Budget& b, Part p) { return b.parts[static_cast<size_t>(p)]; }

// Added up from the parts rather than taken from file_length, so the total line reads 100.0% only
// when the parts account for the whole file.
uint64_t budget_total(const Budget& b) {
    uint64_t total = 0;
    for (const PartFigures& f : b.parts) total += f.bytes;
    return total;
}

const char* to_string(TableUsed t) {
    switch (t) {
    case TableUsed::None: return "none";
    case TableUsed::Global: return "global";
    case TableUsed::Local: return "local";
    }
    return "none";
}

// The name comes from outside, so it passes through screen_safe before it is shown, and it is
// joined rather than formatted so that a long one is not cut.
std::string text_heading(std::string_view file_name, uint64_t file_length) {
    return text::screen_safe(file_name) + format(": %" PRIu64 " bytes\n", file_length);
}

std::string text_frame(const FrameStats& f) {
    std::string t = format("frame %" PRIu64 " at 0x%" PRIx64 ": ", f.frame, f.offset) + rectangle_text(f.rectangle) +
                    format(", %" PRIu64 " data bytes", f.data_bytes);
    // Shown only as a pair. For 100x50 pixels and 1000 data bytes they read 1.60 bits/pixel and
    // 0.200 of the raw indices.
    if (f.bits_per_pixel && f.ratio_to_raw)
        t += format(", %.2f bits/pixel, %.3f of the raw indices", *f.bits_per_pixel, *f.ratio_to_raw);
    t += "\n";
    if (f.lzw) t += lzw_lines(*f.lzw);
    // When the pixels were not decoded, entries_used is empty and neither line appears; without a
    // table there is no size to compare with, so only the number of indices is given.
    if (f.entries_used && f.table != TableUsed::None) {
        t += format("  colors: %d of the %s table's %d entries used\n", *f.entries_used, to_string(f.table),
                    f.table_entries);
    } else if (f.entries_used) {
        t += format("  colors: %d indices used, no color table\n", *f.entries_used);
    }
    // Tested first, so an identical frame never shows a rectangle as well. With neither value
    // known, nothing is said about changes.
    if (f.identical && *f.identical) {
        t += "  changed: nothing, identical to the frame before\n";
    } else if (f.changed) {
        t += "  changed: " + rectangle_text(*f.changed) + "\n";
    }
    return t;
}

std::string text_summary(const FileSummary& s) {
    const Budget& b = s.budget;
    const double length = b.file_length > 0 ? static_cast<double>(b.file_length) : 1.0;
    std::string t;
    // The fault opens the summary, ahead of the figures that it limits.
    if (s.fault) t += "walk ended at 0x" + format("%" PRIx64, s.fault_offset) + ": " + text::screen_safe(*s.fault) + "\n";
    t += "budget:\n";
    for (int i = 0; i < kParts; ++i) {
        const auto p = static_cast<Part>(i);
        const PartFigures& f = part(b, p);
        // Both must be 0 for a part to be skipped, so one that has a count but no bytes still gets
        // its line.
        if (f.bytes == 0 && f.count == 0) continue;
        // The longest label has 34 characters, so a width of 36 keeps the columns in line; a
        // longer label would need the width changed here and in the total below.
        t += format("  %-36s %6" PRIu64 " %10" PRIu64 " %6.1f%%\n", part_label(p), f.count, f.bytes,
                    100.0 * static_cast<double>(f.bytes) / length);
    }
    const uint64_t total = budget_total(b);
    // The count column stays blank, since blocks, tables and bytes do not add up to one meaningful
    // number. The empty string keeps the column's width.
    t += format("  %-36s %6s %10" PRIu64 " %6.1f%%\n", "total", "", total, 100.0 * static_cast<double>(total) / length);
    if (s.savings.empty()) return t + "could be saved: nothing the file shows\n";
    t += "could be saved:\n";
    for (const Saving& v : s.savings) t += saving_text(v);
    return t;
}

}  // namespace writer
