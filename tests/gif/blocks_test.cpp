// The block loop: the screen text and log bytes of every extension kind, the fatal format
// errors at once and deferred, and the NETSCAPE animation loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/gif_builder.h"
#include "support/report_walk.h"

namespace {

using namespace std::string_literals;
using support::Bytes;
using support::GifBuilder;
using support::log_text;
using support::ReportWalk;
using support::screen_text;
using support::WalkOptions;

// Every file starts with the same header: GIF89a, 16 x 16, a 2-bit global table.
GifBuilder with_header() {
    GifBuilder b;
    // The screen is 16 by 16 with a global table flagged at 2 bits, so the gray table that follows
    // must be built for the same 2 bits; change one and the other has to change with it.
    b.header().screen({.width = 16, .height = 16, .global_table = true, .bits_per_pixel = 2})
        .color_table(support::gray_table(2));
    return b;
}

// Splices the raw bytes of a separately built body in after the fixed header. With trailer set to
// false the file stops right after the last block, which is how the tests reach the end of the
// file inside the loop.
Bytes file_of(const GifBuilder& body, bool trailer = true) {
    GifBuilder b = with_header();
    b.raw(body.bytes());
    if (trailer) b.trailer();
    return b.bytes();
}

// The report of a file that holds nothing but the header and the trailer.
struct HeaderReport {
    std::string screen, log;
};
// Runs the empty file once, on first use, and hands the same report to every later caller. The
// expected header lines are thus measured from a real walk and never spelled out in the tests.
const HeaderReport& header_report() {
    static const HeaderReport r = [] {
        ReportWalk w(file_of(GifBuilder{}));
        w.run();
        std::string log = w.log();
        // Cuts the closing lines off the end so that what remains is a pure prefix of any longer
        // log. This relies on the log being at least as long as the closing text, since the
        // subtraction is unsigned.
        log.resize(log.size() - support::record_closing().size());
        return HeaderReport{w.screen(), log};
    }();
    return r;
}

// What the walk added to the screen and to the log after the header's lines; the log must
// end with the record's closing lines, which are taken off.
std::string blocks_screen(const ReportWalk& w) {
    const std::string& s = w.screen();
    const std::string& h = header_report().screen;
    EXPECT_EQ(s.substr(0, h.size()), h) << "the header's lines come first";
    // The expectation above does not stop the function, so the screen may be shorter than the
    // header here. Clamping the start keeps substr from throwing out_of_range and lets the
    // caller's own comparison report the failure.
    return s.substr(std::min(h.size(), s.size()));
}

// Strips the known header lines from the front and the closing lines from the back, checking both,
// so a case lists just the lines its own blocks produced.
std::string blocks_log(const ReportWalk& w) {
    std::string log = w.log();
    const std::string closing = support::record_closing();
    const std::string& h = header_report().log;
    EXPECT_GE(log.size(), h.size() + closing.size()) << "log too short: " << log;
    // EXPECT_GE records a failure but carries on. Returning the whole log here keeps the unsigned
    // length arithmetic below from wrapping around.
    if (log.size() < h.size() + closing.size()) return log;
    EXPECT_EQ(log.substr(0, h.size()), h) << "the header's lines come first";
    EXPECT_EQ(log.substr(log.size() - closing.size()), closing) << "the record is closed";
    return log.substr(h.size(), log.size() - h.size() - closing.size());
}

// A small image with no colour table of its own, and its report.
GifBuilder& small_image(GifBuilder& b) { return b.image({.width = 2, .height = 2}, {0, 1, 2, 3}); }
const std::string kImageScreen = screen_text(
    {"Image descriptor block:", "  starts at: 0 , 0", "  size is: 2 x 2", "  sort flag is NOT on"});
// The log copy differs from the screen copy by one leading empty line, so the two constants are
// not interchangeable.
const std::string kImageLog = log_text(
    {"", "Image descriptor block:", "  starts at: 0 , 0", "  size is: 2 x 2", "  sort flag is NOT on"});

GifBuilder body() { return GifBuilder{}; }

TEST(BlockLoop, ReportsEveryBlockKindByteForByte) {
    // One file and what its walk must leave behind. The defaults describe a well-formed file: it
    // ends in the command wait with nothing deferred, has a trailer and runs with transparency on,
    // so most rows stop after the log text.
    struct Case {
        const char* name;
        GifBuilder blocks;
        std::string screen;
        std::string log;
        // A format error before any image ends in CloseFile with the message on the screen and in
        // the log. After an image the walk still ends in AwaitCommand, and the message waits in
        // the deferred field instead.
        Step end = Step::AwaitCommand;
        std::string deferred;
        bool trailer = true;
        // Turning this off must not alter the logged transparency line; the effect on the stored
        // state is checked in the next test.
        int use_transparency = 1;
    };
    // small_image takes a non-const reference, which the temporary from body() cannot bind to, so
    // bodies that contain an image are named here and moved into the table.
    GifBuilder image_then_zero = body();
    small_image(image_then_zero).byte(0x00);
    GifBuilder zero_then_image = body();
    zero_then_image.byte(0x00);
    small_image(zero_then_image);
    // The faulty extension comes after a complete image, which is what turns an immediate abort
    // into a deferred message.
    GifBuilder image_then_gce5 = body();
    small_image(image_then_gce5).graphic_control({.block_size = 5});
    GifBuilder image_no_trailer = body();
    small_image(image_no_trailer);
    GifBuilder cut_loop = body();
    // Introducer 21h, label FFh and the 11 identifier bytes are complete, but the sub-block
    // announces 3 bytes and just one follows. The expected log therefore shows a 3-byte data block
    // holding a single byte, with no loop count line.
    cut_loop.byte(0x21).byte(0xFF).byte(11).raw("NETSCAPE2.0").byte(3).byte(1);

    const std::string gce = "Graphic Control Extension:";
    const std::string app_head = "Application Extension:";
    // Packed 1Dh is 0001 1101: bits 2 to 4 give disposal 7, bit 1 (user input) is clear and bit 0
    // (transparency) is set. Delays are in hundredths, so 300 logs as 3.00 and 7 as 0.07 seconds.
    // A loop sub-block must be 3 bytes long and start with 1, under NETSCAPE 2.0; the near misses
    // are logged as data. The s suffix keeps embedded zero bytes, where a plain literal would end
    // at the first one. The skipped extension carries 2Ch and 3Bh, the image and trailer
    // introducers, so walking by length is what gets past them.
    const Case cases[] = {
        {"graphic control packed 1Dh: disposal 7 reported on the screen",
         body().graphic_control({.transparent_index = 3, .packed = 0x1D}),
         screen_text({"", gce, "  invalid disposal method: 7 - changed to 0."}),
         log_text({"", gce, "  invalid disposal method: 7 - changed to 0.",
                   "  delay time:    0.00 seconds", "  user input flag is NOT set",
                   "  transparent color is set to palette entry 3"})},
        {"user input flag with delay 0",
         body().graphic_control({.user_input = true}),
         screen_text({"", gce}),
         log_text({"", gce, "  disposal method: 0", "  delay time:    0.00 seconds",
                   "  user input flag is set", "  transparent color flag is NOT set"})},
        {"user input flag with delay 300, disposal 2",
         body().graphic_control({.disposal = 2, .user_input = true, .delay = 300}),
         screen_text({"", gce}),
         log_text({"", gce, "  disposal method: 2", "  delay time:    3.00 seconds",
                   "  user input flag is set", "  transparent color flag is NOT set"})},
        {"delay 7",
         body().graphic_control({.delay = 7}),
         screen_text({"", gce}),
         log_text({"", gce, "  disposal method: 0", "  delay time:    0.07 seconds",
                   "  user input flag is NOT set", "  transparent color flag is NOT set"})},
        {"transparency logged with the toggle off",
         body().graphic_control({.transparent = true, .transparent_index = 9}),
         screen_text({"", gce}),
         log_text({"", gce, "  disposal method: 0", "  delay time:    0.00 seconds",
                   "  user input flag is NOT set", "  transparent color is set to palette entry 9"}),
         Step::AwaitCommand, "", true, 0},
        {"NETSCAPE loop count 0",
         body().netscape_loop(0),
         "",
         log_text({"", app_head, "  identifier: NETSCAPE", "  authentication code: 2.0",
                   "  loop count: 0"})},
        {"application extension of length 10 before any image",
         body().application({.block_size = 10, .identifier = "NETSCAP"}),
         screen_text({"Application Extension has an invalid length: 10"}),
         log_text({"", "Application Extension has an invalid length: 10"}), Step::CloseFile},
        {"NETSCAPE sub-blocks that are no loop sub-block, and another application",
         body().application({.sub_blocks = {"\x02\x05\x00"s, "\x01\x05\x00\x00"s, "\x01\x05"s}})
             .application({.identifier = "ANIMEXTS", .authentication = "1.0",
                           .sub_blocks = {"\x01\x05\x00"s}}),
         "",
         log_text({"", app_head, "  identifier: NETSCAPE", "  authentication code: 2.0",
                   "  data block: 3 bytes:", "\x02\x05\x00"s, "  data block: 4 bytes:",
                   "\x01\x05\x00\x00"s, "  data block: 2 bytes:", "\x01\x05", "", app_head,
                   "  identifier: ANIMEXTS", "  authentication code: 1.0",
                   "  data block: 3 bytes:", "\x01\x05\x00"s})},
        {"comment of two sub-blocks, one holding CR LF",
         body().comment({"hello", "line\r\nnext"}),
         "",
         log_text({"", "Comment Extension:", "  data block: ", "hello", "  data block: ",
                   "line", "next"})},
        {"label 01h bypassed",
         body().extension(0x01, {"abcdefghijkl", "x"}),
         screen_text({"Extension block with ID 1 bypassed."}),
         log_text({"", "Extension block with ID 1 bypassed."})},
        {"label 00h bypassed, then a comment",
         body().extension(0x00, {"\x2C\x3B"}).comment({"after"}),
         screen_text({"Extension block with ID 0 bypassed."}),
         log_text({"", "Extension block with ID 0 bypassed.", "", "Comment Extension:",
                   "  data block: ", "after"})},
        {"introducer 00h before any image: abandoned at once",
         std::move(zero_then_image),
         screen_text({"Bad block ID 0 encountered."}),
         log_text({"Bad block ID 0 encountered."}), Step::CloseFile},
        {"introducer 00h after an image: deferred",
         std::move(image_then_zero),
         kImageScreen, kImageLog, Step::AwaitCommand, "Bad block ID 0 encountered."},
        {"introducer 3Ah",
         body().byte(0x3A),
         screen_text({"Bad block ID 58 encountered."}),
         log_text({"Bad block ID 58 encountered."}), Step::CloseFile},
        {"graphic control block size 5 before any image",
         body().graphic_control({.block_size = 5}),
         screen_text({"", gce, "  Graphic Control Extension block size is not equal to 4."}),
         log_text({"", gce, "  Graphic Control Extension block size is not equal to 4."}),
         Step::CloseFile},
        {"graphic control block size 5 after an image: deferred without the blanks",
         std::move(image_then_gce5),
         kImageScreen, kImageLog + log_text({"", gce}), Step::AwaitCommand,
         "Graphic Control Extension block size is not equal to 4."},
        {"graphic control terminator not zero",
         body().graphic_control({.terminator = 7}),
         screen_text({"", gce, "  Graphic Control Extension block terminator is not zero."}),
         log_text({"", gce, "  Graphic Control Extension block terminator is not zero."}),
         Step::CloseFile},
        {"loop sub-block cut short by the end of the file: a data block",
         std::move(cut_loop),
         screen_text({"Bad block ID 0 encountered."}),
         log_text({"", app_head, "  identifier: NETSCAPE", "  authentication code: 2.0",
                   "  data block: 3 bytes:", "\x01", "Bad block ID 0 encountered."}),
         Step::CloseFile, "", false},
        {"no trailer after an image",
         std::move(image_no_trailer),
         kImageScreen, kImageLog, Step::AwaitCommand, "Bad block ID 0 encountered.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh walk for each row, so no state such as a deferred message or a pending graphic
        // control carries over from the row before.
        ReportWalk w(file_of(c.blocks, c.trailer), {.use_transparency = c.use_transparency});
        const Step end = w.run();
        EXPECT_EQ(blocks_screen(w), c.screen);
        EXPECT_EQ(blocks_log(w), c.log);
        EXPECT_EQ(end, c.end) << "have step " << to_string(end) << ", want " << to_string(c.end);
        EXPECT_EQ(w.program().log.deferred_message, c.deferred);
    }
}

TEST(BlockLoop, GraphicControlStateForTheNextImage) {
    // After the extension and the toggle come the expected values of the stored fields, in the
    // order disposal, transparency, user input, delay and index.
    struct Case {
        const char* name;
        support::GraphicControl g;
        int use_transparency;
        int disposal, transparency_active, user_input_flag;
        uint16_t delay_time;
        uint8_t transparent_index;
    };
    // The stored state can differ from the logged text: user input with delay 0 is stored as 500,
    // that is 5 seconds, though the log says 0.00. With the toggle off, index 9 is still stored
    // but transparency stays inactive. Packed F0h is 1111 0000: bits 2 to 4 give 4, which is
    // replaced by 0, and the top three bits have no effect.
    const Case cases[] = {
        {"packed 1Dh", {.transparent_index = 3, .packed = 0x1D}, 1, 0, 1, 0, 0, 3},
        {"user input, delay 0 becomes 500", {.user_input = true}, 1, 0, 0, 1, 500, 0},
        {"user input, delay 300 kept", {.user_input = true, .delay = 300}, 1, 0, 0, 1, 300, 0},
        {"delay without user input kept", {.delay = 7}, 1, 0, 0, 0, 7, 0},
        {"disposal 3, transparency on", {.disposal = 3, .transparent = true, .transparent_index = 200}, 1, 3, 1, 0, 0, 200},
        {"transparency with the toggle off", {.transparent = true, .transparent_index = 9}, 0, 0, 0, 0, 0, 9},
        {"disposal 4 replaced, high bits ignored", {.packed = 0xF0}, 1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportWalk w(file_of(body().graphic_control(c.g)), {.use_transparency = c.use_transparency});
        w.run();
        const gif::GraphicControl& g = w.program().gce;
        // Holds 4 after each of these extensions, whatever their flags; no image follows in these
        // files.
        EXPECT_EQ(g.gce_pending, 4);
        EXPECT_EQ(g.disposal_method, c.disposal);
        EXPECT_EQ(g.transparency_active, c.transparency_active);
        EXPECT_EQ(g.user_input_flag, c.user_input_flag);
        EXPECT_EQ(g.delay_time, c.delay_time);
        EXPECT_EQ(g.transparent_index, c.transparent_index);
    }
}

// The count is the number of repeats, not of walks: the first pass plus 5 restarts shows the image
// 6 times.
TEST(BlockLoop, LoopCountFiveWalksSixTimesAndLogsOnlyTheFirst) {
    GifBuilder blocks = body();
    blocks.netscape_loop(5);
    // Must be taken before the image is appended: the header's length plus the body so far is the
    // file offset of the first byte after the extension.
    const size_t restart = with_header().offset() + blocks.offset();
    small_image(blocks);
    ReportWalk w(file_of(blocks));
    // Stops at the first image, before any repeat, so the count can still be seen at its full
    // value of 5 and the restart position is already set.
    ASSERT_TRUE(w.run_until(Step::ImageDescriptor));
    EXPECT_EQ(w.program().walk.loop_count, 5);
    EXPECT_EQ(w.program().walk.loop_restart_position, restart)
        << "the restart position is the block after the extension";
    const Step end = w.finish();

    EXPECT_EQ(end, Step::AwaitCommand) << "have step " << to_string(end) << ", want " << to_string(Step::AwaitCommand);
    EXPECT_EQ(w.images_skipped(), 6) << "have " << w.images_skipped() << " images, want 6";
    EXPECT_EQ(w.restarts(), 5);
    // Once the repeats are used up the position goes back to 0, which means that no loop is armed.
    EXPECT_EQ(w.program().walk.loop_restart_position, 0u);
    EXPECT_EQ(w.program().log.logging_on, 0) << "a restart turns the log off";
    // Nothing of the repeated walks reaches the log or the screen; the record is closed.
    EXPECT_EQ(blocks_screen(w), kImageScreen);
    // The image's lines appear once although the image was walked 6 times.
    EXPECT_EQ(blocks_log(w), log_text({"", "Application Extension:", "  identifier: NETSCAPE",
                                       "  authentication code: 2.0", "  loop count: 5"}) +
                                 kImageLog);
}

TEST(BlockLoop, LoopCountZeroRepeatsWithoutEnd) {
    GifBuilder blocks = body();
    small_image(blocks.netscape_loop(0));
    // A count of 0 never runs out, so the walk itself has no end; the cap of 50 restarts is what
    // brings the test back.
    ReportWalk w(file_of(blocks), {.max_restarts = 50});
    w.run();
    EXPECT_TRUE(w.ran_away()) << "the animation stops only for a key";
    // The first pass plus the 50 permitted restarts.
    EXPECT_EQ(w.images_skipped(), 51);
    // The loop is still armed when the cap cuts it off, in contrast to a finite count, which ends
    // with the position at 0.
    EXPECT_NE(w.program().walk.loop_restart_position, 0u);
    EXPECT_EQ(w.program().walk.loop_count, 0);
}

// A pass that meets no image must not start another one, whatever the loop count says; otherwise
// the walk would spin without ever showing anything.
TEST(BlockLoop, EndlessLoopWithoutAnImageEndsInTheCommandWait) {
    struct Case {
        const char* name;
        GifBuilder blocks;
        int images, restarts;
    };
    GifBuilder after_last = body();
    // The restart point lies behind the only image. The first pass has seen an image, so one
    // restart happens; the second pass finds just the comment and ends the loop, giving 1 image
    // and 1 restart.
    small_image(after_last).netscape_loop(0).comment({"tail"});
    GifBuilder count_three = body();
    count_three.netscape_loop(3).comment({"no image"});
    const Case cases[] = {
        {"no image at all", body().netscape_loop(0), 0, 0},
        {"no image at all, count 3", std::move(count_three), 0, 0},
        {"loop extension after the last image", std::move(after_last), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The step limit turns an endless repeat into a test failure instead of a hang.
        ReportWalk w(file_of(c.blocks), {.max_steps = 1000});
        const Step end = w.run();
        EXPECT_FALSE(w.ran_away());
        EXPECT_EQ(end, Step::AwaitCommand) << "have step " << to_string(end) << ", want " << to_string(Step::AwaitCommand);
        EXPECT_EQ(w.images_skipped(), c.images);
        EXPECT_EQ(w.restarts(), c.restarts);
        EXPECT_EQ(w.program().log.deferred_message, "");
    }
}

TEST(BlockLoop, LoopRestartsAfterTheWholeExtension) {
    // NETSCAPE2.0 with a buffering sub-block after the loop sub-block: the repeated walk
    // starts at the block after the extension, not inside it.
    GifBuilder blocks = body();
    // The first sub-block holds the count as a little-endian 02 00, so 2 repeats. The second is 5
    // bytes starting with 2, which is no loop sub-block and is expected in the log as plain data.
    blocks.application({.sub_blocks = {"\x01\x02\x00"s, "\x02\x00\x10\x00\x00"s}});
    // Counts the whole extension, second sub-block and terminator included. A position noted right
    // after the loop sub-block would fall short of this and make the repeat read sub-block bytes
    // as block introducers.
    const size_t restart = with_header().offset() + blocks.offset();
    small_image(blocks);
    ReportWalk w(file_of(blocks));
    ASSERT_TRUE(w.run_until(Step::ImageDescriptor));
    EXPECT_EQ(w.program().walk.loop_restart_position, restart);
    const Step end = w.finish();
    EXPECT_EQ(end, Step::AwaitCommand) << "have step " << to_string(end) << ", want " << to_string(Step::AwaitCommand);
    // One first pass plus the 2 repeats.
    EXPECT_EQ(w.images_skipped(), 3);
    EXPECT_EQ(w.program().log.deferred_message, "");
    EXPECT_EQ(blocks_log(w),
              log_text({"", "Application Extension:", "  identifier: NETSCAPE",
                        "  authentication code: 2.0", "  loop count: 2", "  data block: 5 bytes:",
                        "\x02\x00\x10\x00\x00"s}) +
                  kImageLog);
}

TEST(BlockLoop, StartWalkResetsTheWalkAndTheViewport) {
    ReportWalk w(file_of(body().comment({"x"})));
    Program& p = w.program();
    // Stale values, each different from what a fresh walk must hold, are planted before the walk
    // starts, so a field that is not reset shows up below.
    p.view.scroll_x = 5;
    p.view.scroll_y = 6;
    p.view.extent_right = 7;
    p.view.extent_bottom = 8;
    p.walk.display_pass = 2;
    p.walk.loop_restart_position = 99;
    // Runs through the steps before the block loop, the walk's start among them, and stops before
    // a block is read.
    ASSERT_TRUE(w.run_until(Step::BlockLoop));
    EXPECT_EQ(p.walk.display_pass, 1);
    EXPECT_EQ(p.walk.loop_restart_position, 0u);
    // The first block begins right behind the header, screen descriptor and global table.
    EXPECT_EQ(p.walk.first_block_position, with_header().offset());
    EXPECT_EQ(p.view.scroll_x, 0);
    EXPECT_EQ(p.view.scroll_y, 0);
    EXPECT_EQ(p.view.extent_right, 0);
    EXPECT_EQ(p.view.extent_bottom, 0);
}

TEST(BlockLoop, WithoutConsentTheLogStaysEmpty) {
    GifBuilder blocks = body();
    small_image(blocks.comment({"c"}).extension(0x01, {"p"}));
    ReportWalk w(file_of(blocks), {.logging = false});
    w.run();
    // Not even the header or the closing lines may be written. For that reason blocks_log cannot
    // be used here: it expects both.
    EXPECT_EQ(w.log(), "");
    // The comment extension leaves no trace on the screen, so the bypassed extension and the image
    // are all that follows the header.
    EXPECT_EQ(w.screen().substr(header_report().screen.size()),
              screen_text({"Extension block with ID 1 bypassed."}) + kImageScreen);
}

}  // namespace

// Kept one at a time, each block ends the block loop and waits to be taken; none gathers in
// the file's record.
TEST(BlockLoop, BlocksKeptOneAtATimeEndTheLoopEach) {
    using gif::BlockEnd;
    using gif::BlockKind;
    // Named apart from Step, which a local type of the same name would hide in the run_until call
    // below.
    struct Step2 {
        BlockEnd end;
        std::vector<BlockKind> taken;  // what the road takes after that end
    };
    struct Case {
        const char* name;
        GifBuilder blocks;
        // Off for the faulty files, where the loop must stop before it could reach a trailer.
        bool trailer;
        std::vector<Step2> want;
    };
    GifBuilder to_image = body();
    small_image(to_image.comment({"a"}).graphic_control({}));
    GifBuilder to_trailer = body();
    to_trailer.comment({"a"});
    GifBuilder bad_id = body();
    bad_id.comment({"a"}).byte(0x00);
    GifBuilder gce5 = body();
    gce5.comment({"a"}).graphic_control({.block_size = 5});
    // The end and the kept block are separate results. An image or an unknown id ends the loop
    // with nothing to take, the trailer is itself kept, and a graphic control with a wrong size is
    // still handed over along with the fault.
    const Case cases[] = {
        {"to an image", std::move(to_image), true,
         {{BlockEnd::Kept, {BlockKind::Comment}}, {BlockEnd::Kept, {BlockKind::GraphicControl}}, {BlockEnd::Image, {}}}},
        {"to the trailer", std::move(to_trailer), true,
         {{BlockEnd::Kept, {BlockKind::Comment}}, {BlockEnd::Trailer, {BlockKind::Trailer}}}},
        {"to a bad block id", std::move(bad_id), false,
         {{BlockEnd::Kept, {BlockKind::Comment}}, {BlockEnd::Fault, {}}}},
        {"to an extension it cannot walk past", std::move(gce5), false,
         {{BlockEnd::Kept, {BlockKind::Comment}}, {BlockEnd::Fault, {BlockKind::GraphicControl}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportWalk w(file_of(c.blocks, c.trailer));
        // Lets the walk read the header and then halts, so the file stands at the first block and
        // the test can call the block loop itself.
        ASSERT_TRUE(w.run_until(Step::BlockLoop));
        Program& p = w.program();
        p.records.on = true;
        // Has to be set before the first call below, together with the switch above, for the loop
        // to return after each block.
        p.records.one_at_a_time = true;
        for (const Step2& s : c.want) {
            // Each call picks up where the previous one stopped, because the file, walk and
            // records belong to the program and are passed in again.
            const gif::BlockLoopOutcome o =
                gif::block_loop(p.file, p.log, p.machine, p.gce, p.walk, true, p.records);
            EXPECT_EQ(o.end, s.end) << "have " << to_string(o.end) << ", want " << to_string(s.end);
            // Takes blocks until none is left, so a second block kept by the same call would make
            // the list too long and fail the comparison.
            std::vector<BlockKind> taken;
            while (const auto block = gif::take_kept_block(p.records)) taken.push_back(block->kind);
            EXPECT_EQ(taken, s.taken) << "after " << to_string(s.end);
            EXPECT_TRUE(p.records.file.blocks.empty());
            // After a wrong end the remaining expectations no longer line up with the file, and
            // going on would just add misleading failures.
            if (o.end != s.end) break;
        }
        w.finish();
    }
}
