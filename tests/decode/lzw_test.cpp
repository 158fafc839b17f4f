// The LZW decoder on hand-made code streams: table growth, clear and end codes, sub-block
// boundaries, the zero-byte check, streams that end early, the palette rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/decode.h"
#include "driver/driver.h"
#include "driver/program.h"
#include "platform/headless/headless.h"
#include "support/gif_builder.h"
#include "support/program_fixture.h"

namespace {

using support::Bytes;
using support::Code;

// What the image descriptor leaves for one image: the start values for `min_code_size`,
// the rectangle and the first sub-block read from the file.
struct Image {
    int min_code_size = 2;
    int bits_per_pixel = 8;
    int width = 8;
    int height = 1;
    int left = 0;
    int top = 0;
    bool interlaced = false;
};

void start_image(Program& p, const Image& s) {
    gif::ImageState& im = p.image;
    gif::fill_tables(p.tables);
    gif::set_lzw_start(im, p.tables, s.min_code_size, s.bits_per_pixel);
    im.image_left = s.left;
    im.image_top = s.top;
    im.image_right = s.left + s.width - 1;
    im.image_bottom = s.top + s.height - 1;
    im.interlaced = s.interlaced;
    decode::read_first_sub_block(p.file, p.block);
}

// Mode 13h entered, the screen filled with `fill`, one image already shown (no settle).
void enter_13h(Program& p, uint8_t fill = 0xEE) {
    p.video.display_mode = 0x13;
    video::set_display_mode(p.machine, p.video, true);
    std::fill(p.video.window_base, p.video.window_base + 64000, fill);
    p.log.images_shown = 1;
}

std::string bytes_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The data sub-blocks of a hand-made code stream (min code size 2) and the zero byte.
std::string image_file(const std::vector<int>& codes) {
    Bytes file = support::sub_blocks(support::pack_codes(support::codes_with_widths(2, codes)));
    return bytes_of(file);
}

std::vector<int> screen_row(Program& p, int y, int n) {
    std::vector<int> row;
    for (int x = 0; x < n; ++x) row.push_back(p.video.window_base[320 * y + x]);
    return row;
}

std::string text(const std::vector<int>& v) {
    std::string s;
    for (int x : v) s += std::to_string(x) + " ";
    return s;
}

// A whole image from a hand-made code stream (min code size 2: clear 4, end 5, first entry
// 6), its sub-blocks and what follows them.
struct Decoded {
    decode::DecodeOutcome outcome;
    std::vector<int> row;
    uint32_t position;  // file position after the decode
    std::string deferred;
};

Decoded decode_codes(int min_code_size, const std::vector<int>& values, const Bytes& after = {0},
                     int block_size = 255, int width = 16) {
    support::ProgramFixture f;
    Program& p = f.program();
    Bytes data = support::pack_codes(support::codes_with_widths(min_code_size, values));
    Bytes file = support::sub_blocks(data, {.size = block_size, .extra = {}, .terminator = false});
    file.insert(file.end(), after.begin(), after.end());
    EXPECT_TRUE(f.open_gif(bytes_of(file)));
    enter_13h(p);
    start_image(p, {.min_code_size = min_code_size, .bits_per_pixel = 8, .width = width});
    Decoded d;
    d.outcome = driver::run_decode(p).outcome;
    d.row = screen_row(p, 0, width);
    d.position = gif::file_position(p.file);
    d.deferred = p.log.deferred_message;
    return d;
}

constexpr int E = 0xEE;  // a screen byte the image left alone

TEST(Lzw, CodeStreams) {
    struct Case {
        const char* name;
        std::vector<int> codes;
        std::vector<int> want;
    };
    const Case cases[] = {
        // 6 is next_code: the string of old_code (1) and its first pixel. 7 is beyond
        // next_code and is taken as if it were 6.
        {"equal to next_code", {4, 1, 6, 5}, {1, 1, 1, E, E, E, E, E}},
        {"greater than next_code", {4, 1, 7, 5}, {1, 1, 1, E, E, E, E, E}},
        {"equal to next_code twice", {4, 1, 6, 7, 5}, {1, 1, 1, 1, 1, 1, E, E}},
        {"table codes", {4, 1, 2, 6, 7, 5}, {1, 2, 1, 2, 2, 1, E, E}},
        // After the clear code the table starts again at 6: the code after the clear adds
        // no entry, so 6 becomes (3, 3).
        {"clear restarts the table", {4, 1, 2, 6, 4, 3, 3, 6, 5}, {1, 2, 1, 2, 3, 3, 3, 3}},
        {"clear then end", {4, 1, 2, 4, 5}, {1, 2, E, E, E, E, E, E}},
        {"two clears act as one", {4, 4, 1, 2, 6, 5}, {1, 2, 1, 2, E, E, E, E}},
        {"no clear first: decoded as after a clear", {1, 2, 6, 5}, {1, 2, 1, 2, E, E, E, E}},
        {"end at once", {4, 5}, {E, E, E, E, E, E, E, E}},
    };
    for (const Case& c : cases) {
        Decoded d = decode_codes(2, c.codes, {0}, 255, 8);
        EXPECT_EQ(text(d.row), text(c.want)) << c.name << ": have the first, want the second";
        EXPECT_EQ(d.outcome, decode::DecodeOutcome::Completed) << c.name;
    }
}

TEST(Lzw, WidthGrowsAfterEntries511_1023_2047) {
    // min code size 8: after a clear, n root codes add n - 1 entries from 258 on. The code
    // stream is written with the widths a decoder must use, so a width change one code too
    // early or late misreads the rest (and the end code).
    struct Case {
        int roots;
        const char* name;
    };
    const Case cases[] = {{255, "entry 511 added by the last root"},
                          {256, "one code after entry 511"},
                          {767, "entry 1023 added by the last root"},
                          {1791, "entry 2047 added by the last root"},
                          {3838, "table full, 12 bits go on"},
                          {5000, "full table without a clear"}};
    for (const Case& c : cases) {
        std::vector<int> values = {256};
        for (int i = 0; i < c.roots; ++i) values.push_back((i * 7) % 256);
        values.push_back(257);
        Decoded d = decode_codes(8, values, {0}, 255, c.roots);
        std::vector<int> want;
        for (int i = 0; i < c.roots; ++i) want.push_back((i * 7) % 256);
        // Rows wrap at 320 columns: compare what landed in the first row.
        std::vector<int> have = d.row;
        have.resize(std::min(c.roots, 320));
        want.resize(have.size());
        EXPECT_EQ(text(have), text(want)) << c.name;
        EXPECT_EQ(d.outcome, decode::DecodeOutcome::Completed) << c.name;
    }
}

TEST(Lzw, EndOfData) {
    const std::vector<int> codes = {4, 1, 2, 6, 5};
    const Bytes data = support::pack_codes(support::codes_with_widths(2, codes));
    const auto n = static_cast<uint32_t>(data.size());
    struct Case {
        const char* name;
        Bytes after;
        decode::DecodeOutcome want;
        uint32_t position;  // file position after the decode
        std::string deferred;
    };
    const Case cases[] = {
        {"zero byte after the data", {0, 0x3B}, decode::DecodeOutcome::Completed, n + 2, ""},
        {"a further sub-block", {1, 9, 0, 0x3B}, decode::DecodeOutcome::MissingZeroByte, n + 2,
         "Missing a zero byte after an image display block."},
        {"the file ends after the data", {}, decode::DecodeOutcome::Completed, n + 1, ""},
    };
    for (const Case& c : cases) {
        Decoded d = decode_codes(2, codes, c.after, 255, 8);
        EXPECT_EQ(d.outcome, c.want) << c.name;
        EXPECT_EQ(d.position, c.position) << c.name << ": file position";
        EXPECT_EQ(d.deferred, c.deferred) << c.name;
        EXPECT_EQ(text(d.row), text({1, 2, 1, 2, E, E, E, E})) << c.name;
    }
}

TEST(Lzw, DataEndingWithoutEndCode) {
    // The data's zero-length sub-block ends the image when the end code is missing: the
    // zero-byte check is met by it and the file stands on the next block's introducer.
    // The codes fill their two bytes exactly (3 + 3 + 3 + 3 + 4 bits), so no padding bits
    // are left to form a further code.
    const std::vector<int> codes = {4, 1, 2, 6, 3};
    const Bytes data = support::pack_codes(support::codes_with_widths(2, codes));
    ASSERT_EQ(data.size(), 2u);
    Decoded d = decode_codes(2, codes, {0, 0x2C}, 255, 8);
    EXPECT_EQ(d.outcome, decode::DecodeOutcome::Completed);
    EXPECT_EQ(d.position, data.size() + 2) << "on the byte after the zero-length sub-block";
    EXPECT_EQ(text(d.row), text({1, 2, 1, 2, 3, E, E, E}));

    // An empty first sub-block is the terminator itself.
    support::ProgramFixture f;
    Program& p = f.program();
    ASSERT_TRUE(f.open_gif(std::string("\0\x2C", 2)));
    enter_13h(p);
    start_image(p, {});
    EXPECT_EQ(driver::run_decode(p).outcome, decode::DecodeOutcome::Completed);
    EXPECT_EQ(gif::file_position(p.file), 1u);
}

TEST(Lzw, CodeSplitAcrossSubBlocks) {
    // One-byte sub-blocks: every 3-bit code that straddles a byte takes its low bits from
    // one sub-block and its high bits from the next. The reader reads a sub-block only when
    // its first bit is needed, so the file ends up right after the end code's sub-block.
    const std::vector<int> codes = {4, 1, 2, 6, 7, 3, 0, 5};
    const Bytes data = support::pack_codes(support::codes_with_widths(2, codes));
    Decoded d = decode_codes(2, codes, {0}, 1, 10);
    EXPECT_EQ(d.outcome, decode::DecodeOutcome::Completed);
    EXPECT_EQ(text(d.row), text({1, 2, 1, 2, 2, 1, 3, 0, E, E}));
    EXPECT_EQ(d.position, 2 * data.size() + 1);
}

TEST(Lzw, CorruptChainStopsTheImage) {
    // clear, 1, then 7 beyond next_code (taken as 6: 1 1; old_code stays 7 as read), then 7
    // as next_code: the string of the never written entry 7 (0) with the first pixel, and
    // the new entry 7 gets old_code 7 as its prefix: its own prefix. The next 7 follows
    // that chain, which never reaches a root: the image ends there as at its end code.
    Decoded d = decode_codes(2, {4, 1, 7, 7, 7, 1, 5}, {0}, 255, 8);
    EXPECT_EQ(text(d.row), text({1, 1, 1, 0, 0, 1, E, E}));
    EXPECT_EQ(d.outcome, decode::DecodeOutcome::Completed) << "the zero byte follows the sub-block";
}

TEST(Lzw, CodesBeyondTheTableWalkItAsItStands) {
    // A code greater than next_code is decoded as next_code: the previous string, then its
    // first pixel, through the table as it stands, whose entries from next_code on still
    // hold what earlier images (or nothing: 0) left there. min code size 3: clear 8, end
    // 9, first entry 10.
    struct Case {
        const char* name;
        std::vector<std::vector<int>> images;  // the codes of each image, decoded in turn
        std::vector<int> want;                 // the last image's first row
        uint64_t codes, pixels;                // the last image's counts
    };
    const Case cases[] = {
        // 11 beyond 10: 1 1 (entry 10 = 1 1, old_code 11). 12 beyond 11: old_code 11 is
        // the never written entry 11 (prefix 0, suffix 0): 0 0, then the first pixel 1.
        {"a chain through an entry never written", {{8, 1, 11, 12, 3, 9}}, {1, 1, 1, 0, 0, 1, 3, E, E, E, E, E}, 6, 7},
        // The first image leaves 11 = 0 0, 12 = 11 0, 13 = 12 0. In the second, 13 beyond 11
        // gives 2 2 (entry 11 = 2 2) and 15 beyond 12 follows 13 through 12 as the first
        // image left it down to the new 11: 2 2 0 0, then the first pixel 2.
        {"a chain through an earlier image's entries",
         {{8, 0, 0, 11, 12, 13, 9}, {8, 1, 2, 13, 15, 3, 9}},
         {1, 2, 2, 2, 2, 2, 0, 0, 2, 3, E, E}, 7, 10},
    };
    for (const Case& c : cases) {
        support::ProgramFixture f("\x01" "at +1000\nq");
        Program& p = f.program();
        std::string file;
        for (const std::vector<int>& codes : c.images)
            file += bytes_of(support::sub_blocks(support::pack_codes(support::codes_with_widths(3, codes))));
        ASSERT_TRUE(f.open_gif(file));
        enter_13h(p);
        for (size_t i = 0; i < c.images.size(); ++i) {
            std::fill(p.video.window_base, p.video.window_base + 320, 0xEE);
            start_image(p, {.min_code_size = 3, .bits_per_pixel = 3, .width = 12});
            EXPECT_EQ(driver::run_decode(p).outcome, decode::DecodeOutcome::Completed) << c.name << " image " << i;
        }
        EXPECT_EQ(text(screen_row(p, 0, 12)), text(c.want)) << c.name << ": have the first, want the second";
        EXPECT_EQ(p.lzw.codes_read, c.codes) << c.name;
        EXPECT_EQ(p.lzw.pixels_decoded, c.pixels) << c.name;
        EXPECT_EQ(gif::file_position(p.file), file.size()) << c.name << ": every sub-block read";
    }
}

TEST(Lzw, LongRunOfOneColour) {
    // A plain area of 1000 x 1000 pixels makes strings far longer than 1025 pixels.
    Bytes pixels(1000 * 1000, 3);
    Bytes data = support::lzw_encode(pixels, 2);
    support::ProgramFixture f;
    Program& p = f.program();
    Bytes file = support::sub_blocks(data);
    ASSERT_TRUE(f.open_gif(bytes_of(file)));
    enter_13h(p);
    start_image(p, {.min_code_size = 2, .bits_per_pixel = 2, .width = 1000, .height = 1000});
    EXPECT_EQ(driver::run_decode(p).outcome, decode::DecodeOutcome::Completed);
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(p.video.window_base[i], 3) << "offset " << i;
    EXPECT_EQ(p.cursor.cursor_y, 1000) << "every pixel placed";
}

TEST(Lzw, PixelValuesAbove255AreLeftOut) {
    // min code size 9: a code after the clear code that is above every root stands for
    // itself; 300 cannot be a colour index, so it is left out and the cursor moves on.
    Decoded d = decode_codes(9, {512, 300, 7, 513}, {0}, 255, 4);
    EXPECT_EQ(text(d.row), text({E, 7, E, E}));
}

TEST(Lzw, KeyInterruptsAfterTheCurrentCode) {
    support::ProgramFixture f("\x01" "at +0\nx");
    Program& p = f.program();
    ASSERT_TRUE(f.open_gif(image_file({4, 1, 2, 6, 5})));
    enter_13h(p);
    start_image(p, {.width = 8});
    EXPECT_EQ(driver::run_decode(p).outcome, decode::DecodeOutcome::Interrupted);
    ASSERT_TRUE(p.view.interrupt_key.has_value());
    EXPECT_EQ(p.view.interrupt_key->ch, 'x');
    EXPECT_EQ(text(screen_row(p, 0, 3)), text({1, E, E})) << "one code's string, then the key";
}

TEST(Lzw, PaletteRuleOverThreeImages) {
    // Global, local, global: the local table recolours the screen, the next image using the
    // global table brings the global colours back. A second image with the same global
    // table does not load it again (the DAC is changed behind its back to show that). A
    // keystroke far ahead keeps the machine from winding down between the images.
    support::ProgramFixture f("\x01" "at +1000\nq");
    Program& p = f.program();
    platform::Adapter* adapter = platform::scripted_adapter(p.machine);
    ASSERT_NE(adapter, nullptr);
    std::string file;
    for (int i = 0; i < 4; ++i) file += image_file({4, 1, 5});
    ASSERT_TRUE(f.open_gif(file));
    p.video.display_mode = 0x13;
    p.log.images_shown = 0;
    gif::PaletteState& pal = p.palette;
    pal.palette_entries = 2;
    const std::array<uint8_t, 6> global = {1, 2, 3, 4, 5, 6}, local = {60, 50, 40, 30, 20, 10};
    struct Case {
        const char* name;
        text::PaletteSource wanted;
        bool force;
        const std::array<uint8_t, 6>* table;
        bool poke;  // the DAC is changed before the image
        std::array<uint8_t, 6> want;
    };
    const std::array<uint8_t, 6> poked = {9, 9, 9, 9, 9, 9};
    const Case cases[] = {
        {"first image, global", text::PaletteSource::Global, false, &global, false, global},
        {"same global table", text::PaletteSource::Global, false, &global, true, poked},
        {"local table", text::PaletteSource::Local, true, &local, false, local},
        {"global again", text::PaletteSource::Global, false, &global, false, global},
    };
    for (const Case& c : cases) {
        pal.wanted_palette = c.wanted;
        pal.force_palette_load = c.force;
        std::copy(c.table->begin(), c.table->end(), pal.current_palette.begin());
        if (c.poke) video::bios_set_dac_block(p.machine, 0, 2, poked.data());
        start_image(p, {.bits_per_pixel = 1});
        EXPECT_EQ(driver::run_decode(p).outcome, decode::DecodeOutcome::Completed) << c.name;
        EXPECT_EQ(p.video.window_base[0], 1) << c.name << ": the image was drawn";
        p.video.window_base[0] = 0;
        std::array<uint8_t, 6> dac{};
        std::copy(adapter->dac(), adapter->dac() + 6, dac.begin());
        EXPECT_EQ(dac, c.want) << c.name;
    }
    EXPECT_EQ(p.log.images_shown, 4);
}

TEST(Lzw, FirstImagePreparation) {
    // A key typed during the three-second settle is discarded; the mode is entered.
    support::ProgramFixture f("\x01" "at +1\nk");
    Program& p = f.program();
    ASSERT_TRUE(f.open_gif(image_file({4, 1, 5})));
    p.video.display_mode = 0x13;
    start_image(p, {});
    double before = p.machine.time_of_day();
    EXPECT_EQ(driver::run_decode(p).outcome, decode::DecodeOutcome::Completed);
    EXPECT_GE(p.machine.time_of_day() - before, 3.0);
    EXPECT_EQ(platform::scripted_adapter(p.machine)->mode(), 0x13);
    EXPECT_FALSE(p.view.interrupt_key.has_value());
    EXPECT_EQ(p.log.images_shown, 1);
}

}  // namespace

