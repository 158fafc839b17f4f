// The image descriptor: its report, the image's palette, the LZW start values, the first
// data sub-block and the viewport-relative rectangle.
#include <algorithm>
#include <array>
#include <string>

#include "driver/program.h"

namespace gif {

namespace {

// The code table holds 4096 entries: min code sizes above 11 leave no room for a single
// entry, and 0 leaves no room for a pixel beside the clear code.
constexpr int kMinCodeSizeLowest = 1;
constexpr int kMinCodeSizeHighest = 11;

// Bits per pixel assumed for an image that has no colour table while none was read yet in
// this run: every code below the clear code is a pixel, and no palette is loaded.
constexpr int kBitsWithoutTable = 8;

int32_t word_at(const std::array<uint8_t, 9>& r, size_t at) {
    return static_cast<int32_t>(r[at] | (r[at + 1] << 8));
}

// Local table, global table, or what the previous image used.
void choose_palette(Program& p, uint8_t packed) {
    PaletteState& pal = p.palette;
    if (packed & 0x80) {
        pal.current_bits_per_pixel = 1 + (packed & 7);
        report_line(p, "  local color map:" + text::number_text(pal.current_bits_per_pixel) + " bits/pixel");
        read_color_table(p);
        pal.force_palette_load = true;
        pal.wanted_palette = PaletteSource::Local;
    } else if (p.header.global_table_present == 1) {
        pal.current_bits_per_pixel = p.header.global_bits_per_pixel;
        pal.palette_entries = 1 << pal.current_bits_per_pixel;
        pal.palette_bytes = 3 * pal.palette_entries;
        pal.current_palette = p.header.global_palette;
        pal.force_palette_load = false;
        pal.wanted_palette = PaletteSource::Global;
    } else {
        pal.force_palette_load = false;
        if (pal.current_bits_per_pixel == 0) {
            // palette_entries stays 0: the adapter's palette stays as it is.
            pal.current_bits_per_pixel = kBitsWithoutTable;
        }
    }
}

// The decoder's start values for `min_code_size` (1..11).
void set_lzw_start(Program& p, int min_code_size) {
    ImageState& im = p.image;
    const RunState& run = p.run;
    im.min_code_size = min_code_size;
    im.clear_code = run.power_table[static_cast<size_t>(min_code_size)];
    im.end_code = im.clear_code + 1;
    im.first_free_code = im.clear_code + 2;
    im.next_code = im.first_free_code;
    im.code_size = min_code_size + 1;
    im.initial_code_size = im.code_size;
    im.code_limit = run.code_limit_table[static_cast<size_t>(im.code_size)];
    // Codes from the clear code up are table codes, whatever the colour table's size.
    im.max_root_code = std::min(run.bit_mask_table[static_cast<size_t>(p.palette.current_bits_per_pixel)],
                                im.clear_code - 1);
}

void read_first_sub_block(Program& p) {
    ImageState& im = p.image;
    uint8_t length = 0;
    read_record(p, &length, 1);
    // A sub-block cut short by the end of the file holds only the bytes present, as the
    // decoder's later sub-blocks do: the image data ends where the file does.
    im.block_length = static_cast<int>(read_bytes(p, im.block_data.data(), length));
    im.bit_index = 7;
    im.byte_index = 0;
}

}  // namespace

Step read_image_descriptor(Program& p) {
    // left (16), top (16), width (16), height (16), packed: bit 7 local table, bit 6
    // interlace, bit 5 sort, bits 4..3 reserved, bits 2..0 local table bits minus 1.
    std::array<uint8_t, 9> r{};
    read_record(p, r.data(), r.size());
    const int32_t left = word_at(r, 0), top = word_at(r, 2);
    const int32_t width = word_at(r, 4), height = word_at(r, 6);
    const uint8_t packed = r[8];
    ImageState& im = p.image;

    report_line(p, "  starts at:" + text::number_text(left) + " ," + text::number_text(top));
    report_line(p, "  size is:" + text::number_text(width) + " x" + text::number_text(height));
    im.image_left = left;
    im.image_top = top;
    im.image_right = left + width - 1;
    im.image_bottom = top + height - 1;
    if (p.walk.display_pass == 1) {
        p.view.extent_right = std::max(p.view.extent_right, im.image_right);
        p.view.extent_bottom = std::max(p.view.extent_bottom, im.image_bottom);
    }

    choose_palette(p, packed);

    if (packed & 0x40) {
        report_line(p, "  interlaced flag is on");
        im.interlaced = 1;
        im.pass_start = 0;
        im.row_step = 8;
    } else {
        im.interlaced = 0;
        im.row_step = 1;
    }
    report_line(p, std::string("  sort flag is ") + ((packed & 0x20) ? "" : "NOT ") + "on");

    uint8_t min_code_size = 0;
    read_record(p, &min_code_size, 1);
    if (min_code_size < kMinCodeSizeLowest || min_code_size > kMinCodeSizeHighest)
        return fatal_format_error(p, {text::FormatError::MinimumCodeSize, min_code_size});
    set_lzw_start(p, min_code_size);
    read_first_sub_block(p);

    im.image_left -= p.view.scroll_x;
    im.cursor_x = im.image_left;
    im.image_top -= p.view.scroll_y;
    im.cursor_y = im.image_top;
    im.image_right -= p.view.scroll_x;
    im.image_bottom -= p.view.scroll_y;

    return p.log.images_shown == 0 ? Step::ModeMenu : Step::DecodeImage;
}

}  // namespace gif
