// The structure report of the real binary: every block kind on the screen and in the log
// byte for byte, a file abandoned at a bad block, an error kept until the display ends, and
// an animation loop that adds nothing to the record but still closes it.
#include <gtest/gtest.h>

#include <string>

#include "e2e/console_text.h"
#include "support/gif_builder.h"
#include "support/report_walk.h"
#include "support/run_palimar.h"

namespace {

using namespace e2e;
using namespace std::string_literals;
using support::GifBuilder;
using support::log_text;
using support::PalimarRun;
using support::run_palimar;
using support::screen_text;

// GIF89a, 8 x 4, a 1-bit global table of black and white.
GifBuilder with_header() {
    GifBuilder b;
    b.header().screen({.width = 8, .height = 4, .global_table = true, .color_resolution = 1,
                       .bits_per_pixel = 1})
        .color_table(support::gray_table(1));
    return b;
}

// The screen and the log differ after the header: the log goes on to list the global colour map,
// the screen does not. A change to a header line therefore has to be made in both constants. The
// length of 6 bytes is 2 entries of 3 bytes.
const std::string kHeaderScreen = screen_text({
    "", "GIF file name: a.gif", "", "Header:", "  Signature: GIF89a",
    "  Logical screen width x height: 8 x 4 pixels.", "  Global color table is present",
    "    background color is set to palette entry 0", "  Color resolution: 1 bits.",
    "  Global color table sort flag is NOT on", "  Global bits / pixel: 1",
    "  Global palette entries: 2, length: 6 bytes", "  Pixel aspect ratio: not specified"});
const std::string kHeaderLog = log_text({
    "", "GIF file name: a.gif", "", "Header:", "  Signature: GIF89a",
    "  Logical screen width x height: 8 x 4 pixels.", "  Global color table is present",
    "    background color is set to palette entry 0", "  Color resolution: 1 bits.",
    "  Global color table sort flag is NOT on", "  Global bits / pixel: 1",
    "  Global palette entries: 2, length: 6 bytes", "  Pixel aspect ratio: not specified", "",
    "Global Color Map:", "  palette entries: 2:", "      0:     0,  0,  0   255,255,255"});

// The console from the start to the file's prompt, on the adapter without VBE.
std::string start(const std::string& dir) {
    // dir is the directory of the run, which the consent question names. It is known once
    // run_palimar has returned, so the expected text is put together after the run.
    return kBanner + consent_question(dir) + consent_answer("y", true) + kProbeAndHelp + prompt("a.gif");
}

// The mode notice of the adapter without VBE and its key.
const std::string kModeNotice = "\nImage will be displayed in video mode 13h\n\nPress any key to continue\n";

// The input is consumed in order: y for the consent question, two spaces before the file prompt,
// the file name, then keys. A program change that adds or drops a wait shifts everything after it.
// For a file with an image, keys holds one key for the mode notice and one for the command wait.
PalimarRun viewing(const GifBuilder& file, const std::string& keys) {
    PalimarRun run;
    run.args = {"--adapter", "vga"};
    run.files = {{"a.gif", file.str()}};
    run.input = "y  a.gif\n" + keys;
    return run;
}

TEST(Report, EveryBlockKindOnTheScreenAndInTheLog) {
    GifBuilder b = with_header();
    b.comment({"made by hand", "two\r\nlines"})
        .application({.identifier = "XMP Data", .authentication = "XMP", .sub_blocks = {"<x/>"}})
        .extension(0x01, {"\x0C\x00\x00\x00 plain text"s})
        .graphic_control({.disposal = 1, .user_input = true, .transparent = true,
                          .transparent_index = 1})
        .image({.left = 1, .top = 2, .width = 3, .height = 2, .interlaced = true, .sort = true},
               {0, 1, 0, 1, 0, 1})
        .trailer();
    // Return ends the display at the command wait.
    const auto r = run_palimar(viewing(b, " \r"));
    // The screen gets a shorter report than the log: the comment and application blocks are
    // missing here, and the graphic control extension shows its heading without its fields.
    const std::string report = screen_text({
        "Extension block with ID 1 bypassed.", "", "Graphic Control Extension:",
        "Image descriptor block:", "  starts at: 1 , 2", "  size is: 3 x 2",
        "  interlaced flag is on", "  sort flag is on"});
    // After the display the text screen is cleared and the file prompt returns. The input is used
    // up by then, so the prompt gets an empty answer and the program ends.
    EXPECT_EQ(r.out, start(r.dir) + kHeaderScreen + report + kModeNotice + kTextScreenCleared + "\n" + prompt("") +
                         kEndOfProgram);
    // Each sub-block has its own "data block:" line, and the CR LF inside the second comment block
    // splits it into two lines. For the application block the line also gives the byte count, 4
    // for "<x/>". The interlaced line appears for this image alone among these tests, while the
    // sort flag has a line whether it is on or off.
    EXPECT_EQ(r.log, kHeaderLog + log_text({
        "", "Comment Extension:", "  data block: ", "made by hand", "  data block: ", "two", "lines",
        "", "Application Extension:", "  identifier: XMP Data", "  authentication code: XMP",
        "  data block: 4 bytes:", "<x/>",
        "", "Extension block with ID 1 bypassed.",
        "", "Graphic Control Extension:", "  disposal method: 1", "  delay time:    0.00 seconds",
        "  user input flag is set", "  transparent color is set to palette entry 1",
        "", "Image descriptor block:", "  starts at: 1 , 2", "  size is: 3 x 2",
        "  interlaced flag is on", "  sort flag is on"}) + support::record_closing());
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Report, BadBlockBeforeAnyImageAbandonsTheFile) {
    GifBuilder b = with_header();
    // The zero stands where a block ID is expected. The trailer after it has no effect on the
    // expected text, as reading stops at the bad ID.
    b.comment({"c"}).byte(0x00).trailer();
    const auto r = run_palimar(viewing(b, "\n"));
    // No image was reached, so there is no mode notice and no cleared screen, and the message
    // comes directly after the header. The comment block leaves no trace on the screen.
    EXPECT_EQ(r.out, start(r.dir) + kHeaderScreen + screen_text({"Bad block ID 0 encountered.", ""}) +
                         prompt("") + kEndOfProgram);
    // Here the message goes into the log as well, directly after the comment and without a blank
    // line between. An abandoned file still gets its closing lines.
    EXPECT_EQ(r.log, kHeaderLog + log_text({"", "Comment Extension:", "  data block: ", "c",
                                            "Bad block ID 0 encountered."}) +
                         support::record_closing());
}

TEST(Report, ErrorAfterAnImageWaitsForTheEndOfTheDisplay) {
    GifBuilder b = with_header();
    // The wrong size comes after an image, so when it is found there is already a picture to
    // display.
    b.image({.width = 2, .height = 1}, {1, 0}).graphic_control({.block_size = 5}).trailer();
    const auto r = run_palimar(viewing(b, " \r"));
    const std::string image = screen_text({"Image descriptor block:", "  starts at: 0 , 0",
                                           "  size is: 2 x 1", "  sort flag is NOT on"});
    // The message comes after the cleared text screen instead of among the report lines, where the
    // display would have wiped it before it could be read.
    EXPECT_EQ(r.out, start(r.dir) + kHeaderScreen + image + kModeNotice + kTextScreenCleared +
                         screen_text({"Graphic Control Extension block size is not equal to 4."}) +
                         prompt("") + kEndOfProgram);
    // The log has the heading of the faulty extension but not the message, unlike the log of a
    // file abandoned before any image.
    EXPECT_EQ(r.log, kHeaderLog + log_text({"", "Image descriptor block:", "  starts at: 0 , 0",
                                            "  size is: 2 x 1", "  sort flag is NOT on", "",
                                            "Graphic Control Extension:"}) +
                         support::record_closing());
}

TEST(Report, LoopRestartsLogNothingMoreAndTheRecordIsClosed) {
    GifBuilder b = with_header();
    // The delay counts hundredths of a second, so 10 is logged as 0.10. The comment stands after
    // the image, which makes it part of what a restart would pass again.
    b.netscape_loop(2)
        .graphic_control({.delay = 10})
        .image({.width = 2, .height = 1}, {1, 0})
        .comment({"end of the loop"})
        .trailer();
    const auto r = run_palimar(viewing(b, " \r"));
    // Each block is listed once, in file order, although the file asks for repeats, and the
    // closing lines come once at the end. Lines logged again by a restart would show between the
    // comment and the closing lines.
    EXPECT_EQ(r.log, kHeaderLog + log_text({
        "", "Application Extension:", "  identifier: NETSCAPE", "  authentication code: 2.0",
        "  loop count: 2",
        "", "Graphic Control Extension:", "  disposal method: 0", "  delay time:    0.10 seconds",
        "  user input flag is NOT set", "  transparent color flag is NOT set",
        "", "Image descriptor block:", "  starts at: 0 , 0", "  size is: 2 x 1", "  sort flag is NOT on",
        "", "Comment Extension:", "  data block: ", "end of the loop"}) + support::record_closing());
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
