// The header report, the colour table dump and scaling, and the number formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "gif/gif.h"
#include "support/gif_builder.h"
#include "support/program_fixture.h"

namespace {

using support::Bytes;
using support::GifBuilder;
using support::ProgramFixture;

// Builds the text the log should hold: CR LF goes after each line, the last included, so a missing
// or doubled line ending in the log fails the comparison. An empty list gives an empty string.
std::string crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}
// The screen's counterpart of crlf. The same list of lines goes through both, so a test writes a
// report once and still checks that the two outputs differ in line endings alone.
std::string lf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}
// Keeps empty lines as empty strings, but drops whatever follows the last CR LF: "a\r\nb" gives
// just "a". A dump whose last line is not terminated therefore comes out one line short.
std::vector<std::string> split_crlf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    return lines;
}

// The 13 header bytes: signature, width, height, packed, background, aspect.
std::string header_bytes(std::string_view signature, uint16_t w, uint16_t h, uint8_t packed,
                         uint8_t background, uint8_t aspect) {
    // The signature goes in at its own length, so the result is 13 bytes long when the caller
    // passes six characters.
    std::string b(signature);
    // GIF stores 16-bit values low byte first: a width of 320 (0x0140) becomes 0x40, 0x01.
    b += static_cast<char>(w & 0xFF);
    b += static_cast<char>(w >> 8);
    b += static_cast<char>(h & 0xFF);
    b += static_cast<char>(h >> 8);
    b += static_cast<char>(packed);
    b += static_cast<char>(background);
    b += static_cast<char>(aspect);
    return b;
}

// The results are copied out because the fixture holding the program, its file and its log is gone
// once read_header returns.
struct HeaderRun {
    Step step;
    std::string screen;
    std::string log;
    uint32_t position;
};

// Runs the header step alone, not the block loop after it, so step is what the header code hands
// on and position is where the next step would start reading. The checks inside are EXPECTs
// because gtest's ASSERT macros need a function returning void.
HeaderRun read_header(const std::string& bytes, bool logging = true) {
    ProgramFixture f;
    EXPECT_TRUE(f.open_gif(bytes));
    if (logging) {
        EXPECT_TRUE(f.open_log());
    }
    HeaderRun r;
    r.step = driver::run_step(f.program(), Step::ReadHeader);
    r.position = gif::file_position(f.program().file);
    r.screen = f.console();
    r.log = f.log_bytes();
    return r;
}

TEST(ReadGifHeader, ReportsEveryFieldAndDumpsTheGlobalTable) {
    // GIF89a, 10 x 20, global table of 2 entries (black, white), resolution 8, background 1.
    const std::string file = header_bytes("GIF89a", 10, 20, 0xF0, 1, 49) + std::string("\0\0\0\xFF\xFF\xFF", 6) + ";";
    // 0xF0 is 1 111 0 000 in bits: table present, resolution 7 + 1 = 8, sort flag off, size 0 + 1
    // = 1 bit per pixel. The explicit length 6 is needed because the table starts with zero bytes,
    // which would end a plain literal.
    const HeaderRun r = read_header(file);
    const std::vector<std::string> report = {
        "",
        "GIF file name: t.gif",
        "",
        "Header:",
        "  Signature: GIF89a",
        "  Logical screen width x height: 10 x 20 pixels.",
        "  Global color table is present",
        "    background color is set to palette entry 1",
        "  Color resolution: 8 bits.",
        "  Global color table sort flag is NOT on",
        "  Global bits / pixel: 1",
        "  Global palette entries: 2, length: 6 bytes",
        "  Pixel aspect ratio: 1.000000",
    };
    // The log must hold the screen's report unchanged, followed by the dump.
    std::vector<std::string> log = report;
    log.insert(log.end(), {"", "Global Color Map:", "  palette entries: 2:",
                           "      0:     0,  0,  0   255,255,255"});
    EXPECT_EQ(r.step, Step::BlockLoop);
    EXPECT_EQ(r.screen, lf(report));
    EXPECT_EQ(r.log, crlf(log));
    // 13 header bytes and 2 * 3 table bytes make 19, the offset of the ';' that the step leaves
    // unread.
    EXPECT_EQ(r.position, 19u) << "the block loop starts right after the table";
}

