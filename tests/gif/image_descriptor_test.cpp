// The image descriptor: its report lines, the palette choice, the LZW start values, the
// first data sub-block, the extents and the viewport-relative rectangle.
#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "support/gif_builder.h"
#include "support/report_walk.h"

namespace {

using support::Bytes;
using support::GifBuilder;
using support::ReportWalk;
using support::screen_text;

// Starts a file whose global table holds 2^bits gray entries, so `bits` 2 gives 4 entries. Neither
// an image nor a trailer is added: each test appends its own blocks, in file order, before it
// takes the bytes.
GifBuilder with_global(int bits) {
    GifBuilder b;
    b.header().screen({.global_table = true, .bits_per_pixel = bits}).color_table(support::gray_table(bits));
    return b;
}

// The screen descriptor announces no global table here, so an image without a local table has no
// table in the file to fall back on.
GifBuilder without_global() {
    GifBuilder b;
    b.header().screen({});
    return b;
}

// The screen text from "Image descriptor block:" on.
std::string descriptor_screen(const ReportWalk& w) {
    const std::string& s = w.screen();
    // The text runs from the first such heading to the end of the screen, so a walk that went on
    // past the first descriptor would add its later lines to the result. With no heading the
    // result is empty, and a comparison with the wanted lines fails.
    const size_t at = s.find("Image descriptor block:\n");
    return at == std::string::npos ? "" : s.substr(at);
}

// The log without its colour table dumps ("  palette entries: N:" and the entry lines).
std::string without_dumps(const std::string& log) {
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find("\r\n", at);
        // Each line keeps its own CR LF, so the lines that stay join up again byte for byte. A
        // last line without CR LF runs to the end of the log, which also ends the loop.
        end = end == std::string::npos ? log.size() : end + 2;
        const std::string line = log.substr(at, end - at);
        // An entry line is known by its layout alone: four blanks, then a colon in the eighth
        // column. The size test comes first because `line[7]` is read only when the line is long
        // enough.
        const bool entries = line.size() > 8 && line.compare(0, 4, "    ") == 0 && line[7] == ':';
        if (line.rfind("  palette entries:", 0) != 0 && !entries) out += line;
        at = end;
    }
    return out;
}

// Runs up to the step after the first image descriptor.
void to_first_image(ReportWalk& w) { ASSERT_TRUE(w.run_until(Step::ModeMenu)) << w.screen(); }