namespace {

TEST(Lzw, NoImageStartsOnceTheMachineWindsDown) {
    // The script has ended: the first image of the file is not begun, the mode is not set,
    // and the file goes straight to being closed (the screen is still in text mode).
    support::ProgramFixture f;
    Program& p = f.program();
    ASSERT_TRUE(f.open_gif(image_file({4, 1, 5})));
    p.video.display_mode = 0x13;
    start_image(p, {});
    platform::Key key;
    EXPECT_FALSE(p.machine.poll_key(key));
    ASSERT_TRUE(p.machine.stopping());
    const Step next = driver::run_step(p, Step::DecodeImage);
    EXPECT_EQ(next, Step::CloseFile) << "have " << to_string(next);
    EXPECT_EQ(p.log.images_shown, 0);
    EXPECT_FALSE(platform::scripted_adapter(p.machine)->graphics());
}

}  // namespace

namespace {

// The code loop places its strings through a faster road than put_pixel; the screen must
// be the one put_pixel gives pixel by pixel. Narrow images make long strings cross many
// row ends (within one row's width and beyond it); with transparency, in mode 13h and in
// a banked mode, interlaced and not, partly off the screen.
TEST(Lzw, StringsAcrossRowEndsAndTransparencyAsPutPixelPlacesThem) {
    struct Case {
        const char* name;
        uint16_t mode;
        int width, height, left, top;
        bool interlaced, transparent;
    };
    const Case cases[] = {
        {"13h, 3 columns", 0x13, 3, 400, 10, 5, false, false},
        {"13h, 7 columns, transparent", 0x13, 7, 300, 100, 0, false, true},
        {"13h, 13 columns, interlaced, transparent", 0x13, 13, 150, 300, 20, true, true},
        {"13h, partly off the left edge", 0x13, 40, 60, -20, 190, false, true},
        // Rows of 8 to 32 columns: each row's run written in line, as one or two blocks.
        {"13h, 8 columns, transparent", 0x13, 8, 190, 0, 3, false, true},
        {"13h, 11 columns, interlaced", 0x13, 11, 199, 5, 0, true, false},
        {"13h, 20 columns, transparent", 0x13, 20, 180, 250, 10, false, true},
        {"13h, 29 columns, interlaced, transparent", 0x13, 29, 200, 1, 0, true, true},
        {"13h, 32 columns", 0x13, 32, 150, 288, 50, false, false},
        {"13h, 33 columns, transparent", 0x13, 33, 150, 0, 50, false, true},
        {"101h, 24 columns across window ends, transparent", 0x101, 24, 480, 600, 0, false, true},
        // Rows above the screen and left of it: strings pass over them, none is written.
        {"13h, above and left of the screen", 0x13, 62, 40, -400, -300, false, true},
        {"13h, above the screen, then on it", 0x13, 30, 120, 10, -60, false, false},
        {"13h, above the screen and left of it, then on it", 0x13, 62, 60, -40, -30, false, true},
        {"13h, above and left of the screen, then on it", 0x13, 62, 400, -400, -300, false, false},
        {"101h, 5 columns across window ends", 0x101, 5, 480, 630, 0, false, true},
        {"101h, 70 columns, interlaced", 0x101, 70, 200, 600, 100, true, false},
        // Each pass after the first starts above the window: transparent strings there
        // move no window.
        {"101h, 70 columns, interlaced, transparent", 0x101, 70, 200, 600, 100, true, true},
        {"101h, 200 columns, interlaced, transparent", 0x101, 200, 300, 0, 60, true, true},
    };
    for (const Case& c : cases) {
        // Runs of one colour between single pixels make strings of every length up to a
        // few rows; colour 2 is the transparent one.
        Bytes pixels;
        for (int i = 0; pixels.size() < static_cast<size_t>(c.width * c.height); ++i) {
            pixels.insert(pixels.end(), static_cast<size_t>(1 + (i * 7) % 23), static_cast<uint8_t>(i % 4));
            pixels.push_back(static_cast<uint8_t>((i + 1) % 4));
        }
        pixels.resize(static_cast<size_t>(c.width * c.height));
        support::ProgramFixture fa, fb;
        Program* progs[2] = {&fa.program(), &fb.program()};
        const Bytes data = support::lzw_encode(pixels, 2);
        for (Program* p : progs) {
            p->video.display_mode = c.mode;
            video::vbe_get_mode_info(p->machine, c.mode, p->video.mode_info);
            video::set_display_mode(p->machine, p->video, true);
            platform::Adapter* a = platform::scripted_adapter(p->machine);
            std::fill(const_cast<uint8_t*>(a->display_memory()),
                      const_cast<uint8_t*>(a->display_memory()) + a->display_memory_size(), 0xEE);
            p->log.images_shown = 1;
            p->gce.gce_pending = c.transparent ? 4 : 0;
            p->gce.transparency_active = true;
            p->gce.transparent_index = 2;
        }
        ASSERT_TRUE(fa.open_gif(bytes_of(support::sub_blocks(data)))) << c.name;
        start_image(*progs[0], {.min_code_size = 2, .bits_per_pixel = 2, .width = c.width, .height = c.height,
                                .left = c.left, .top = c.top, .interlaced = c.interlaced});
        EXPECT_EQ(driver::run_decode(*progs[0]).outcome, decode::DecodeOutcome::Completed) << c.name;
        // The reference: every pixel through put_pixel.
        ASSERT_TRUE(fb.open_gif(bytes_of(support::sub_blocks(data)))) << c.name;
        start_image(*progs[1], {.min_code_size = 2, .bits_per_pixel = 2, .width = c.width, .height = c.height,
                                .left = c.left, .top = c.top, .interlaced = c.interlaced});
        progs[1]->cursor = decode::start_cursor(progs[1]->image);
        const decode::Placement place{progs[1]->image, progs[1]->gce};
        for (uint8_t v : pixels) decode::put_pixel(progs[1]->machine, progs[1]->video, progs[1]->cursor, place, v);
        const platform::Adapter* a = platform::scripted_adapter(progs[0]->machine);
        const platform::Adapter* b = platform::scripted_adapter(progs[1]->machine);
        const size_t size = a->display_memory_size();
        size_t first = 0;
        while (first < size && a->display_memory()[first] == b->display_memory()[first]) ++first;
        EXPECT_EQ(first, size) << c.name << ": the first difference at offset " << first;
        EXPECT_EQ(progs[0]->cursor.cursor_y, progs[1]->cursor.cursor_y) << c.name;
    }
}

}  // namespace
