// palimar --stats FILE: built files whose byte budget, frames and savings are given line by
// line, the JSON object with the same values, and the options that do not go with it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/gif_builder.h"
#include "support/run_palimar.h"

namespace {

using nlohmann::json;
using support::Bytes;
using support::GifBuilder;

// Runs the program on one built file. An empty `format` gives plain `--stats`, and "json" gives
// `--stats=json`. The file is stored as a.gif, so every expected report that comes through here
// starts with, or holds, that name.
support::PalimarResult stats(const GifBuilder& gif, const std::string& format = "") {
    support::PalimarRun run;
    run.headless = false;
    run.args = {format.empty() ? "--stats" : "--stats=" + format, "a.gif"};
    run.files = {{"a.gif", gif.str()}};
    return run_palimar(run);
}

// 4x2 pixels of a 4-entry table in codes of 3 bits, then of 4 from the fourth pixel's code
// on (the table's entry 7 made): clear, eight pixels, end: 36 bits in 5 bytes.
GifBuilder still_image_with_metadata() {
    // The pieces add up to the 73 bytes expected below: 13 header and screen, 12 table, 6 comment,
    // 20 XMP, 10 descriptor, 1 code size, 5 codes, 2 sub-block sizes, 1 trailer and 3 after it.
    // Changing any piece moves the offsets and shares in both the text and the JSON expectations.
    GifBuilder b;
    b.header().screen({.width = 4, .height = 2, .global_table = true, .bits_per_pixel = 2});
    b.color_table(support::gray_table(2));
    // Six bytes: introducer, label, size 2, the two letters and the terminator.
    b.comment({"hi"});
    // Twenty bytes: introducer, label and size byte, the 11 bytes of identifier and
    // authentication, then size 4, four bytes of text and the terminator.
    b.application({.identifier = "XMP Data", .authentication = "XMP", .sub_blocks = {"<x/>"}});
    // No pair of neighbouring pixels occurs twice (01, 12, 23, 33, 32, 21, 10), so no string in
    // the LZW table is ever reused: each pixel takes a code of its own and the longest string
    // stays 1. The descriptor begins at 13 + 12 + 6 + 20 = 51, or 0x33, and the codes at 0x3f.
    // Four codes of 3 bits fill 12 bits, so the first 4-bit code begins inside the second data
    // byte, at 0x40.
    b.image({.width = 4, .height = 2}, {0, 1, 2, 3, 3, 2, 1, 0});
    b.trailer().raw("abc");
    return b;
}

// Two 2x2 frames: the first uses two of the global table's four entries, the second has a
// local table equal to the global one and uses all of it, changing the bottom row only.
GifBuilder local_table_equal_to_global() {
    // Frame 1 begins at 25 (0x19) and takes 16 bytes: descriptor 10, code size 1, sub-block size
    // 1, data 3, terminator 1. Frame 2 therefore begins at 41 (0x29). Its 12-byte local table
    // pushes its first data byte to 0x41, with the wider codes starting at 0x42.
    GifBuilder b;
    b.header().screen({.width = 2, .height = 2, .global_table = true, .bits_per_pixel = 2});
    b.color_table(support::gray_table(2));
    // Only entries 0 and 1 are used, so a global table of two entries would do for this frame;
    // that is the 6 bytes (two entries of 3) in the expected savings. With code size 2, clear is
    // 4, end is 5 and codes start 3 bits wide.
    b.image({.width = 2, .height = 2}, {0, 1, 1, 0}, {.min_code_size = 2});
    // The top row repeats frame 1's 0, 1 and the bottom row goes from 1, 0 to 2, 3, which gives
    // the expected change of 2x1 at 0,1.
    b.image({.width = 2, .height = 2, .local_table = true, .bits_per_pixel = 2}, {0, 1, 2, 3});
    b.trailer();
    return b;
}

// No colour table; the end code's sub-block holds three bytes after it, and a byte 0 where
// the next block should begin ends the walk.
GifBuilder bytes_after_the_end_code() {
    GifBuilder b;
    b.header().screen({.width = 2, .height = 1});
    b.descriptor({.width = 2, .height = 1});
    // The codes are spelled out so that extra bytes can follow the end code inside the same
    // sub-block: clear (4), pixels 1 and 0, end (5). Four codes of 3 bits are 12 bits, packed into
    // 2 bytes. With the three appended, the report counts 5 data bytes, hence 40 bits over 2
    // pixels, or 20.00 bits/pixel, while the budget splits them into 2 and 3.
    Bytes data = support::pack_codes(support::codes_with_widths(2, {4, 1, 0, 5}));
    data.insert(data.end(), {0xAA, 0xBB, 0xCC});
    b.byte(2).raw(support::sub_blocks(data));
    // The first 0 sits at 0x1f, where a block should begin. The 0x3B behind it is the trailer's
    // value but is never reached as one, so all three bytes are counted as not walked and the
    // budget has no trailer line.
    b.raw(Bytes{0x00, 0x3B, 0x00});
    return b;
}

// Three 2x1 frames, each after a graphic control extension of 8 bytes: the second the same
// as the first, the third changes one pixel; each frame's image (descriptor, code
// size byte, size byte, 2 data bytes, terminator: 15 bytes).
GifBuilder identical_frames() {
    // Frame images begin at 0x21, 0x38 and 0x4f: 23 bytes apart, 8 for the control extension and
    // 15 for the image. Those 23 bytes are also what dropping the identical second frame saves.
    GifBuilder b;
    b.header().screen({.width = 2, .height = 1, .global_table = true, .bits_per_pixel = 2});
    b.color_table(support::gray_table(2));
    // Each frame uses two entries, but together they use 1, 2 and 3. A GIF table's size is a power
    // of two, so three entries still need a table of four, and no saving for an oversized table is
    // expected.
    for (const Bytes& pixels : {Bytes{1, 2}, Bytes{1, 2}, Bytes{1, 3}}) {
        b.graphic_control({.delay = 10});
        b.image({.width = 2, .height = 1}, pixels, {.min_code_size = 2});
    }
    b.trailer();
    return b;
}

// The initialisers in the list below go by position, so a new field has to be added to each of
// them in the same place.
struct Case {
    const char* name;
    GifBuilder gif;
    // The complete standard output, compared byte for byte, column padding included.
    std::string want;
    // 0 when the walk reaches the trailer, 1 when a bad block ends it early. An unopenable file
    // gives 2, tested in EachFileInTurn.
    int status;
};

TEST(Stats, BudgetFramesAndSavingsOfBuiltFiles) {
    // Each share is a part's bytes over the file's length, rounded to one decimal: 13 of 73 is
    // 17.8%. Parts the file does not have get no line. The ratio to the raw indices takes one byte
    // per pixel: 5 data bytes for 4x2 pixels give 0.625. Sub-block size bytes include the
    // terminator, so an image with a single sub-block counts 2.
    const std::vector<Case> cases = {
        {"a still image with a comment, XMP and bytes after the trailer", still_image_with_metadata(),
         "a.gif: 73 bytes\n"
         "frame 1 at 0x33: 4x2 at 0,0, 5 data bytes, 5.00 bits/pixel, 0.625 of the raw indices\n"
         "  LZW: 10 codes, 1 clear code, longest string 1 pixel\n"
         "  widths: 3 to 4 bits (4 at 0x40)\n"
         "  colors: 4 of the global table's 4 entries used\n"
         "budget:\n"
         "  header and screen descriptor              1         13   17.8%\n"
         "  global color table                        1         12   16.4%\n"
         "  XMP application extensions                1         20   27.4%\n"
         "  comment extensions                        1          6    8.2%\n"
         "  image descriptors                         1         10   13.7%\n"
         "  image data: code size bytes               1          1    1.4%\n"
         "  image data: LZW codes                     1          5    6.8%\n"
         "  image data: sub-block size bytes          1          2    2.7%\n"
         "  trailer                                   1          1    1.4%\n"
         "  after the trailer                         1          3    4.1%\n"
         "  total                                               73  100.0%\n"
         "could be saved:\n"
         "  6 bytes: 1 comment extension (gifsicle --no-comments)\n"
         "  20 bytes: 1 metadata extension (XMP, ICC, other application extensions, unknown labels) "
         "(gifsicle --no-extensions)\n"
         "  3 bytes: after the trailer (gifsicle -O1)\n",
         0},
        {"a local table equal to the global one, a global table larger than its frame uses",
         local_table_equal_to_global(),
         "a.gif: 70 bytes\n"
         "frame 1 at 0x19: 2x2 at 0,0, 3 data bytes, 6.00 bits/pixel, 0.750 of the raw indices\n"
         "  LZW: 6 codes, 1 clear code, longest string 1 pixel\n"
         "  widths: 3 to 4 bits (4 at 0x26)\n"
         "  colors: 2 of the global table's 4 entries used\n"
         "frame 2 at 0x29: 2x2 at 0,0, 3 data bytes, 6.00 bits/pixel, 0.750 of the raw indices\n"
         "  LZW: 6 codes, 1 clear code, longest string 1 pixel\n"
         "  widths: 3 to 4 bits (4 at 0x42)\n"
         "  colors: 4 of the local table's 4 entries used\n"
         "  changed: 2x1 at 0,1\n"
         "budget:\n"
         "  header and screen descriptor              1         13   18.6%\n"
         "  global color table                        1         12   17.1%\n"
         "  local color tables                        1         12   17.1%\n"
         "  image descriptors                         2         20   28.6%\n"
         "  image data: code size bytes               2          2    2.9%\n"
         "  image data: LZW codes                     2          6    8.6%\n"
         "  image data: sub-block size bytes          2          4    5.7%\n"
         "  trailer                                   1          1    1.4%\n"
         "  total                                               70  100.0%\n"
         "could be saved:\n"
         "  3 bytes: 1 frame larger than the pixels it changes (first: frame 2) (gifsicle -O2)\n"
         "  12 bytes: 1 local color table equal to the global one (gifsicle -O1)\n"
         "  6 bytes: 1 color table larger than the entries its frames use (gifsicle --colors 2)\n",
         0},
        {"a frame identical to the one before, a frame larger than what it changes", identical_frames(),
         "a.gif: 95 bytes\n"
         "frame 1 at 0x21: 2x1 at 0,0, 2 data bytes, 8.00 bits/pixel, 1.000 of the raw indices\n"
         "  LZW: 4 codes, 1 clear code, longest string 1 pixel\n"
         "  widths: 3 bits\n"
         "  colors: 2 of the global table's 4 entries used\n"
         "frame 2 at 0x38: 2x1 at 0,0, 2 data bytes, 8.00 bits/pixel, 1.000 of the raw indices\n"
         "  LZW: 4 codes, 1 clear code, longest string 1 pixel\n"
         "  widths: 3 bits\n"
         "  colors: 2 of the global table's 4 entries used\n"
         "  changed: nothing, identical to the frame before\n"
         "frame 3 at 0x4f: 2x1 at 0,0, 2 data bytes, 8.00 bits/pixel, 1.000 of the raw indices\n"
         "  LZW: 4 codes, 1 clear code, longest string 1 pixel\n"
         "  widths: 3 bits\n"
         "  colors: 2 of the global table's 4 entries used\n"
         "  changed: 1x1 at 1,0\n"
         "budget:\n"
         "  header and screen descriptor              1         13   13.7%\n"
         "  global color table                        1         12   12.6%\n"
         "  graphic control extensions                3         24   25.3%\n"
         "  image descriptors                         3         30   31.6%\n"
         "  image data: code size bytes               3          3    3.2%\n"
         "  image data: LZW codes                     3          6    6.3%\n"
         "  image data: sub-block size bytes          3          6    6.3%\n"
         "  trailer                                   1          1    1.1%\n"
         "  total                                               95  100.0%\n"
         "could be saved:\n"
         "  2 bytes: 1 frame larger than the pixels it changes (first: frame 3) (gifsicle -O2)\n"
         "  23 bytes: 1 frame identical to the frame before, which could take its delay (first: frame 2) "
         "(convert -layers RemoveDups)\n",
         0},
        {"bytes after the end code, then a bad block", bytes_after_the_end_code(),
         "a.gif: 34 bytes\n"
         "frame 1 at 0xd: 2x1 at 0,0, 5 data bytes, 20.00 bits/pixel, 2.500 of the raw indices\n"
         "  LZW: 4 codes, 1 clear code, longest string 1 pixel\n"
         "  widths: 3 bits\n"
         "  colors: 2 indices used, no color table\n"
         "walk ended at 0x1f: Bad block ID 0 encountered.\n"
         "budget:\n"
         "  header and screen descriptor              1         13   38.2%\n"
         "  image descriptors                         1         10   29.4%\n"
         "  image data: code size bytes               1          1    2.9%\n"
         "  image data: LZW codes                     1          2    5.9%\n"
         "  image data: sub-block size bytes          1          2    5.9%\n"
         "  image data: after the end code            1          3    8.8%\n"
         "  after the walk's end (not walked)         1          3    8.8%\n"
         "  total                                               34  100.0%\n"
         "could be saved:\n"
         "  3 bytes: after the end code in 1 image (convert)\n",
         1},
    };
    for (const Case& c : cases) {
        const support::PalimarResult r = stats(c.gif);
        EXPECT_EQ(r.out, c.want) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        // Holds for the bad block too: that fault is part of the report on standard output.
        EXPECT_EQ(r.err, "") << c.name;
    }
}

}  // namespace

