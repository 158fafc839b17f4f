// The GIF header, the logical screen descriptor and the colour tables with their dump.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "gif/gif.h"

namespace gif {

namespace {

uint16_t word_at(const std::array<uint8_t, 13>& h, size_t at) {
    return static_cast<uint16_t>(h[at] | (h[at + 1] << 8));
}

// The header record: the 13 bytes as read and the values the packed byte gives (whether or
// not the flag announces a table).
HeaderRecord header_record(const std::array<uint8_t, 13>& h) {
    HeaderRecord r;
    r.signature.assign(reinterpret_cast<const char*>(h.data()), 6);
    r.width = word_at(h, 6);
    r.height = word_at(h, 8);
    r.packed = h[10];
    r.background = h[11];
    r.aspect = h[12];
    r.global_table = (r.packed & 0x80) != 0;
    r.color_resolution = ((r.packed & 0x70) / 16) + 1;
    r.sort = (r.packed & 0x08) != 0;
    r.bits_per_pixel = (r.packed & 7) + 1;
    return r;
}

// The last `width` characters of `text` (all of it when shorter).
std::string last_chars(const std::string& text, size_t width) {
    return text.size() <= width ? text : text.substr(text.size() - width);
}

// One colour table entry of the dump: r, g and b right-aligned in 3 characters each.
std::string dump_entry(const uint8_t* rgb) {
    return last_chars("  " + text::number_text(rgb[0]), 3) + "," + last_chars("  " + text::number_text(rgb[1]), 3) +
           "," + last_chars("  " + text::number_text(rgb[2]), 3);
}

// The dump of a table, five entries a line, values as read. A table cut short by the end
// of the file shows its missing components as 0.
void dump_color_table(LogState& log, platform::Machine& m, const ColorTableRecord& t) {
    log_line(log, m, "  palette entries:" + text::number_text(t.entries) + ":");
    std::string line;
    for (int k = 0; k < t.entries; ++k) {
        std::array<uint8_t, 3> rgb{};
        for (size_t c = 0; c < 3; ++c) {
            const size_t at = static_cast<size_t>(3 * k) + c;
            rgb[c] = at < t.rgb.size() ? t.rgb[at] : 0;
        }
        if (k % 5 == 0) {
            line = "    " + last_chars(" " + text::number_text(k), 3) + ":";
        }
        line += "   " + dump_entry(rgb.data());
        if (k % 5 == 4 || k == t.entries - 1) log_line(log, m, line);
    }
}

void report_screen_descriptor(LogState& log, platform::Machine& m, const HeaderRecord& h) {
    auto report = [&](const std::string& line) { report_line(log, m, line); };
    const int entries = 1 << h.bits_per_pixel;
    report("  Logical screen width x height:" + text::number_text(h.width) + " x" +
                       text::number_text(h.height) + " pixels.");
    if (h.global_table) {
        report("  Global color table is present");
        report("    background color is set to palette entry" + text::number_text(h.background));
    } else {
        report("  Global color table is NOT present");
    }
    report("  Color resolution:" + text::number_text(h.color_resolution) + " bits.");
    report(std::string("  Global color table sort flag is ") + (h.sort ? "" : "NOT ") + "on");
    report("  Global bits / pixel:" + text::number_text(h.bits_per_pixel));
    report("  Global palette entries:" + text::number_text(entries) + ", length:" +
                       text::number_text(3 * entries) + " bytes");
}

}  // namespace

std::optional<text::FormatFault> read_gif_header(GifFile& f, LogState& log, platform::Machine& m,
                                                 std::string_view file_name, HeaderState& hs,
                                                 PaletteState& pal, Records& rec) {
    auto report = [&](const std::string& line) { report_line(log, m, line); };
    report("");
    report("GIF file name: " + std::string(file_name));

    read_record(f, hs.header.data(), hs.header.size());
    HeaderRecord& h = rec.file.header;
    h = header_record(hs.header);
    report("");
    report("Header:");
    report("  Signature: " + h.signature);
    if (h.signature != "GIF87a" && h.signature != "GIF89a") {
        report("");
        return text::FormatFault{text::FormatError::InvalidSignature, 0, 0};
    }

    hs.global_table_present = h.global_table;
    hs.global_bits_per_pixel = h.bits_per_pixel;
    hs.background = h.background;
    report_screen_descriptor(log, m, h);

    if (h.signature == "GIF87a") {
        if (h.aspect != 0) return text::FormatFault{text::FormatError::AspectRatioIn87a, 0, 12};
    } else if (h.aspect == 0) {
        report("  Pixel aspect ratio: not specified");
    } else {
        report("  Pixel aspect ratio:" + text::picture_text("##.######", (h.aspect + 15) / 64.0));
    }

    if (hs.global_table_present) {
        if (log.logging_on) {
            log_line(log, m, "");
            log_line(log, m, "Global Color Map:");
        }
        pal.current_bits_per_pixel = hs.global_bits_per_pixel;
        h.global_table_record = read_color_table(f, log, m, pal);
        hs.global_palette = pal.current_palette;
    }
    return std::nullopt;
}

ColorTableRecord read_color_table(GifFile& f, LogState& log, platform::Machine& m, PaletteState& pal) {
    assert(pal.current_bits_per_pixel >= 1 && pal.current_bits_per_pixel <= 8);
    pal.palette_entries = 1 << pal.current_bits_per_pixel;
    pal.palette_bytes = 3 * pal.palette_entries;
    const auto wanted = static_cast<size_t>(pal.palette_bytes);
    ColorTableRecord t;
    t.offset = file_position(f);
    t.entries = pal.palette_entries;
    t.rgb.resize(wanted);
    const size_t got = read_bytes(f, t.rgb.data(), wanted);
    t.rgb.resize(got);
    if (log.logging_on) dump_color_table(log, m, t);
    // A table cut short by the end of the file: the missing components are 0, in the
    // palette as in the dump, so a truncated file still shows what it has.
    std::fill(pal.current_palette.begin(), pal.current_palette.begin() + static_cast<std::ptrdiff_t>(wanted),
              uint8_t{0});
    // Each component's top six bits, eight at a time.
    size_t i = 0;
    for (; i + 8 <= t.rgb.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, t.rgb.data() + i, 8);
        word = (word >> 2) & 0x3F3F3F3F3F3F3F3Full;
        std::memcpy(pal.current_palette.data() + i, &word, 8);
    }
    for (; i < t.rgb.size(); ++i) pal.current_palette[i] = static_cast<uint8_t>(t.rgb[i] >> 2);
    return t;
}

void reset_palette(PaletteState& pal) { pal = PaletteState{}; }

void palette_faded(PaletteState& pal) {
    const int bytes = std::clamp(pal.palette_bytes, 0, static_cast<int>(pal.current_palette.size()));
    std::fill(pal.current_palette.begin(), pal.current_palette.begin() + bytes, uint8_t{0});
    // It no longer holds the table the last image wanted.
    pal.wanted_palette = text::PaletteSource::None;
}

}  // namespace gif
