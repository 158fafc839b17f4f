// palimar --report=json FILE...: one JSON object per file and line, whose blocks stand at
// the offsets where the builder put them with the builder's fields, whose texts are UTF-8
// with U+FFFD for the bytes that are not and the exact bytes beside, and whose fault names
// the byte it is about.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gif/records.h"
#include "support/gif_builder.h"
#include "support/run_palimar.h"

namespace {

using namespace std::string_literals;
using nlohmann::json;
using support::GifBuilder;
using support::PalimarResult;
using support::PalimarRun;
using support::run_palimar;

// A file goes in twice: its content under its name in run.files, and the same name as an argument
// after --report=json. The arguments keep the order of the vector, which the test of several files
// relies on when it compares the names line by line.
PalimarResult json_report(const std::vector<std::pair<std::string, GifBuilder>>& files) {
    PalimarRun run;
    run.headless = false;
    run.args = {"--report=json"};
    for (const auto& [name, gif] : files) {
        run.files.push_back({name, gif.str()});
        run.args.push_back(name);
    }
    return run_palimar(run);
}

// The one object of a one-file report.
json report_of(const GifBuilder& gif) {
    // The '?' stands in for the last character of an empty output, since back() on an empty string
    // is undefined. The next check would pass on empty output, as find gives npos and size() - 1
    // wraps to the same value, so this one is what catches it.
    const PalimarResult r = json_report({{"a.gif", gif}});
    EXPECT_EQ(r.out.empty() ? '?' : r.out.back(), '\n') << "one line";
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
    // With exceptions off, text that is not JSON comes back as a discarded value instead of a
    // throw. A gtest ASSERT cannot return from a function that gives a value, so the callers test
    // is_discarded() themselves before they index into the result.
    return json::parse(r.out, nullptr, false);
}

// Two lowercase digits a byte, high half first, the form the report's bytes are compared in. The
// cast matters where char is signed: 0xe9 would be negative and index before the table, while as
// 233 it gives 14 and 9, so "e9".
std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string h;
    for (char c : bytes) {
        h += digits[static_cast<uint8_t>(c) >> 4];
        h += digits[static_cast<uint8_t>(c) & 15];
    }
    return h;
}

json colors(const support::Bytes& rgb) {
    json list = json::array();
    // Testing i + 2 against the size, not i against size() - 2, keeps an empty table from wrapping
    // around. A tail of one or two bytes is dropped; the six bytes 10 to 60 of the first test give
    // [[10,20,30],[40,50,60]].
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) list.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
    return list;
}