// The JSON object says what the text says: the same frames, parts and savings, each share
// the part's bytes over the file's length.
TEST(Stats, JsonHasTheValuesOfTheText) {
    const support::PalimarResult r = stats(still_image_with_metadata(), "json");
    // The first newline has to be the last character, so the object cannot be spread over lines.
    ASSERT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
    // With exceptions turned off, unreadable text gives a discarded value, which the is_object
    // check then reports along with the output.
    const json o = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(o.is_object()) << r.out;
    EXPECT_EQ(o["format"], 1);
    EXPECT_EQ(o["file"], "a.gif");
    EXPECT_EQ(o["file_length"], 73);
    // Offsets are decimal here: 51 is the text's 0x33 and 64 its 0x40. `changed` and `identical`
    // are null because the first frame has none before it. 5.0 and 0.625 are exact in binary, so
    // the whole object can be compared for equality.
    const json frame = json::parse(R"({"frame":1,"offset":51,"rectangle":{"left":0,"top":0,"width":4,"height":2},
        "data_bytes":5,"bits_per_pixel":5.0,"ratio_to_raw":0.625,
        "lzw":{"codes":10,"clear_codes":1,"initial_width":3,"widest":4,"width_growths":1,
               "widths_reached":[{"bits":4,"offset":64}],"full_table_events":0,"codes_after_full_table":0,
               "longest_string":1,"end_code":true},
        "color_table":"global","table_entries":4,"entries_used":4,"changed":null,"identical":null})");
    EXPECT_EQ(o["frames"], json::array({frame}));
    // Unlike the text, the JSON lists every part, zeros included, in a fixed order. A part added
    // to the program needs its entry here at the same position.
    const std::vector<std::pair<std::string, int>> parts = {
        {"header", 13}, {"global_color_table", 12}, {"local_color_tables", 0}, {"graphic_controls", 0},
        {"netscape", 0}, {"xmp", 20}, {"icc", 0}, {"other_applications", 0}, {"comments", 6},
        {"plain_text", 0}, {"other_extensions", 0}, {"image_descriptors", 10}, {"code_size_bytes", 1},
        {"lzw_codes", 5}, {"sub_block_sizes", 2}, {"after_end_code", 0}, {"trailer", 1},
        {"after_trailer", 3}, {"not_walked", 0}};
    // Stops the test before the loop could index past the end of a shorter array.
    ASSERT_EQ(o["budget"].size(), parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        const json& p = o["budget"][i];
        EXPECT_EQ(p["part"], parts[i].first);
        EXPECT_EQ(p["bytes"], parts[i].second) << parts[i].first;
        // A fraction, not a percentage: 13 bytes give about 0.178082. Dividing by 73.0 rather than
        // 73 keeps it from being integer division, and the tolerance allows for decimals rounded
        // in the output.
        EXPECT_NEAR(p["share"].get<double>(), parts[i].second / 73.0, 1e-6) << parts[i].first;
    }
    EXPECT_EQ(o["budget_total"], 73);
    // Only savings that apply are listed, with the same counts, bytes and options as the text's
    // three lines.
    EXPECT_EQ(o["savings"], json::parse(R"([
        {"kind":"comments","count":1,"bytes":6,"option":"gifsicle --no-comments"},
        {"kind":"metadata","count":1,"bytes":20,"option":"gifsicle --no-extensions"},
        {"kind":"after_trailer","count":1,"bytes":3,"option":"gifsicle -O1"}])"));
    EXPECT_EQ(o["fault"], nullptr);
}