// For a GIF89a file the ratio is (aspect + 15) / 64: 1 gives 16 / 64 = 0.25 and 255 gives 270 / 64
// = 4.21875. The value 0 means no ratio is given, so the formula is not applied to it.
TEST(ReadGifHeader, FlagsAndAspectRatioLines) {
    struct Case {
        const char* what;
        std::string signature;
        uint8_t packed;
        uint8_t aspect;
        std::vector<std::string> tail;  // the report from the width line on
        Step step;
    };
    // Size lines are expected even though no table is present, because they come from the packed
    // byte: its low three bits are 4, giving 4 + 1 = 5 bits, 32 entries and 32 * 3 = 96 bytes.
    const std::vector<std::string> no_table = {
        "  Logical screen width x height: 320 x 200 pixels.",
        "  Global color table is NOT present",
        "  Color resolution: 3 bits.",
        "  Global color table sort flag is on",
        "  Global bits / pixel: 5",
        "  Global palette entries: 32, length: 96 bytes",
    };
    // Works on a copy, so the lines one case adds don't show up in the next.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> t = no_table;
        t.insert(t.end(), extra.begin(), extra.end());
        return t;
    };
    // packed 0x2C: no table, resolution 3, sort flag on, 5 bits per pixel.
    const Case cases[] = {
        {"GIF87a aspect 0", "GIF87a", 0x2C, 0, with({}), Step::BlockLoop},
        {"GIF87a aspect 7", "GIF87a", 0x2C, 7,
         with({"  Pixel aspect ratio field is not zero in a GIF87a file"}), Step::CloseFile},
        {"GIF89a aspect 0", "GIF89a", 0x2C, 0, with({"  Pixel aspect ratio: not specified"}), Step::BlockLoop},
        {"GIF89a aspect 1", "GIF89a", 0x2C, 1, with({"  Pixel aspect ratio: 0.250000"}), Step::BlockLoop},
        {"GIF89a aspect 49", "GIF89a", 0x2C, 49, with({"  Pixel aspect ratio: 1.000000"}), Step::BlockLoop},
        {"GIF89a aspect 255", "GIF89a", 0x2C, 255, with({"  Pixel aspect ratio: 4.218750"}), Step::BlockLoop},
    };
    for (const Case& c : cases) {
        // Background index 9 appears in no expected line: the background line is reported along
        // with a global table, and this packed byte announces none.
        const HeaderRun r = read_header(header_bytes(c.signature, 320, 200, c.packed, 9, c.aspect) + ";");
        std::vector<std::string> want = {"", "GIF file name: t.gif", "", "Header:", "  Signature: " + c.signature};
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(r.screen, lf(want)) << c.what;
        EXPECT_EQ(r.log, crlf(want)) << c.what << ": no table, so no colour map";
        EXPECT_EQ(r.step, c.step) << c.what;
    }
}

TEST(ReadGifHeader, NonZeroAspectIn87aStopsBeforeTheTable) {
    // 0x80 announces a 2-entry table and its six bytes do follow, so a step that went on reading
    // would end at 19 instead of 13.
    const std::string file = header_bytes("GIF87a", 4, 4, 0x80, 0, 1) + std::string(6, '\x40');
    const HeaderRun r = read_header(file);
    EXPECT_EQ(r.step, Step::CloseFile);
    EXPECT_EQ(r.position, 13u) << "the global table must not be read";
    EXPECT_EQ(r.log.find("Global Color Map"), std::string::npos);
    EXPECT_TRUE(r.screen.ends_with("  Pixel aspect ratio field is not zero in a GIF87a file\n")) << r.screen;
}

TEST(ReadGifHeader, InvalidSignatures) {
    // Wrong case, a wrong version digit, a wrong last letter and signatures that are too short
    // must all be refused in the same way.
    const char* const signatures[] = {"gif89a", "GIF88a", "GIF8", "", "GIF89b"};
    for (const char* sig : signatures) {
        const HeaderRun r = read_header(std::string(sig) + "\x01\x00\x01\x00\x00\x00\x00");
        EXPECT_EQ(r.step, Step::CloseFile) << "signature " << sig;
        // Just the tail is compared, since the signature line before it differs from case to case.
        EXPECT_TRUE(r.screen.ends_with("\n\n  THIS DOES NOT APPEAR TO BE A VALID GIF FILE SIGNATURE!\n"))
            << "signature " << sig << ": have " << r.screen;
    }
}

TEST(ReadGifHeader, ControlBytesOfTheSignatureReachOnlyTheLog) {
    // ESC [2J is the terminal sequence that clears the screen. On the screen the ESC byte turns
    // into '?', which leaves the rest as harmless text, while the log keeps the byte as it stands
    // in the file.
    const HeaderRun r = read_header(std::string("GI\x1b[2J", 6) + std::string(7, '\0'));
    EXPECT_NE(r.screen.find("\n  Signature: GI?[2J\n"), std::string::npos) << r.screen;
    EXPECT_EQ(r.screen.find('\x1b'), std::string::npos);
    EXPECT_NE(r.log.find("\r\n  Signature: GI\x1b[2J\r\n"), std::string::npos) << r.log;
}