TEST(ImageDescriptor, ReportLines) {
    struct Case {
        const char* name;
        support::Descriptor d;
        std::string screen;
    };
    const Case cases[] = {
        {"left 10 top 20 width 100 height 50", {.left = 10, .top = 20, .width = 100, .height = 50},
         screen_text({"Image descriptor block:", "  starts at: 10 , 20", "  size is: 100 x 50",
                      "  sort flag is NOT on"})},
        {"local colour map of 8 bits", {.width = 320, .height = 200, .local_table = true, .bits_per_pixel = 8},
         screen_text({"Image descriptor block:", "  starts at: 0 , 0", "  size is: 320 x 200",
                      "  local color map: 8 bits/pixel", "  sort flag is NOT on"})},
        {"interlaced", {.width = 4, .height = 4, .interlaced = true},
         screen_text({"Image descriptor block:", "  starts at: 0 , 0", "  size is: 4 x 4",
                      "  interlaced flag is on", "  sort flag is NOT on"})},
        {"sort flag set, reserved bits ignored", {.width = 1, .height = 1, .sort = true, .reserved = 3},
         screen_text({"Image descriptor block:", "  starts at: 0 , 0", "  size is: 1 x 1",
                      "  sort flag is on"})},
        {"all fields at their largest", {.left = 65535, .top = 65535, .width = 65535, .height = 65535},
         screen_text({"Image descriptor block:", "  starts at: 65535 , 65535",
                      "  size is: 65535 x 65535", "  sort flag is NOT on"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder b = with_global(2);
        // One pixel is enough whatever size the descriptor claims, even 65535 x 65535: the walk
        // stops at the mode menu, ahead of the decoder, so the missing pixels are never asked for.
        b.image(c.d, {0}).trailer();
        ReportWalk w(b.bytes());
        to_first_image(w);
        EXPECT_EQ(descriptor_screen(w), c.screen);
        // The same lines reach the log, after an empty line; a local table's dump follows its
        // line directly.
        std::string want_log = "\r\n";
        for (char ch : c.screen) want_log += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        // The dumps have to go first, because a local table's dump stands between the "local color
        // map" line and the "sort flag" line and would break the run of lines searched for.
        EXPECT_EQ(without_dumps(w.log()).find(want_log) != std::string::npos, true)
            << "log:\n" << w.log();
        if (c.d.local_table) {
            // This is checked on the full log, since `without_dumps` has removed what it looks
            // for: 8 bits give 2^8 = 256 entries.
            EXPECT_NE(w.log().find("  local color map: 8 bits/pixel\r\n  palette entries: 256:\r\n"),
                      std::string::npos);
        }
    }
}

TEST(ImageDescriptor, RectangleAndCursor) {
    GifBuilder b = with_global(2);
    b.image({.left = 10, .top = 20, .width = 100, .height = 50}, {0}).trailer();
    ReportWalk w(b.bytes());
    to_first_image(w);
    const gif::ImageState& im = w.program().image;
    EXPECT_EQ(im.image_left, 10);
    EXPECT_EQ(im.image_top, 20);
    // Right and bottom are the last column and row inside the image, not one past them: 10 + 100 -
    // 1 = 109 and 20 + 50 - 1 = 69.
    EXPECT_EQ(im.image_right, 109);
    EXPECT_EQ(im.image_bottom, 69);
    const decode::Cursor c = decode::start_cursor(im);
    EXPECT_EQ(c.cursor_x, 10);
    EXPECT_EQ(c.cursor_y, 20);
    EXPECT_EQ(im.interlaced, 0);
    EXPECT_EQ(c.row_step, 1);
}

// A second pass as a redisplay makes it: viewport moved, display_pass 2, an image shown.
void redisplay_pass(ReportWalk& w, int32_t scroll_x, int32_t scroll_y) {
    Program& p = w.program();
    p.view.scroll_x = scroll_x;
    p.view.scroll_y = scroll_y;
    p.walk.display_pass = 2;
    p.log.images_shown = 1;
    p.log.logging_on = 0;
    // The file goes back to its first block, so the next block loop meets the first image again
    // and not the end reached by the first walk.
    gif::set_file_position(p.file, p.walk.first_block_position);
}

TEST(ImageDescriptor, RedisplayAfterScrollingAndTheExtents) {
    GifBuilder b = with_global(2);
    b.image({.left = 10, .top = 20, .width = 100, .height = 50}, {0})
        .image({.left = 600, .top = 0, .width = 40, .height = 300}, {0})
        .trailer();
    ReportWalk w(b.bytes());
    Program& p = w.program();
    ASSERT_TRUE(w.run_until(Step::AwaitCommand));
    // The extents cover all images together: the right edge is the larger of 109 and 600 + 40 - 1
    // = 639, the bottom edge the larger of 69 and 0 + 300 - 1 = 299. Both come from the second
    // image.
    EXPECT_EQ(p.view.extent_right, 639);
    EXPECT_EQ(p.view.extent_bottom, 299);

    redisplay_pass(w, 160, 100);
    // The two steps are run singly, so that `p.image` still describes the first image when it is
    // checked; a full run would leave the second image's values there.
    const Step after_blocks = driver::run_step(p, Step::BlockLoop);
    EXPECT_EQ(after_blocks, Step::ImageDescriptor) << "have " << to_string(after_blocks);
    const Step after_descriptor = driver::run_step(p, Step::ImageDescriptor);
    EXPECT_EQ(after_descriptor, Step::DecodeImage)
        << "later images go straight to the decoder: have " << to_string(after_descriptor);
    const gif::ImageState& im = p.image;
    // The rectangle is relative to the viewport, so the scroll offsets are taken off: 10 - 160 =
    // -150 and 109 - 160 = -51 across, 20 - 100 = -80 and 69 - 100 = -31 down. Negative edges are
    // valid and mean that the image begins left of or above the visible part.
    EXPECT_EQ(im.image_left, -150);
    EXPECT_EQ(im.image_right, -51);
    EXPECT_EQ(im.image_top, -80);
    EXPECT_EQ(im.image_bottom, -31);
    EXPECT_EQ(decode::start_cursor(im).cursor_x, -150);
    EXPECT_EQ(decode::start_cursor(im).cursor_y, -80);
    EXPECT_EQ(p.view.extent_right, 639) << "a redisplay pass meets the same images: the extents stay";
    EXPECT_EQ(p.view.extent_bottom, 299);
}

TEST(ImageDescriptor, PositionsAbove32767) {
    GifBuilder b = with_global(2);
    b.image({.left = 40000, .top = 65535, .width = 30000, .height = 65535}, {0}).trailer();
    ReportWalk w(b.bytes());
    to_first_image(w);
    const Program& p = w.program();
    EXPECT_EQ(p.image.image_left, 40000);
    // Descriptor fields are unsigned 16-bit values, but their sums need more room: 40000 + 30000 -
    // 1 = 69999 and 65535 + 65535 - 1 = 131069. Held in a signed 16-bit number, a left edge of
    // 40000 would already turn negative.
    EXPECT_EQ(p.image.image_right, 69999);
    EXPECT_EQ(p.image.image_top, 65535);
    EXPECT_EQ(p.image.image_bottom, 131069);
    EXPECT_EQ(p.view.extent_right, 69999);
    EXPECT_EQ(p.view.extent_bottom, 131069);
}

TEST(ImageDescriptor, PaletteChoice) {
    struct Case {
        const char* name;
        GifBuilder file;
        // `bits` and `entries` follow the table in use, while `max_root` follows the min code
        // size: 2^2 - 1 = 3 for a min code size of 2, even beside a table of 256 entries.
        int bits, entries, max_root;
        text::PaletteSource wanted;
        bool force;
        // Scaling drops the two low bits of the table's byte: 85 becomes 21, 17 becomes 4, and the
        // 1 of an 8-bit gray table becomes 0.
        uint8_t first_red;  // entry 1's red, scaled to 0..63
    };
    GifBuilder local8 = with_global(2);
    local8.image({.width = 1, .height = 1, .local_table = true, .bits_per_pixel = 8}, {0},
                 {.min_code_size = 8});
    GifBuilder global2 = with_global(2);
    global2.image({.width = 1, .height = 1}, {0});
    // An image with a 4-bit local table, then one with none in a file without a global one.
    GifBuilder carried = without_global();
    carried.image({.width = 1, .height = 1, .local_table = true, .bits_per_pixel = 4}, {0},
                  {.min_code_size = 4})
        .image({.width = 1, .height = 1}, {0}, {.min_code_size = 4});
    GifBuilder no_table = without_global();
    no_table.image({.width = 1, .height = 1}, {0}, {.min_code_size = 8});
    // Table and codes disagree on purpose: 8 bits in the table, 2 in the codes, so a palette size
    // taken from the min code size would show up as 4 entries instead of 256.
    GifBuilder small_code = with_global(8);
    small_code.image({.width = 1, .height = 1}, {3}, {.min_code_size = 2});
    // The global table again after an image's local one, and after an image of its own.
    GifBuilder back_to_global = with_global(2);
    back_to_global.image({.width = 1, .height = 1, .local_table = true, .bits_per_pixel = 8}, {0},
                         {.min_code_size = 8})
        .image({.width = 1, .height = 1}, {0});
    GifBuilder global_twice = with_global(2);
    global_twice.image({.width = 1, .height = 1}, {0}).image({.width = 1, .height = 1}, {0});
    const Case cases[] = {
        {"local table of 8 bits (packed 87h)", std::move(local8), 8, 256, 255,
         text::PaletteSource::Local, true, 0},
        {"no local table, 2-bit global table", std::move(global2), 2, 4, 3,
         text::PaletteSource::Global, false, 85 >> 2},
        {"no table: the previous image's palette", std::move(carried), 4, 16, 15,
         text::PaletteSource::Local, false, 17 >> 2},
        {"no table before any of the run: 8 bits, nothing to load", std::move(no_table), 8, 0, 255,
         text::PaletteSource::None, false, 0},
        {"min code size below the table's bits", std::move(small_code), 8, 256, 3,
         text::PaletteSource::Global, false, 0},
        {"the global table after a local one", std::move(back_to_global), 2, 4, 3,
         text::PaletteSource::Global, false, 85 >> 2},
        {"the global table for two images", std::move(global_twice), 2, 4, 3,
         text::PaletteSource::Global, false, 85 >> 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const, so the trailer that every file still lacks is added to a copy.
        GifBuilder file = c.file;
        file.trailer();
        ReportWalk w(file.bytes());
        w.run();  // the values of the file's last image stay behind
        const gif::PaletteState& pal = w.program().palette;
        EXPECT_EQ(pal.current_bits_per_pixel, c.bits);
        EXPECT_EQ(pal.palette_entries, c.entries);
        // Three bytes an entry, red, green and blue: 768 for 256 entries, 0 when there is nothing
        // to load.
        EXPECT_EQ(pal.palette_bytes, 3 * c.entries);
        EXPECT_EQ(w.program().image.max_root_code, c.max_root);
        EXPECT_EQ(static_cast<int>(pal.wanted_palette), static_cast<int>(c.wanted));
        EXPECT_EQ(pal.force_palette_load, c.force);
        // Entry 1 begins at byte 3. It is looked at only when a palette was loaded, as the case
        // without any table has no entry to compare.
        if (c.entries > 1) {
            EXPECT_EQ(pal.current_palette[3], c.first_red);
        }
    }
}

TEST(ImageDescriptor, LzwStartValues) {
    struct Case {
        int min_code_size;
        int clear, end, first_free, code_size, code_limit;
    };
    // With a min code size m the clear code is 2^m, the end code and the first free code are the
    // next two numbers, codes start m + 1 bits wide and the limit is 2^(m + 1). For m = 2 that
    // gives 4, 5, 6, 3 and 8. For m = 1 the first free code, 4, already equals the limit; m = 11
    // is the largest size accepted, as its codes start at GIF's full width of 12 bits.
    const Case cases[] = {
        {2, 4, 5, 6, 3, 8},
        {8, 256, 257, 258, 9, 512},
        {1, 2, 3, 4, 2, 4},
        {11, 2048, 2049, 2050, 12, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("min code size " + std::to_string(c.min_code_size));
        GifBuilder b = with_global(1);
        // The data is a lone end code, written at the starting width, so the stream is well formed
        // for each size without any pixel in it.
        b.descriptor({.width = 1, .height = 1}).image_codes(static_cast<uint8_t>(c.min_code_size),
                                                            {{c.end, c.code_size}});
        b.trailer();
        ReportWalk w(b.bytes());
        to_first_image(w);
        const gif::ImageState& im = w.program().image;
        EXPECT_EQ(im.min_code_size, c.min_code_size);
        EXPECT_EQ(im.clear_code, c.clear);
        EXPECT_EQ(im.end_code, c.end);
        EXPECT_EQ(im.first_free_code, c.first_free);
        // The string table starts out empty, so the next code to be given out is the first free
        // one.
        EXPECT_EQ(im.next_code, c.first_free);
        EXPECT_EQ(im.code_size, c.code_size);
        EXPECT_EQ(im.initial_code_size, c.code_size);
        EXPECT_EQ(im.code_limit, c.code_limit);
    }
}

TEST(ImageDescriptor, FirstDataSubBlock) {
    Bytes data(300);
    // Stepping by 7 modulo 256 makes neighbouring bytes differ and repeats only after 256 bytes,
    // so a block read from a shifted position would not match.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    GifBuilder b = with_global(2);
    // The 2 is the min code size byte, which stands between the descriptor and the sub-blocks. A
    // sub-block's size byte can say 255 at most, so the 300 bytes are split into 255 and 45.
    b.descriptor({.width = 1, .height = 1}).byte(2).raw(support::sub_blocks(data)).trailer();
    ReportWalk w(b.bytes());
    to_first_image(w);
    const decode::SubBlock& im = w.program().block;
    EXPECT_EQ(im.block_length, 255);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 255, im.block_data.begin()));
    // The file stands on the second sub-block's size byte.
    uint8_t next = 0;
    // Reading one more byte shows where the file stands: 45 is the size of the rest, 300 - 255, so
    // exactly one sub-block was consumed.
    gif::read_record(w.program().file, &next, 1);
    EXPECT_EQ(next, 45);
}

// The image data then ends with the file, as for any later sub-block cut short.
TEST(ImageDescriptor, FirstSubBlockCutShortHoldsTheBytesPresent) {
    GifBuilder b = with_global(2);
    // The size byte promises 200 bytes, but the file ends after three, without a terminator or
    // trailer. The length kept must be the count really read, or the decoder would take stale
    // buffer bytes for codes.
    b.descriptor({.width = 1, .height = 1}).byte(2).byte(200).raw(Bytes{9, 8, 7});
    ReportWalk w(b.bytes());
    to_first_image(w);
    const decode::SubBlock& im = w.program().block;
    EXPECT_EQ(im.block_length, 3) << "have " << im.block_length << ", want the 3 bytes present";
    EXPECT_EQ(im.block_data[0], 9);
    EXPECT_EQ(im.block_data[2], 7);
}

TEST(ImageDescriptor, InterlaceState) {
    GifBuilder b = with_global(2);
    // Bit 6 of the packed byte, 40h, is the interlace flag, given here as a raw byte and not
    // through the `interlaced` field.
    b.image({.width = 4, .height = 4, .packed = 0x40}, {0}).trailer();
    ReportWalk w(b.bytes());
    to_first_image(w);
    const gif::ImageState& im = w.program().image;
    EXPECT_EQ(im.interlaced, 1);
    // An interlaced image starts with the pass that takes every eighth row from row 0, where a
    // plain one moves on by one row.
    EXPECT_EQ(decode::start_cursor(im).row_step, 8);
    EXPECT_EQ(decode::start_cursor(im).pass_start, 0);
}

TEST(ImageDescriptor, MinCodeSizeOutOfRangeIsFatal) {
    struct Case {
        uint8_t min_code_size;
        bool after_an_image;
        std::string screen_tail;
        std::string deferred;
        Step end;
    };
    // Sizes 1 to 11 are accepted; 12 would need codes of 13 bits, more than GIF allows. Before any
    // image is shown, the message goes to the screen and the log and the file is closed. After one
    // it is kept in `deferred_message`, the screen text ends with the descriptor's lines, and the
    // run waits for a command.
    const Case cases[] = {
        {12, false, "  sort flag is NOT on\n  Invalid LZW minimum code size: 12\n", "", Step::CloseFile},
        {0, false, "  sort flag is NOT on\n  Invalid LZW minimum code size: 0\n", "", Step::CloseFile},
        {255, false, "  sort flag is NOT on\n  Invalid LZW minimum code size: 255\n", "", Step::CloseFile},
        {12, true, "  sort flag is NOT on\n", "Invalid LZW minimum code size: 12", Step::AwaitCommand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("min code size " + std::to_string(c.min_code_size) +
                     (c.after_an_image ? " after an image" : ""));
        GifBuilder b = with_global(2);
        if (c.after_an_image) b.image({.width = 1, .height = 1}, {0});
        b.descriptor({.width = 1, .height = 1}).image_codes(c.min_code_size, {{0, 8}}).trailer();
        ReportWalk w(b.bytes());
        const Step end = w.run();
        EXPECT_EQ(end, c.end) << "have step " << to_string(end) << ", want " << to_string(c.end);
        const std::string& s = w.screen();
        // The smaller of the two sizes keeps the start position from wrapping below zero when the
        // screen holds less text than the wanted tail.
        EXPECT_EQ(s.substr(s.size() - std::min(s.size(), c.screen_tail.size())), c.screen_tail);
        EXPECT_EQ(w.program().log.deferred_message, c.deferred);
        const bool logged = w.log().find("Invalid LZW minimum code size") != std::string::npos;
        EXPECT_EQ(logged, !c.after_an_image) << "a deferred message never reaches the log";
    }
}

}  // namespace