// Several files: one object each, in order; a file that cannot be opened is said on the
// error stream and makes the status 2, the others are still walked.
TEST(Stats, EachFileInTurn) {
    support::PalimarRun run;
    run.headless = false;
    // The missing file stands between two good ones, so b.gif's object shows that the program went
    // on after the failure.
    run.args = {"--stats=json", "a.gif", "missing.gif", "b.gif"};
    run.files = {{"a.gif", still_image_with_metadata().str()}, {"b.gif", local_table_equal_to_global().str()}};
    const support::PalimarResult r = run_palimar(run);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "palimar: missing.gif: File not found!\n");
    const size_t line_end = r.out.find('\n');
    // Without a newline, line_end + 1 would wrap to 0 and the second parse would read the whole
    // output again.
    ASSERT_NE(line_end, std::string::npos);
    EXPECT_EQ(json::parse(r.out.substr(0, line_end), nullptr, false)["file"], "a.gif");
    // Parsing accepts one value and trailing white space only, so this also shows that missing.gif
    // left no object of its own on standard output.
    EXPECT_EQ(json::parse(r.out.substr(line_end + 1), nullptr, false)["file"], "b.gif");
}

// The README's example is what the program prints for that sample.
TEST(Stats, ReadmeExampleIsTheOutput) {
    const std::string readme = support::file_bytes(PALIMAR_SOURCE_DIR "/README.md");
    // The newline belongs to the search text, so the part compared starts exactly at the first
    // line of output. It runs up to the closing fence, which makes the output's last newline part
    // of the comparison.
    const std::string command = "$ palimar --stats samples/transparent.gif\n";
    const size_t start = readme.find(command);
    ASSERT_NE(start, std::string::npos) << "the README has no --stats example";
    const size_t end = readme.find("```", start);
    support::PalimarRun run;
    run.headless = false;
    // The report opens with the file's name as given, so the sample is placed under the same
    // relative path that the README's command uses.
    run.args = {"--stats", "samples/transparent.gif"};
    run.dirs = {"samples"};
    run.files = {{"samples/transparent.gif", support::file_bytes(PALIMAR_SOURCE_DIR "/samples/transparent.gif")}};
    EXPECT_EQ(readme.substr(start + command.size(), end - start - command.size()), run_palimar(run).out);
}

