// The image descriptor: its report, the image's palette, the LZW start values, the first
// data sub-block and the viewport-relative rectangle.
#include <algorithm>
#include <array>
#include <string>

#include "gif/gif.h"

namespace gif {

namespace {

// The code table holds 4096 entries: min code sizes above 11 leave no room for a single
// entry, and 0 leaves no room for a pixel beside the clear code.
constexpr int kMinCodeSizeLowest = 1;
constexpr int kMinCodeSizeHighest = 11;

// Bits per pixel assumed for an image that has no colour table while none was read yet in
// this file: every code below the clear code is a pixel, and no palette is loaded.
constexpr int kBitsWithoutTable = 8;

uint16_t word_at(const std::array<uint8_t, 9>& r, size_t at) {
    return static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
}

// left (16), top (16), width (16), height (16), packed: bit 7 local table, bit 6
// interlace, bit 5 sort, bits 4..3 reserved, bits 2..0 local table bits minus 1.
void descriptor_fields(const std::array<uint8_t, 9>& r, ImageFields& im) {
    im.left = word_at(r, 0);
    im.top = word_at(r, 2);
    im.width = word_at(r, 4);
    im.height = word_at(r, 6);
    im.packed = r[8];
    im.interlaced = (im.packed & 0x40) != 0;
    im.sort = (im.packed & 0x20) != 0;
    im.bits_per_pixel = 1 + (im.packed & 7);
}

// Local table, global table, or what the previous image used.
void choose_palette(GifFile& f, LogState& log, platform::Machine& m, const HeaderState& hs,
                    PaletteState& pal, ImageFields& fields) {
    if (fields.packed & 0x80) {
        pal.current_bits_per_pixel = fields.bits_per_pixel;
        if (lines_written(log))
            report_line(log, m, "  local color map:" + text::number_text(fields.bits_per_pixel) + " bits/pixel");
        fields.local_table = read_color_table(f, log, m, pal);
        pal.force_palette_load = true;
        pal.wanted_palette = text::PaletteSource::Local;
    } else if (hs.global_table_present) {
        pal.current_bits_per_pixel = hs.global_bits_per_pixel;
        pal.palette_entries = 1 << pal.current_bits_per_pixel;
        pal.palette_bytes = 3 * pal.palette_entries;
        // An image before that used the global table left it there (a local table, and the
        // fade, which blacks out the palette, say so by the table they leave wanted).
        if (pal.wanted_palette != text::PaletteSource::Global) pal.current_palette = hs.global_palette;
        pal.force_palette_load = false;
        pal.wanted_palette = text::PaletteSource::Global;
    } else {
        pal.force_palette_load = false;
        if (pal.current_bits_per_pixel == 0) {
            // palette_entries stays 0: the adapter's palette stays as it is.
            pal.current_bits_per_pixel = kBitsWithoutTable;
        }
    }
}

// The interlace flag: the rows in the four interlace passes, else one after the other.
void set_row_order(LogState& log, platform::Machine& m, ImageState& im, const ImageFields& fields) {
    if (fields.interlaced) report_line(log, m, "  interlaced flag is on");
    im.interlaced = fields.interlaced;
}

}  // namespace

void fill_tables(LzwTables& t) {
    for (int i = 2; i <= 13; ++i) t.code_limit_table[static_cast<size_t>(i)] = 1 << i;
    for (int i = 1; i <= 8; ++i) t.bit_mask_table[static_cast<size_t>(i)] = (1 << i) - 1;
    for (int i = 0; i <= 14; ++i) t.power_table[static_cast<size_t>(i)] = 1 << i;
}

void set_lzw_start(ImageState& im, const LzwTables& t, int min_code_size, int bits_per_pixel) {
    im.min_code_size = min_code_size;
    im.clear_code = t.power_table[static_cast<size_t>(min_code_size)];
    im.end_code = im.clear_code + 1;
    im.first_free_code = im.clear_code + 2;
    im.next_code = im.first_free_code;
    im.code_size = min_code_size + 1;
    im.initial_code_size = im.code_size;
    im.code_limit = t.code_limit_table[static_cast<size_t>(im.code_size)];
    // Codes from the clear code up are table codes, whatever the colour table's size.
    im.max_root_code = std::min(t.bit_mask_table[static_cast<size_t>(bits_per_pixel)], im.clear_code - 1);
}

DescriptorOutcome read_image_descriptor(GifFile& f, LogState& log, platform::Machine& m,
                                        const HeaderState& hs, PaletteState& pal,
                                        const LzwTables& t, int32_t scroll_x, int32_t scroll_y,
                                        ImageState& im, Records& rec) {
    std::array<uint8_t, 9> r{};
    read_record(f, r.data(), r.size());
    ImageFields& fields = rec.image.image;
    descriptor_fields(r, fields);
    const int32_t left = fields.left, top = fields.top;
    const int32_t width = fields.width, height = fields.height;

    if (lines_written(log)) {
        report_line(log, m, "  starts at:" + text::number_text(left) + " ," + text::number_text(top));
        report_line(log, m, "  size is:" + text::number_text(width) + " x" + text::number_text(height));
    }
    im.image_left = left;
    im.image_top = top;
    im.image_right = left + width - 1;
    im.image_bottom = top + height - 1;
    DescriptorOutcome outcome{im.image_right, im.image_bottom, std::nullopt};

    choose_palette(f, log, m, hs, pal, fields);
    set_row_order(log, m, im, fields);
    report_line(log, m, fields.sort ? "  sort flag is on" : "  sort flag is NOT on");

    const uint64_t min_code_size_at = file_position(f);
    read_record(f, &fields.min_code_size, 1);
    const uint8_t min_code_size = fields.min_code_size;
    if (min_code_size < kMinCodeSizeLowest || min_code_size > kMinCodeSizeHighest) {
        outcome.fault = text::FormatFault{text::FormatError::MinimumCodeSize, min_code_size, min_code_size_at};
        return outcome;
    }
    set_lzw_start(im, t, min_code_size, pal.current_bits_per_pixel);

    im.image_left -= scroll_x;
    im.image_top -= scroll_y;
    im.image_right -= scroll_x;
    im.image_bottom -= scroll_y;
    return outcome;
}

}  // namespace gif