TEST(ReportJson, BlocksStandWhereTheBuilderPutThemWithItsFields) {
    GifBuilder b;
    b.header().screen({.width = 8, .height = 4, .global_table = true, .bits_per_pixel = 2, .background = 3,
                       .aspect = 49});
    b.color_table(support::gray_table(2));
    struct Placed {
        std::string kind;
        size_t offset;
    };
    std::vector<Placed> placed;
    // Takes the builder's length so far, so it has to be called just before the block is added;
    // called after, it would record the start of the next block.
    auto at = [&](const char* kind) { placed.push_back({kind, b.offset()}); };
    const support::Bytes local = {10, 20, 30, 40, 50, 60};
    // Twelve indices for the 4 by 3 image, all below 4, so that they fit the 2-bit minimum code
    // size checked further down.
    const support::Bytes pixels = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1};
    at("application");
    b.netscape_loop(3);
    at("application");
    b.application({.identifier = "XMP Data", .authentication = "XMP", .sub_blocks = {"<x/>"}});
    at("comment");
    b.comment({"first ", "second"});
    at("plain_text");
    // The first sub-block is the 12-byte grid header with little-endian 16-bit numbers: left 1,
    // top 2, width 0x30 = 48, height 8, then cells of 6 by 8, foreground 2 and background 1. The s
    // suffix keeps the zero bytes, at the first of which a plain literal would end. Only the
    // second sub-block is text.
    b.extension(0x01, {"\x01\x00\x02\x00\x30\x00\x08\x00\x06\x08\x02\x01"s, "hello"});
    at("extension");
    b.extension(0x99, {"ab", "c"});
    at("graphic_control");
    b.graphic_control({.disposal = 2, .user_input = true, .transparent = true, .delay = 250,
                                              .transparent_index = 5});
    at("image");
    b.image({.left = 2, .top = 1, .width = 4, .height = 3, .interlaced = true}, pixels);
    at("image");
    b.image({.width = 2, .height = 1, .local_table = true, .sort = true, .bits_per_pixel = 1},
                         {1, 0}, {}, local);
    at("trailer");
    b.trailer();

    const json j = report_of(b);
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["format"], 1);
    EXPECT_EQ(j["file"], "a.gif");
    EXPECT_EQ(j["file_length"], b.offset());
    EXPECT_EQ(j["fault"], nullptr);
    const json& h = j["header"];
    EXPECT_EQ(h["signature"], "GIF89a");
    EXPECT_EQ(h["width"], 8);
    EXPECT_EQ(h["height"], 4);
    EXPECT_EQ(h["global_color_table"], true);
    EXPECT_EQ(h["bits_per_pixel"], 2);
    EXPECT_EQ(h["background"], 3);
    EXPECT_EQ(h["aspect_ratio"], 49);
    // The 6-byte signature and the 7-byte screen descriptor come first, so the table starts at 13.
    EXPECT_EQ(j["global_color_table"]["offset"], 13);
    EXPECT_EQ(j["global_color_table"]["colors"], colors(support::gray_table(2)));

    const json& blocks = j["blocks"];
    // An ASSERT, since the loop below and the numbered lookups after it index blocks by the
    // positions in placed.
    ASSERT_EQ(blocks.size(), placed.size());
    EXPECT_EQ(placed.front().offset, 13u + 12u) << "the first block follows the global table";
    for (size_t i = 0; i < placed.size(); ++i) {
        // A block is expected to reach up to the next one, and the trailer to the end of the file,
        // so the lengths leave no gap and no overlap between blocks.
        const size_t end = i + 1 < placed.size() ? placed[i + 1].offset : b.offset();
        EXPECT_EQ(blocks[i]["kind"], placed[i].kind) << i;
        EXPECT_EQ(blocks[i]["offset"], placed[i].offset) << i << " " << placed[i].kind;
        EXPECT_EQ(blocks[i]["length"], end - placed[i].offset) << i << " " << placed[i].kind;
    }
    EXPECT_EQ(blocks[0]["identifier"], "NETSCAPE");
    EXPECT_EQ(blocks[0]["authentication_code"], "2.0");
    EXPECT_EQ(blocks[0]["loop_count"], 3);
    EXPECT_EQ(blocks[1]["identifier"], "XMP Data");
    // The loop count is a field of the looping extension; another application block still has the
    // key, with null as its value.
    EXPECT_EQ(blocks[1]["loop_count"], nullptr);
    EXPECT_EQ(blocks[1]["sub_blocks"], json::array({hex("<x/>")}));
    // A comment's sub-blocks are joined into one text and one hex string, while the extension with
    // label 0x99 below keeps them apart as a list, "ab" and "c".
    EXPECT_EQ(blocks[2]["text"], "first second");
    EXPECT_EQ(blocks[2]["bytes"], hex("first second"));
    EXPECT_EQ(blocks[3]["text"], "hello");
    EXPECT_EQ(blocks[3]["grid_left"], 1);
    EXPECT_EQ(blocks[3]["grid_width"], 48);
    EXPECT_EQ(blocks[3]["cell_height"], 8);
    EXPECT_EQ(blocks[3]["foreground"], 2);
    EXPECT_EQ(blocks[4]["label"], 0x99);
    EXPECT_EQ(blocks[4]["sub_blocks"], json::array({hex("ab"), hex("c")}));
    const json& g = blocks[5];
    EXPECT_EQ(g["disposal"], 2);
    EXPECT_EQ(g["user_input"], true);
    EXPECT_EQ(g["transparent"], true);
    EXPECT_EQ(g["transparent_index"], 5);
    EXPECT_EQ(g["delay"], 250) << "the delay as read";
    const json& im = blocks[6];
    EXPECT_EQ(im["left"], 2);
    EXPECT_EQ(im["top"], 1);
    EXPECT_EQ(im["width"], 4);
    EXPECT_EQ(im["height"], 3);
    EXPECT_EQ(im["interlaced"], true);
    EXPECT_EQ(im["sort"], false);
    EXPECT_EQ(im["local_color_table"], nullptr);
    EXPECT_EQ(im["min_code_size"], 2);
    // The expected count comes from the builder's own encoder for the same pixels and code size,
    // so it follows the encoder's choices instead of being a fixed number.
    EXPECT_EQ(im["codes"], support::lzw_codes(pixels, 2).size());
    EXPECT_EQ(im["pixels"], pixels.size());
    const json& second = blocks[7];
    EXPECT_EQ(second["sort"], true);
    // The image separator and the descriptor's nine bytes take 10 bytes, and the local table
    // follows directly.
    EXPECT_EQ(second["local_color_table"]["offset"], placed[7].offset + 10);
    EXPECT_EQ(second["local_color_table"]["colors"], colors(local));
    EXPECT_EQ(second["pixels"], 2);
}