TEST(ReadGifHeader, FileShorterThanTheHeader) {
    // "GIF89a" and a width of 5: the rest reads as 0 (no table, 1 bit, aspect not given).
    const HeaderRun r = read_header(std::string("GIF89a\x05", 7));
    // A header cut short is not an error in itself: once the signature is accepted, the walk goes
    // on to the block loop.
    EXPECT_EQ(r.step, Step::BlockLoop);
    EXPECT_NE(r.screen.find("  Logical screen width x height: 5 x 0 pixels.\n"), std::string::npos) << r.screen;
    EXPECT_TRUE(r.screen.ends_with("  Global palette entries: 2, length: 6 bytes\n  Pixel aspect ratio: not specified\n"))
        << r.screen;
}

// The dump puts five entries on a line: 256 entries fill 51 lines, and entry 255 is left alone on
// the 52nd.
TEST(ReadColorTable, FullTableDumpsFiftyTwoLines) {
    GifBuilder b;
    b.header().screen({.width = 1, .height = 1, .global_table = true, .bits_per_pixel = 8}).color_table(support::gray_table(8));
    const HeaderRun r = read_header(b.str());
    const std::vector<std::string> lines = split_crlf(r.log);
    const auto heading = std::find(lines.begin(), lines.end(), "  palette entries: 256:");
    ASSERT_NE(heading, lines.end()) << r.log;
    // Takes everything up to the end of the log, so a stray line after the dump would also change
    // the count.
    const std::vector<std::string> dump(heading + 1, lines.end());
    ASSERT_EQ(dump.size(), 52u);
    EXPECT_EQ(dump[0], "      0:     0,  0,  0     1,  1,  1     2,  2,  2     3,  3,  3     4,  4,  4");
    EXPECT_EQ(dump[1], "      5:     5,  5,  5     6,  6,  6     7,  7,  7     8,  8,  8     9,  9,  9");
    EXPECT_EQ(dump[50], "    250:   250,250,250   251,251,251   252,252,252   253,253,253   254,254,254");
    EXPECT_EQ(dump[51], "    255:   255,255,255");
    // A full line is 8 characters of index and colon plus five entries of 14 each, 78 in total.
    // The last line holds one entry and is left out of the loop.
    for (size_t i = 0; i < 51; ++i) EXPECT_EQ(dump[i].size(), 78u) << "dump line " << i;
    EXPECT_EQ(r.screen.find("  palette entries: 256:"), std::string::npos) << "the dump goes to the log only";
}

TEST(ReadColorTable, ScalesToDacValuesAndKeepsTheGlobalCopy) {
    ProgramFixture f;
    ASSERT_TRUE(f.open_gif(header_bytes("GIF89a", 1, 1, 0x81, 0, 0) +
                           std::string("\xFF\x03\x04\x80\x7F\x00\x01\x02\xFC\xFD\xFE\xFF", 12)));
    // Logging off: the table is still read, scaled and kept, only the dump is missing.
    ASSERT_EQ(driver::run_step(f.program(), Step::ReadHeader), Step::BlockLoop);
    const gif::PaletteState& pal = f.program().palette;
    // Each component is the file's byte divided by 4, rounded down, to fit the DAC's 0 to 63: 0x03
    // gives 0, 0x04 gives 1, 0x7F gives 31, 0x80 gives 32, and 0xFC to 0xFF all give 63.
    const uint8_t want[12] = {63, 0, 1, 32, 31, 0, 0, 0, 63, 63, 63, 63};
    EXPECT_EQ(pal.palette_entries, 4);
    EXPECT_EQ(pal.palette_bytes, 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(pal.current_palette[i], want[i]) << "component " << i;
        // The global copy holds the scaled values too, not the bytes of the file.
        EXPECT_EQ(f.program().header.global_palette[i], want[i]) << "global copy, component " << i;
    }
    EXPECT_EQ(f.program().header.global_table_present, 1);
    EXPECT_EQ(f.program().header.global_bits_per_pixel, 2);
    EXPECT_TRUE(f.log_bytes().empty());
}

TEST(ReadColorTable, TableCutShortTakesZeros) {
    ProgramFixture f;
    // A 2-entry table of which only 4 bytes are in the file.
    ASSERT_TRUE(f.open_gif(header_bytes("GIF89a", 1, 1, 0x80, 0, 0) + std::string("\xFF\xFF\xFF\x40", 4)));
    ASSERT_TRUE(f.open_log());
    // Without this fill, zeros left from the start could pass for zeros stored by the read.
    f.program().palette.current_palette.fill(0x55);  // what an earlier table left behind
    ASSERT_EQ(driver::run_step(f.program(), Step::ReadHeader), Step::BlockLoop);
    const uint8_t want[6] = {63, 63, 63, 16, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.program().palette.current_palette[i], want[i]) << "component " << i;
    // The dump shows the file's values before scaling: 64 here, where the palette holds 64 / 4 =
    // 16.
    EXPECT_TRUE(f.log_bytes().ends_with("      0:   255,255,255    64,  0,  0\r\n")) << f.log_bytes();
}

}  // namespace
