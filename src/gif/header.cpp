// The GIF header, the logical screen descriptor and the colour tables with their dump.
#include <algorithm>
#include <cassert>

#include "gif/gif.h"

namespace gif {

namespace {

uint16_t word_at(const std::array<uint8_t, 13>& h, size_t at) {
    return static_cast<uint16_t>(h[at] | (h[at + 1] << 8));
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

// The dump of the table just read, five entries a line, values as read.
void dump_color_table(LogState& log, platform::Machine& m, const PaletteState& pal) {
    log_line(log, m, "  palette entries:" + text::number_text(pal.palette_entries) + ":");
    std::string line;
    for (int k = 0; k < pal.palette_entries; ++k) {
        const uint8_t* rgb = &pal.current_palette[static_cast<size_t>(3 * k)];
        if (k % 5 == 0) {
            line = "    " + last_chars(" " + text::number_text(k), 3) + ":";
        }
        line += "   " + dump_entry(rgb);
        if (k % 5 == 4 || k == pal.palette_entries - 1) log_line(log, m, line);
    }
}

void report_screen_descriptor(LogState& log, platform::Machine& m, const HeaderState& hs) {
    const std::array<uint8_t, 13>& h = hs.header;
    const uint8_t packed = h[10];
    auto report = [&](const std::string& line) { report_line(log, m, line); };
    const int entries = 1 << hs.global_bits_per_pixel;
    report("  Logical screen width x height:" + text::number_text(word_at(h, 6)) + " x" +
                       text::number_text(word_at(h, 8)) + " pixels.");
    if (hs.global_table_present) {
        report("  Global color table is present");
        report("    background color is set to palette entry" + text::number_text(hs.background));
    } else {
        report("  Global color table is NOT present");
    }
    report("  Color resolution:" + text::number_text(((packed & 0x70) / 16) + 1) + " bits.");
    report(std::string("  Global color table sort flag is ") + ((packed & 0x08) ? "" : "NOT ") + "on");
    report("  Global bits / pixel:" + text::number_text(hs.global_bits_per_pixel));
    report("  Global palette entries:" + text::number_text(entries) + ", length:" +
                       text::number_text(3 * entries) + " bytes");
}

}  // namespace

std::optional<text::FormatFault> read_gif_header(GifFile& f, LogState& log, platform::Machine& m,
                                                 std::string_view file_name, HeaderState& hs,
                                                 PaletteState& pal) {
    auto report = [&](const std::string& line) { report_line(log, m, line); };
    report("");
    report("GIF file name: " + std::string(file_name));

    read_record(f, hs.header.data(), hs.header.size());
    const std::string_view signature(reinterpret_cast<const char*>(hs.header.data()), 6);
    report("");
    report("Header:");
    report("  Signature: " + std::string(signature));
    if (signature != "GIF87a" && signature != "GIF89a") {
        report("");
        return text::FormatFault{text::FormatError::InvalidSignature};
    }

    const uint8_t packed = hs.header[10];
    hs.global_table_present = (packed & 0x80) != 0;
    hs.global_bits_per_pixel = (packed & 7) + 1;
    hs.background = hs.header[11];
    report_screen_descriptor(log, m, hs);

    const uint8_t aspect = hs.header[12];
    if (signature == "GIF87a") {
        if (aspect != 0) return text::FormatFault{text::FormatError::AspectRatioIn87a};
    } else if (aspect == 0) {
        report("  Pixel aspect ratio: not specified");
    } else {
        report("  Pixel aspect ratio:" + text::picture_text("##.######", (aspect + 15) / 64.0));
    }

    if (hs.global_table_present) {
        if (log.logging_on) {
            log_line(log, m, "");
            log_line(log, m, "Global Color Map:");
        }
        pal.current_bits_per_pixel = hs.global_bits_per_pixel;
        read_color_table(f, log, m, pal);
        hs.global_palette = pal.current_palette;
    }
    return std::nullopt;
}

void read_color_table(GifFile& f, LogState& log, platform::Machine& m, PaletteState& pal) {
    assert(pal.current_bits_per_pixel >= 1 && pal.current_bits_per_pixel <= 8);
    pal.palette_entries = 1 << pal.current_bits_per_pixel;
    pal.palette_bytes = 3 * pal.palette_entries;
    const auto wanted = static_cast<size_t>(pal.palette_bytes);
    const size_t got = read_bytes(f, pal.current_palette.data(), wanted);
    // A table cut short by the end of the file: the missing components are 0, in the dump
    // as on the screen, so a truncated file still shows what it has.
    std::fill(pal.current_palette.begin() + static_cast<std::ptrdiff_t>(got),
              pal.current_palette.begin() + static_cast<std::ptrdiff_t>(wanted), uint8_t{0});
    if (log.logging_on) dump_color_table(log, m, pal);
    for (size_t i = 0; i < wanted; ++i) pal.current_palette[i] = static_cast<uint8_t>(pal.current_palette[i] >> 2);
}

void reset_palette(PaletteState& pal) { pal = PaletteState{}; }

void palette_faded(PaletteState& pal) {
    const int bytes = std::clamp(pal.palette_bytes, 0, static_cast<int>(pal.current_palette.size()));
    std::fill(pal.current_palette.begin(), pal.current_palette.begin() + bytes, uint8_t{0});
}

}  // namespace gif