// Pixels below 2^bits in a fixed pseudo-random order, runs of a few alike among them, so
// that the codes stand for strings of many lengths.
support::Bytes mixed_pixels(size_t count, int bits) {
    // The seed is fixed and the unsigned arithmetic wraps modulo 2^32, so a call gives the same
    // pixels on each run. bits may be at most 8, because a pixel is stored in one byte.
    support::Bytes pixels(count);
    uint32_t state = 12345;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        // The top four bits decide on a repeat, for 6 values of 16, and bits from 16 up give a new
        // pixel. The first state is 0xD3DC167E: its top bits are 13, so no repeat, and 0xD3DC
        // modulo 256 gives pixel 220. The test of i keeps the first pixel from reading before the
        // vector.
        pixels[i] = (state >> 28) < 6 && i > 0 ? pixels[i - 1] : static_cast<uint8_t>((state >> 16) % (1u << bits));
    }
    return pixels;
}

TEST(ReportJson, AnImageGivesTheCodesOfItsDataAndThePixelsTheyGave) {
    struct Case {
        const char* what;
        support::Descriptor image;
        support::Bytes pixels;
        support::Lzw lzw;
    };
    const support::Bytes noise = mixed_pixels(160 * 120, 8);
    // None of these cases is a fault: neither data that ends without an end code nor pixels beyond
    // the image's area may set one.
    const Case cases[] = {
        {"on the screen, the table filled and cleared", {.width = 160, .height = 120}, noise, {.min_code_size = 8}},
        {"mostly off the screen", {.width = 600, .height = 32}, mixed_pixels(600 * 32, 8), {.min_code_size = 8}},
        {"interlaced", {.width = 160, .height = 120, .interlaced = true}, noise, {.min_code_size = 8}},
        {"a full table without a clear code", {.width = 160, .height = 120}, noise,
         {.min_code_size = 8, .deferred_clear = true}},
        {"a clear code every few codes", {.width = 40, .height = 30}, mixed_pixels(1200, 2),
         {.min_code_size = 2, .clear_every = 5}},
        {"no end code: the data ends at the terminator", {.width = 40, .height = 30}, mixed_pixels(1200, 4),
         {.min_code_size = 4, .end_code = false}},
        {"more pixels than the image holds", {.width = 4, .height = 2}, mixed_pixels(100, 2), {.min_code_size = 2}},
    };
    for (const Case& c : cases) {
        GifBuilder b;
        b.header().screen({.width = c.image.width, .height = c.image.height}).image(c.image, c.pixels, c.lzw).trailer();
        const json j = report_of(b);
        ASSERT_FALSE(j.is_discarded()) << c.what;
        ASSERT_EQ(j["fault"], nullptr) << c.what;
        const json& im = j["blocks"][0];
        // The case's encoder options go into the count too, since an extra clear code or an absent
        // end code changes the number of codes while the pixels stay the same.
        EXPECT_EQ(im["codes"], support::lzw_codes(c.pixels, c.lzw.min_code_size, c.lzw).size()) << c.what;
        // The count is of pixels decoded, not of pixels that fit: the last case has room for 4 x 2
        // = 8 and must still report 100.
        EXPECT_EQ(im["pixels"], c.pixels.size()) << c.what;
    }
}