// --max-pixels: images and a screen above it are not decoded into pixels or composited;
// their colours used and what they change are not known, the rest is.
TEST(Stats, ImagesAboveMaxPixelsHaveNoColoursOrChanges) {
    support::PalimarRun run;
    run.headless = false;
    // Each frame, and the screen, is 2x2: 4 pixels, one above the limit.
    run.args = {"--stats=json", "--max-pixels", "3", "a.gif"};
    run.files = {{"a.gif", local_table_equal_to_global().str()}};
    const support::PalimarResult r = run_palimar(run);
    EXPECT_EQ(r.status, 0) << r.err;
    const json o = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(o.is_object()) << r.out;
    ASSERT_EQ(o["frames"].size(), 2u);
    for (const json& f : o["frames"]) {
        EXPECT_EQ(f["entries_used"], nullptr);
        // Frame 2 does have a frame before it, so null here means not known rather than nothing to
        // compare with.
        EXPECT_EQ(f["changed"], nullptr);
        EXPECT_EQ(f["identical"], nullptr);
        // Clear, four pixels and end: the codes are still counted when no pixels are kept.
        EXPECT_EQ(f["lzw"]["codes"], 6);
    }
    EXPECT_EQ(o["budget_total"], 70);
    // Of the three savings the text reports for this file, the oversized frame and the oversized
    // table depend on pixels and drop out. Equal tables are found from the table bytes alone, so
    // the 12 bytes (four entries of 3) remain.
    EXPECT_EQ(o["savings"], json::parse(R"([{"kind":"local_tables_equal_to_global","count":1,"bytes":12,
        "option":"gifsicle -O1","first_frame":2}])"));
}