TEST(ReportJson, TextThatIsNotUtf8GivesReplacementCharactersAndTheExactBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // The rule is one U+FFFD for each byte that cannot be part of a valid character, not one for
    // each broken sequence: e2 82 before "z" gives two and the surrogate ed a0 80 gives three.
    // When adding a case, mind that a \x escape swallows following hex digits; the ones here are
    // followed by characters such as "!" or "z".
    const Case cases[] = {
        {"plain ASCII", "abc", "abc"},
        {"valid UTF-8 stays", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"a Latin-1 byte", "caf\xe9!", "caf\xef\xbf\xbd!"},
        {"a sequence cut short: each byte", "a\xe2\x82z", "a\xef\xbf\xbd\xef\xbf\xbdz"},
        {"an overlong form", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"an overlong three-byte form", "\xe0\x80\xaf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"a surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"control bytes and CR LF", "a\r\nb\x01", "a\r\nb\x01"},
    };
    for (const Case& c : cases) {
        GifBuilder b;
        b.header().screen({.width = 1, .height = 1}).comment({c.bytes}).trailer();
        const json j = report_of(b);
        ASSERT_FALSE(j.is_discarded()) << c.what;
        EXPECT_EQ(j["blocks"][0]["text"], c.text) << c.what;
        EXPECT_EQ(j["blocks"][0]["bytes"], hex(c.bytes)) << c.what;
    }
}

// Searches the raw output rather than using report_of, because after parsing an escaped character
// and the same character written raw are equal.
TEST(ReportJson, CharactersATerminalActsOnAreEscapedInTheLine) {
    // The line as written, not as parsed: DEL, the C1 controls and the bidirectional
    // controls stand as \u escapes, whatever the sub-blocks split; the bytes stay exact.
    struct Case {
        const char* what;
        std::vector<std::string> sub_blocks;
        std::string text;  // the JSON string's text as it stands in the line
    };
    // The cases take both ends of the escaped ranges, U+202A to U+202E and U+2066 to U+2069, and
    // the characters next to them, such as U+2029 and U+202F, which must stay raw. In the split
    // case e2 80 | ae joins to U+202E and e2 | 82 ac to the euro sign, so decoding has to carry
    // over from one sub-block to the next. What is still unfinished at the end becomes one U+FFFD
    // a byte.
    const Case cases[] = {
        {"quote, backslash and C0 controls", {"\"\\\x1b\b\t\n\f\r\x01"}, R"(\"\\\u001b\b\t\n\f\r\u0001)"},
        {"DEL", {"a\x7f"}, R"(a\u007f)"},
        {"C1 controls", {"\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f"}, R"(\u0080\u0085\u009b\u009f)"},
        {"the bidirectional controls", {"\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9"}, R"(\u202a\u202e\u2066\u2069)"},
        {"their neighbours stay", {"\xc2\xa0\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
         "\xc2\xa0\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        {"a character split between sub-blocks", {"a\xe2\x80", "\xae\xe2", "\x82\xac"}, "a\\u202e\xe2\x82\xac"},
        {"a character cut short at the end", {"a\xe2\x82"}, "a\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        GifBuilder b;
        b.header().screen({.width = 1, .height = 1}).comment(c.sub_blocks).trailer();
        const PalimarResult r = json_report({{"a.gif", b}});
        std::string all;
        for (const std::string& s : c.sub_blocks) all += s;
        // The pattern runs from the opening quote of the text to the closing quote of the bytes,
        // so extra characters in either value fail it. It also fixes that "bytes" directly follows
        // "text".
        EXPECT_NE(r.out.find("\"text\":\"" + c.text + "\",\"bytes\":\"" + hex(all) + "\""), std::string::npos)
            << c.what << ": have " << r.out;
    }
}

TEST(ReportJson, ExtensionsOfAnySizeAreWrittenWhole) {
    // Past what a record keeps of a block, the rest is read again from the file: the text,
    // the bytes and the sub-block lists of the whole extension, then the blocks after it.
    std::string data;
    // The lines hold a three-byte character and a DEL, so decoding and escaping are both at work
    // throughout the long text.
    for (int i = 0; data.size() < 200000; ++i) data += "line " + std::to_string(i) + " \xe2\x82\xac\x7f\n";
    std::vector<std::string> sub_blocks;
    for (size_t at = 0; at < data.size(); at += 255) sub_blocks.push_back(data.substr(at, 255));
    // The length is given because the header starts with a zero byte; built from the literal alone
    // the string would be empty. Its width field is 16, which is checked below.
    std::vector<std::string> plain = {std::string("\x00\x00\x00\x00\x10\x00\x10\x00\x08\x08\x01\x00", 12)};
    plain.insert(plain.end(), sub_blocks.begin(), sub_blocks.end());
    GifBuilder b;
    b.header().screen({.width = 1, .height = 1}).comment(sub_blocks);
    b.extension(0x01, plain);
    b.application({.identifier = "XMP Data", .authentication = "XMP", .sub_blocks = sub_blocks});
    b.comment({"after"}).trailer();
    const json j = report_of(b);
    ASSERT_FALSE(j.is_discarded());
    const json& blocks = j["blocks"];
    // The comment, the plain text, the application block, the short comment and the trailer.
    ASSERT_EQ(blocks.size(), 5u);
    json hex_list = json::array();
    for (const std::string& s : sub_blocks) hex_list.push_back(hex(s));
    EXPECT_EQ(blocks[0]["text"], data);
    EXPECT_EQ(blocks[0]["bytes"], hex(data));
    EXPECT_EQ(blocks[1]["text"], data);
    EXPECT_EQ(blocks[1]["bytes"], hex(data));
    EXPECT_EQ(blocks[1]["grid_width"], 16);
    EXPECT_EQ(blocks[2]["sub_blocks"], hex_list);
    EXPECT_EQ(blocks[3]["text"], "after");
    // Reading a long block again must leave the reader at that block's end, so the next one has to
    // start exactly at its offset plus its length.
    EXPECT_EQ(blocks[3]["offset"], blocks[2]["offset"].get<uint64_t>() + blocks[2]["length"].get<uint64_t>());
}

TEST(ReportJson, ATruncatedFileHasItsFaultAtTheFileLength) {
    GifBuilder whole;
    whole.header().screen({.width = 8, .height = 4, .global_table = true, .bits_per_pixel = 1})
        .color_table(support::gray_table(1));
    // The offsets are taken while the file grows, counted back from the end of the part just
    // added. The two-colour table fills bytes 13 to 18, so this cut at 17 leaves its last two
    // bytes out.
    const size_t in_table = whole.offset() - 2;
    whole.graphic_control({.delay = 5});
    const size_t in_extension = whole.offset() - 3;
    const size_t image = whole.offset();
    whole.image({.width = 8, .height = 4}, support::Bytes(32, 1), {.blocks = {.size = 3}});
    const size_t in_data = whole.offset() - 5;
    const size_t after_image = whole.offset();
    whole.comment({"end"}).trailer();
    const std::string bad_block = "Bad block ID 0 encountered.";
    struct Cut {
        const char* what;
        size_t at;
        std::string message;
    };
    // Both messages speak of a value of 0, though the cut file has no such byte at that place. The
    // offset expected is the cut itself: in the image descriptor that is image + 5, not image + 10
    // where the code size would stand.
    const Cut cuts[] = {
        {"in the screen descriptor", 11, bad_block},
        {"in the global table", in_table, bad_block},
        {"in a graphic control extension", in_extension, bad_block},
        {"in an image descriptor", image + 5, "Invalid LZW minimum code size: 0"},
        {"in the image data", in_data, bad_block},
        {"after an image", after_image, bad_block},
        {"before the trailer", whole.offset() - 1, bad_block},
    };
    for (const Cut& c : cuts) {
        // truncate changes the builder, so each cut works on a copy and the whole file stays as it
        // was for the next one.
        GifBuilder b = whole;
        b.truncate(c.at);
        const json j = report_of(b);
        ASSERT_FALSE(j.is_discarded()) << c.what;
        ASSERT_TRUE(j["fault"].is_object()) << c.what;
        EXPECT_EQ(j["fault"]["offset"], c.at) << c.what;
        EXPECT_EQ(j["file_length"], c.at) << c.what;
        EXPECT_EQ(j["fault"]["message"], c.message) << c.what;
    }
}

TEST(ReportJson, AFaultNamesTheByteItIsAbout) {
    struct Case {
        const char* what;
        GifBuilder gif;
        size_t offset;
        std::string message;
    };
    std::vector<Case> cases;
    // A valid start for the cases whose fault comes later. They note b.offset() before adding the
    // faulty part, so the expected position is that offset plus the byte's place within the block.
    auto header = [] {
        GifBuilder b;
        b.header().screen({.width = 2, .height = 1});
        return b;
    };
    {
        GifBuilder b;
        b.header("GIF88a").screen({.width = 2, .height = 1});
        cases.push_back({"signature", b, 0, "THIS DOES NOT APPEAR TO BE A VALID GIF FILE SIGNATURE!"});
    }
    {
        GifBuilder b;
        b.header("GIF87a").screen({.width = 2, .height = 1, .aspect = 1});
        // The aspect ratio is the last of the screen descriptor's seven bytes, which start at 6,
        // hence 12.
        cases.push_back({"aspect ratio in GIF87a", b, 12, "Pixel aspect ratio field is not zero in a GIF87a file"});
    }
    {
        GifBuilder b = header();
        b.comment({"c"});
        const size_t at = b.offset();
        b.byte(0x55).trailer();
        cases.push_back({"bad block ID", b, at, "Bad block ID 85 encountered."});
    }
    {
        GifBuilder b = header();
        const size_t at = b.offset();
        b.graphic_control({.block_size = 5}).trailer();
        // The introducer and the label come first, so the size byte is at + 2. With a size of 4
        // the four data bytes end at at + 6, which puts the terminator of the next case at at + 7.
        cases.push_back({"graphic control block size", b, at + 2,
                         "Graphic Control Extension block size is not equal to 4."});
    }
    {
        GifBuilder b = header();
        const size_t at = b.offset();
        b.graphic_control({.terminator = 9}).trailer();
        cases.push_back({"graphic control terminator", b, at + 7,
                         "Graphic Control Extension block terminator is not zero."});
    }
    {
        GifBuilder b = header();
        const size_t at = b.offset();
        b.application({.block_size = 12}).trailer();
        cases.push_back({"application length", b, at + 2, "Application Extension has an invalid length: 12"});
    }
    {
        GifBuilder b = header();
        const size_t at = b.offset();
        b.image({.width = 2, .height = 1}, {0, 1}, {.min_code_size_byte = 0}).trailer();
        cases.push_back({"LZW minimum code size", b, at + 10, "Invalid LZW minimum code size: 0"});
    }
    {
        GifBuilder b = header();
        b.image({.width = 2, .height = 1}, {0, 1}, {.blocks = {.terminator = false}});
        const size_t at = b.offset();
        // With the terminator left out, a further sub-block of length 2 stands where the zero byte
        // was due, and the fault is about its length byte. The s suffix keeps the closing zero.
        b.raw("\x02xy\x00"s).trailer();
        cases.push_back({"missing zero byte", b, at, "Missing a zero byte after an image display block."});
    }
    {
        GifBuilder b = header();
        b.image({.width = 2, .height = 1}, {0, 1});
        const size_t at = b.offset();
        b.graphic_control({.block_size = 3}).trailer();
        cases.push_back({"after an image: the deferred wording", b, at + 2,
                         "Graphic Control Extension block size is not equal to 4."});
    }
    for (const Case& c : cases) {
        const json j = report_of(c.gif);
        ASSERT_FALSE(j.is_discarded()) << c.what;
        ASSERT_TRUE(j["fault"].is_object()) << c.what;
        EXPECT_EQ(j["fault"]["offset"], c.offset) << c.what;
        EXPECT_EQ(j["fault"]["message"], c.message) << c.what;
    }
}

TEST(ReportJson, OneLinePerFileAndTheStatusOfTheTextReport) {
    GifBuilder good;
    good.header().screen({.width = 1, .height = 1}).trailer();
    GifBuilder bad;
    bad.header("NOTGIF");
    // The bad file stands in the middle to show that its fault neither stops the run nor costs the
    // third file its line, while the exit status is still 1.
    const PalimarResult r = json_report({{"a.gif", good}, {"b.gif", bad}, {"c.gif", good}});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t end = r.out.find('\n'); end != std::string::npos; end = r.out.find('\n', start)) {
        const json j = json::parse(r.out.substr(start, end - start), nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << r.out;
        names.push_back(j["file"]);
        start = end + 1;
    }
    // Holds only if the output ends with a newline, because start then lies just past the last
    // one; an unfinished line would be left over.
    EXPECT_EQ(start, r.out.size());
    EXPECT_EQ(names, (std::vector<std::string>{"a.gif", "b.gif", "c.gif"}));
}

TEST(ReportJson, ALineWrittenOutJustBeforeItsFindingsStaysWhole) {
    // The line is written out 64 KiB at a time as it gathers; the findings follow the
    // fault. Comments of the lengths that bring the text before the fault to the edge of a
    // piece, so that the piece is written out at the fault: every line still one object,
    // its findings inside it.
    const auto file_with = [](size_t length) {
        GifBuilder b;
        std::vector<std::string> sub_blocks;
        // Full sub-blocks of 255 and a shorter last one: a length of 600 gives 255, 255 and 90.
        for (size_t at = 0; at < length; at += 255) sub_blocks.push_back(std::string(std::min<size_t>(255, length - at), 'a'));
        b.header().screen({.width = 1, .height = 1}).comment(sub_blocks).trailer();
        return b;
    };
    // Where the fault starts for one length, and how many bytes of the line a byte of the
    // comment takes, give the lengths around the edge.
    const auto fault_at = [&](size_t length) {
        const PalimarResult r = json_report({{"a.gif", file_with(length)}});
        return r.out.find("],\"fault\":");
    };
    const size_t base = 15000, base_at = fault_at(base), more_at = fault_at(base + 2550);
    ASSERT_NE(base_at, std::string::npos);
    // Also keeps the subtraction below from wrapping and per_byte from being zero, which is then
    // divided by.
    ASSERT_LT(base_at, more_at);
    // Measured over 2550 bytes, ten full sub-blocks. An 'a' takes one character in the text and
    // two hex digits in the bytes, so about 3 is to be expected.
    const double per_byte = static_cast<double>(more_at - base_at) / 2550.0;
    // Solves for the length at which the ten characters of ],"fault": end right at the edge of the
    // piece, so the fault's value would be the first thing past it.
    const auto centre = static_cast<size_t>(base + (static_cast<double>(gif::kJsonPiece) - 10.0 - static_cast<double>(base_at)) / per_byte);
    int at_the_edge = 0;
    // At about three characters of line for a byte of comment, these 25 lengths move the fault
    // over some 72 positions, which makes up for a centre that is slightly off.
    for (size_t length = centre - 12; length <= centre + 12; ++length) {
        const PalimarResult r = json_report({{"a.gif", file_with(length)}});
        ASSERT_EQ(r.status, 0) << length;
        const size_t at = r.out.find("],\"fault\":");
        // The 14 characters are ],"fault":null, so this counts the lines where that text starts
        // before the edge and reaches at least the last byte of the piece. The window is 15
        // positions wide, so steps of three should hit it several times.
        if (at + 14 >= gif::kJsonPiece - 1 && at < gif::kJsonPiece) ++at_the_edge;
        ASSERT_EQ(r.out.find('\n'), r.out.size() - 1) << length;
        const json j = json::parse(r.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << "comment of " << length << " bytes: " << r.out.substr(r.out.size() - 200);
        EXPECT_TRUE(j["findings"].is_array()) << length;
        EXPECT_EQ(j["blocks"][0]["text"].get<std::string>().size(), length);
    }
    // Without this the test could pass with no line near the edge, for instance after a change to
    // the fields written before the fault.
    EXPECT_GT(at_the_edge, 0) << "no length brought the fault to the edge of a piece";
}

}  // namespace
