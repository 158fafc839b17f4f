// palimar --frames and --timeline on small built files: each policy's pictures pixel by
// pixel (disposal 0 to 3, transparency, frames beyond the screen, no colour table at all,
// a first frame with disposal 3, a local table that recolours the screen here), and the
// timeline's lines exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/adapter.h"
#include "support/gif_builder.h"
#include "support/png_read.h"
#include "support/run_palimar.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::Bytes;
using support::GifBuilder;

// The global table: components that lose their low bits in the DAC's 6 bits.
const Bytes kTable = {0x00, 0x00, 0x00, 0x81, 0x40, 0x13, 0x22, 0xC3, 0x55, 0xFF, 0xFE, 0xFD};
// The local table shares no colour with kTable, even after the low two bits are dropped, so an
// expected picture tells which of the two tables coloured a pixel.
const Bytes kLocal = {0x10, 0x20, 0x30, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};

// Starts a file whose background index is 1. That is why screen left undrawn is written '1' in the
// expected pictures of the "palimar" policy and '.' in those of "browser". With `table` false no
// table bytes follow the screen descriptor, and two bits per pixel make kTable's four entries a
// complete table.
GifBuilder screen(uint16_t width, uint16_t height, bool table = true) {
    GifBuilder b;
    b.header().screen({.width = width, .height = height, .global_table = table, .bits_per_pixel = 2, .background = 1});
    if (table) b.color_table(kTable);
    return b;
}

// A frame: its graphic control (disposal, transparent index or -1) and image.
GifBuilder& frame(GifBuilder& b, int disposal, int transparent, support::Descriptor d, const Bytes& pixels) {
    // A delay of 10 hundredths gives both policies the same 100 ms, so frames made here add no
    // timing difference to a timeline. A negative `transparent` clears the flag and writes index
    // 0, which then has no effect.
    b.graphic_control({.disposal = disposal, .transparent = transparent >= 0, .delay = 10,
                       .transparent_index = static_cast<uint8_t>(transparent < 0 ? 0 : transparent)});
    // The builder itself is returned, so the last frame of a file can be followed by trailer()
    // directly.
    return b.image(d, pixels);
}

// A default Rgba is all zero, alpha included, which is the value expected for a '.' pixel.
// Comparison covers all four bytes, so a transparent pixel with leftover colour does not match.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

// What a character of an expected picture stands for: '.' transparency, '0' to '3' the
// global table's entries, 'w' to 'z' the local table's, 'a' to 'd' the DAC's default
// registers 0 to 3; as the policy shows them (here through the DAC's 6 bits).
Rgba colour(char c, bool here) {
    // Here a component loses its low two bits before it goes through dac_level: 0x81 becomes
    // register value 0x20. For the browser policy the table's byte is expected unchanged.
    auto level = [&](uint8_t v) { return here ? platform::dac_level(static_cast<uint8_t>(v >> 2)) : v; };
    // Entries are three bytes apart: 'x' is entry 1 of kLocal, bytes 3 to 5, 0x44 0x55 0x66. An
    // entry of a table is opaque in either policy.
    auto entry = [&](const Bytes& t, int i) {
        return Rgba{level(t[3 * i]), level(t[3 * i + 1]), level(t[3 * i + 2]), 255};
    };
    if (c >= '0' && c <= '3') return entry(kTable, c - '0');
    if (c >= 'w' && c <= 'z') return entry(kLocal, c - 'w');
    // The default registers are read as DAC values already, so they go to dac_level without the
    // shift by two that table bytes need.
    if (c >= 'a' && c <= 'd') {
        const uint8_t* v = platform::default_dac().data() + 3 * (c - 'a');
        return {platform::dac_level(v[0]), platform::dac_level(v[1]), platform::dac_level(v[2]), 255};
    }
    // '.' ends here, and so does any character outside the three ranges: a mistyped picture
    // expects transparency rather than failing on its own.
    return {};
}

std::string show(const Rgba& c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x/%02x", c.r, c.g, c.b, c.a);
    return buf;
}

// Compares DIR/NNN.png with `want` (rows joined by '|'); "" when equal.
std::string compare_picture(const std::string& path, const std::string& want, bool here) {
    // Every failure comes back as text and not as a test failure, so the caller can compare with
    // "" and add the case, policy and frame to the message.
    support::RgbaPng png;
    if (!support::read_rgba_png(path, png)) return "no RGBA PNG at " + path;
    std::vector<std::string> rows;
    // Splits `want` at the bars: "22..|2233" gives the rows "22.." and "2233". For the last row
    // `bar` is npos, and the oversized length makes substr take the rest of the string.
    for (size_t start = 0;;) {
        const size_t bar = want.find('|', start);
        rows.push_back(want.substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // Must come before the pixel loops, which index `rows` by the PNG's own width and height. Only
    // the first row's length is checked, so the rows of an expected picture must be equally long.
    if (png.height != static_cast<int>(rows.size()) || png.width != static_cast<int>(rows[0].size()))
        return "size " + std::to_string(png.width) + " x " + std::to_string(png.height);
    for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
            // Pixels lie row by row, four bytes each: in a picture 4 wide, pixel (3,1) starts at
            // byte (1 * 4 + 3) * 4 = 28.
            const uint8_t* p = &png.rgba[(static_cast<size_t>(y) * png.width + x) * 4];
            const Rgba have{p[0], p[1], p[2], p[3]};
            const Rgba w = colour(rows[static_cast<size_t>(y)][static_cast<size_t>(x)], here);
            if (have != w)
                return "(" + std::to_string(x) + "," + std::to_string(y) + "): have " + show(have) + ", want " + show(w);
        }
    }
    return "";
}

// Saves the file as t.gif in `dir` and has its pictures written to a folder named after the
// policy, so that both policies can run in one directory without overwriting each other's
// pictures. The save is checked with EXPECT because ASSERT needs a function that returns void.
support::PalimarResult frames(const GifBuilder& b, const std::string& dir, const char* policy) {
    const std::string gif = dir + "/t.gif";
    EXPECT_TRUE(b.save(gif));
    support::PalimarRun run;
    run.headless = false;
    run.args = {"--frames", dir + "/" + policy, "--policy", policy, gif};
    return support::run_palimar(run);
}

TEST(Frames, EachPolicysPicturesPixelByPixel) {
    struct Case {
        const char* name;
        GifBuilder file;
        // One picture per frame, in order; the number of pictures is also the number of PNG files
        // the run may leave.
        std::vector<std::string> browser, here;
    };
    std::vector<Case> cases;
    // Disposals 0 and 1 both leave the first frame in place, so the two files share their
    // pictures. The policies differ only in the pixels no frame has drawn.
    for (int disposal : {0, 1}) {
        GifBuilder b = screen(4, 2);
        frame(b, disposal, -1, {.width = 2, .height = 2}, {2, 2, 2, 2});
        frame(b, 0, -1, {.left = 2, .top = 1, .width = 2, .height = 1}, {3, 3}).trailer();
        cases.push_back({disposal == 0 ? "disposal 0" : "disposal 1", b, {"22..|22..", "22..|2233"},
                         {"2211|2211", "2211|2233"}});
    }
    {
        // The first frame's 2 x 2 area is cleared before the second picture: to transparency for
        // the browser, to background index 1 here. The second frame then adds its two pixels at
        // the bottom right.
        GifBuilder b = screen(4, 2);
        frame(b, 2, -1, {.width = 2, .height = 2}, {2, 2, 2, 2});
        frame(b, 0, -1, {.left = 2, .top = 1, .width = 2, .height = 1}, {3, 3}).trailer();
        cases.push_back({"disposal 2", b, {"22..|22..", "....|..33"}, {"2211|2211", "1111|1133"}});
    }
    {
        // Disposal 3 separates the policies. The browser puts back what the second frame covered,
        // the 0s of the first. Here the same 2 x 2 area becomes background 1, as with disposal 2,
        // giving "1100|1103".
        GifBuilder b = screen(4, 2);
        frame(b, 0, -1, {.width = 4, .height = 2}, Bytes(8, 0));
        frame(b, 3, -1, {.width = 2, .height = 2}, {2, 2, 2, 2});
        frame(b, 0, -1, {.left = 3, .top = 1}, {3}).trailer();
        cases.push_back({"disposal 3", b, {"0000|0000", "2200|2200", "0000|0003"},
                         {"0000|0000", "2200|2200", "1100|1103"}});
    }
    {
        // Index 0 is transparent in the second frame, so its 0s let the 2s below show: 3, 0, 3, 0
        // over 2222 gives 3232. Every pixel has been drawn by then, hence the policies agree.
        GifBuilder b = screen(4, 2);
        frame(b, 0, -1, {.width = 4, .height = 2}, Bytes(8, 2));
        frame(b, 0, 0, {.width = 4, .height = 2}, {3, 0, 3, 0, 0, 3, 0, 3}).trailer();
        cases.push_back({"transparency", b, {"2222|2222", "3232|2323"}, {"2222|2222", "3232|2323"}});
    }
    {
        // Partly beyond the screen's right and bottom edges, then wholly beyond them.
        GifBuilder b = screen(4, 2);
        // The image covers columns 3 to 5 and rows 1 to 2 of a 4 x 2 screen, so only pixel (3,1)
        // is visible. The next one starts at column 4 and draws nothing, yet still gets a picture,
        // equal to the one before.
        frame(b, 0, -1, {.left = 3, .top = 1, .width = 3, .height = 2}, Bytes(6, 3));
        frame(b, 0, -1, {.left = 4, .top = 0, .width = 2, .height = 2}, Bytes(4, 2)).trailer();
        cases.push_back({"beyond the screen", b, {"....|...3", "....|...3"}, {"1111|1113", "1111|1113"}});
    }
    {
        // With neither a global nor a local table the browser policy shows nothing at all, while
        // here the indices 0 to 3 pick the DAC's default registers.
        GifBuilder b = screen(4, 1, false);
        frame(b, 0, -1, {.width = 4, .height = 1}, {0, 1, 2, 3}).trailer();
        cases.push_back({"no colour table", b, {"...."}, {"abcd"}});
    }
    {
        // There is no earlier picture to go back to, so the first frame's area returns to the
        // empty screen: transparency for the browser, background 1 here.
        GifBuilder b = screen(4, 1);
        frame(b, 3, -1, {.width = 2, .height = 1}, {2, 2});
        frame(b, 0, -1, {.left = 3}, {3}).trailer();
        cases.push_back({"first frame disposal 3", b, {"22..", "...3"}, {"2211", "1113"}});
    }
    {
        // A local table: here the one palette of the screen recolours the first frame too.
        GifBuilder b = screen(4, 1);
        // The second frame draws only the left two pixels. In the browser the other two keep the
        // colours they were drawn with, "23"; here they keep their indices 2 and 3 but are looked
        // up in the new palette, which makes them 'y' and 'z'.
        frame(b, 0, -1, {.width = 4, .height = 1}, {0, 1, 2, 3});
        b.graphic_control({.delay = 10});
        b.image({.width = 2, .height = 1, .local_table = true, .bits_per_pixel = 2}, {0, 0}, {}, kLocal).trailer();
        cases.push_back({"local table", b, {"0123", "ww23"}, {"0123", "wwyz"}});
    }
    for (const Case& c : cases) {
        // A fresh directory for each case, since the files have the same names throughout and a
        // picture left from an earlier case would be taken for this one's.
        support::TempDir dir;
        for (const bool here : {false, true}) {
            const char* policy = here ? "palimar" : "browser";
            const support::PalimarResult r = frames(c.file, dir.path, policy);
            EXPECT_EQ(r.status, 0) << c.name << " " << policy << ": " << r.err;
            const std::vector<std::string>& want = here ? c.here : c.browser;
            for (size_t i = 0; i < want.size(); ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "/%03zu.png", i);
                EXPECT_EQ(compare_picture(dir.path + "/" + policy + name, want[i], here), "")
                    << c.name << " " << policy << " frame " << i;
            }
            char extra[32];
            // The name one past the last expected picture, "/002.png" after two frames, must not
            // exist. Otherwise a surplus picture would go unnoticed, as the loop above looks only
            // at the expected ones.
            std::snprintf(extra, sizeof extra, "/%03zu.png", want.size());
            EXPECT_FALSE(fs::exists(dir.path + "/" + policy + extra)) << c.name << " " << policy;
            EXPECT_TRUE(fs::exists(dir.path + "/" + policy + "/timeline.json")) << c.name;
        }
    }
}

}  // namespace

namespace {

// Offsets in the form the program prints them: 33 becomes "0x21".
std::string hex(size_t n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%zx", n);
    return buf;
}

// Runs the program on files kept in memory and leaves the arguments wholly to the caller. A file
// named in `args` but not in `files` is thus a missing one, and another option such as --frames
// can be run the same way.
support::PalimarResult timeline(const std::vector<std::pair<std::string, GifBuilder>>& files,
                                std::vector<std::string> args) {
    support::PalimarRun run;
    run.headless = false;
    run.args = std::move(args);
    for (const auto& [name, b] : files) run.files.push_back({name, b.str()});
    return support::run_palimar(run);
}

TEST(Timeline, LinesAndDifferences) {
    GifBuilder b = screen(4, 2);
    // No delay is set, so this frame plays 0 ms here and 100 ms in a browser. Its 2 x 2 image
    // covers 4 of the screen's 8 pixels, which accounts for both "4 pixels" lines below.
    b.graphic_control({.disposal = 2, .transparent = true, .transparent_index = 3});
    // Taken after the graphic control, because the table gives the offset of the image descriptor
    // and not of the extension before it.
    const size_t first = b.offset();
    b.image({.width = 2, .height = 2}, {0, 0, 0, 0});
    // The extension stands between the first and second image, so here the repeat begins at frame
    // 1, while a browser repeats the whole file. A count of 2 means two repeats after the first
    // play, three plays in all.
    b.netscape_loop(2);
    // Waiting for user input with delay 0 lasts 5,000 ms here; the browser ignores the flag and
    // gives its 100 ms for a zero delay.
    b.graphic_control({.user_input = true});
    const size_t second = b.offset();
    b.image({.left = 3, .top = 1}, {2});
    // A delay of 25 is 250 ms for both and adds no difference. One play is then 0 + 5,000 + 250 =
    // 5,250 ms here and 100 + 100 + 250 = 450 ms in a browser.
    b.graphic_control({.delay = 25});
    const size_t third = b.offset();
    b.image({.width = 4, .height = 2}, Bytes(8, 1)).trailer();
    const support::PalimarResult r = timeline({{"t.gif", b}}, {"--timeline", "t.gif"});
    // The offset column is ten characters wide and right-aligned. The first offset is 33 (6
    // header, 7 screen, 12 table, 8 graphic control), so "0x21" gets six spaces before it.
    const std::string want =
        "t.gif: 4 x 2 screen\n"
        "frame      offset  delay  disposal  transparent  here ms    start      end  browser ms    start      end\n"
        "    0  " + std::string(10 - hex(first).size(), ' ') + hex(first) +
        "      0         2            3        0        0        0         100        0      100\n"
        "    1  " + std::string(10 - hex(second).size(), ' ') + hex(second) +
        "      0         0            -     5000        0     5000         100      100      200\n"
        "    2  " + std::string(10 - hex(third).size(), ' ') + hex(third) +
        "     25         0            -      250     5000     5250         250      200      450\n"
        "3 frames; one play 5,250 ms here, 450 ms in a browser\n"
        "plays 3 times here, 3 times in a browser\n"
        "differences:\n"
        "  frame 0 leaves 4 pixels of the screen undrawn: the background colour here, transparency in a browser\n"
        "  frame 0: delay 0 plays 0 ms here, 100 ms in a browser\n"
        "  frame 0: disposal 2 restores 4 pixels to the background colour here, to transparency in a browser\n"
        "  frame 1: delay 0 with the user input flag plays 5,000 ms here, 100 ms in a browser\n"
        "  the loop repeats frames 1 to 2 here, every frame in a browser\n";
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
    // Status 1 says that differences were found; the run itself succeeded and wrote nothing to
    // standard error.
    EXPECT_EQ(r.status, 1);
}

TEST(Timeline, StatusAndFileLevelLines) {
    struct Case {
        const char* name;
        GifBuilder file;
        std::string tail;  // the output from its third line on, after the frame rows
        int status;
    };
    std::vector<Case> cases;
    {
        // Both play two frames of 100 ms once, the second covering the screen.
        GifBuilder b = screen(2, 1);
        // Each frame covers the whole screen, so no undrawn pixel can bring in a difference of
        // background.
        frame(b, 0, -1, {.width = 2, .height = 1}, {0, 0});
        frame(b, 0, -1, {.width = 2, .height = 1}, {2, 3}).trailer();
        cases.push_back({"agreeing", b, "2 frames; one play 200 ms here, 200 ms in a browser\nplays once here, once in a browser\nno differences\n", 0});
    }
    {
        // The loop extension after the last image: here nothing follows it to repeat.
        GifBuilder b = screen(2, 1);
        frame(b, 0, -1, {.width = 2, .height = 1}, {0, 0});
        frame(b, 0, -1, {.width = 2, .height = 1}, {2, 3});
        // A browser takes the count wherever the extension stands: 3 repeats and the first play
        // make 4. The difference belongs to the file as a whole, so its line names no frame.
        b.netscape_loop(3).trailer();
        cases.push_back({"loop extension last", b,
                         "2 frames; one play 200 ms here, 200 ms in a browser\nplays once here, 4 times in a browser\n"
                         "differences:\n  the file plays once here, 4 times in a browser\n", 1});
    }
    {
        // Rejected after the first frame: its frames up to the fault, and the fault.
        GifBuilder b = screen(2, 1);
        frame(b, 0, -1, {.width = 2, .height = 1}, {0, 0});
        // The fault is reported at the unknown block's own first byte, so the offset is taken
        // before the byte is added; 0x99 is the 153 of the message.
        const size_t bad = b.offset();
        b.byte(0x99);
        // A fault alone does not change the status of --timeline: it stays 0 while the frames
        // before the fault show no difference.
        cases.push_back({"rejected", b,
                         "1 frame; one play 100 ms here, 100 ms in a browser\nplays once here, once in a browser\n"
                         "stopped at " + hex(bad) + ": Bad block ID 153 encountered.\nno differences\n", 0});
    }
    for (const Case& c : cases) {
        const support::PalimarResult r = timeline({{"t.gif", c.file}}, {"--timeline", "t.gif"});
        // The table's heading also holds the word "frame", but at the start of its line, after a
        // newline; the first one with a space before it is in "2 frames;". Going back to the
        // newline before it drops the heading and the rows.
        const size_t rows = r.out.find(" frame");  // the count line after the rows
        ASSERT_NE(rows, std::string::npos) << c.name << ": " << r.out;
        EXPECT_EQ(r.out.substr(r.out.rfind('\n', rows) + 1), c.tail) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

TEST(Timeline, JsonAndFilesThatCannotBeOpened) {
    GifBuilder b = screen(2, 1);
    frame(b, 0, -1, {.width = 2, .height = 1}, {0, 0}).trailer();
    const support::PalimarResult r = timeline({{"t.gif", b}}, {"--timeline=json", "t.gif", "missing.gif"});
    // One file that cannot be opened makes the status 2, although the other is still reported in
    // full on standard output.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "palimar: missing.gif: File not found!\n");
    // Offset 33 is again the image descriptor, after 25 bytes of header, screen and table and 8 of
    // graphic control. Without the transparent flag the index is null, not the 0 stored in the
    // file.
    const std::string want =
        "{\"format\":1,\"file\":\"t.gif\",\"screen\":{\"width\":2,\"height\":1},\"frames\":[{\"frame\":0,\"offset\":33,"
        "\"control\":true,\"delay\":10,\"user_input\":false,\"disposal\":0,\"transparent_index\":null,"
        "\"here\":{\"delay_ms\":100,\"start_ms\":0,\"end_ms\":100,\"disposal\":0},"
        "\"browser\":{\"delay_ms\":100,\"start_ms\":0,\"end_ms\":100,\"disposal\":0}}],\"frame_count\":1,"
        "\"here\":{\"play_ms\":100,\"plays\":1,\"repeats_from\":0},\"browser\":{\"play_ms\":100,\"plays\":1,"
        "\"repeats_from\":0},\"differences\":[],\"more_differences\":0,\"note\":null,\"fault\":null}\n";
    EXPECT_EQ(r.out, want);
}

TEST(Frames, RejectedPartWayGivesTheFramesBeforeTheFault) {
    GifBuilder b = screen(2, 1);
    frame(b, 0, -1, {.width = 2, .height = 1}, {0, 3});
    frame(b, 0, -1, {.width = 1, .height = 1}, {2});
    // A zero byte where a block should start is the fault; it comes after two complete frames, so
    // both must already have their pictures.
    b.byte(0x00);
    support::TempDir dir;
    const support::PalimarResult r = frames(b, dir.path, "browser");
    // Unlike --timeline, --frames ends with status 1 on a fault and names it on standard error,
    // even though pictures were made.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "palimar: " + dir.path + "/t.gif: Bad block ID 0 encountered.\n");
    EXPECT_EQ(compare_picture(dir.path + "/browser/000.png", "03", false), "");
    // The one-pixel second frame covers the left 0 with 2 and leaves the 3 of the first frame
    // beside it.
    EXPECT_EQ(compare_picture(dir.path + "/browser/001.png", "23", false), "");
    EXPECT_FALSE(fs::exists(dir.path + "/browser/002.png"));
}

TEST(Frames, ScreenLargerThanTheLimitIsRefusedByName) {
    GifBuilder b;
    // Only the declared screen is huge, the image being a single pixel: the refusal must come from
    // the descriptor's 65535 x 65535 and not from the amount of data.
    b.header().screen({.width = 65535, .height = 65535}).image({.width = 1, .height = 1}, {0}).trailer();
    support::TempDir dir;
    ASSERT_TRUE(b.save(dir.path + "/big.gif"));
    support::PalimarRun run;
    run.headless = false;
    run.args = {"--frames", dir.path + "/out", dir.path + "/big.gif"};
    const support::PalimarResult r = support::run_palimar(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "palimar: " + dir.path + "/big.gif: the logical screen is 65535 x 65535 (4,294,836,225 pixels), "
                     "more than --max-pixels allows (33,554,432): not composited\n");
    EXPECT_FALSE(fs::exists(dir.path + "/out/000.png"));
    // The limit is an option: a small one refuses a small screen.
    run.args = {"--frames", dir.path + "/small", "--max-pixels", "3", dir.path + "/t.gif"};
    // `run` already names t.gif, but the file is made only here and must be saved before the run.
    // Its 4 pixels are one more than the limit of 3.
    GifBuilder s = screen(2, 2);
    frame(s, 0, -1, {.width = 2, .height = 2}, {0, 0, 0, 0}).trailer();
    ASSERT_TRUE(s.save(dir.path + "/t.gif"));
    const support::PalimarResult small = support::run_palimar(run);
    EXPECT_EQ(small.status, 1);
    EXPECT_NE(small.err.find("the logical screen is 2 x 2 (4 pixels), more than --max-pixels allows (3)"),
              std::string::npos) << small.err;
}

// DIR naming a plain file, or inside one: the folder given is named, with the status, as
// the pages say it for -o naming a plain file; no picture is made.
TEST(Frames, AFolderThatCannotBeMadeIsNamedAsGiven) {
    GifBuilder b = screen(2, 1);
    frame(b, 0, -1, {.width = 2, .height = 1}, {0, 0}).trailer();
    // The first folder is itself the plain file, the second lies beneath it. In both cases the
    // message must give the folder as typed, not the part of the path that is in the way.
    for (const char* folder : {"plain", "plain/frames"}) {
        support::PalimarRun run;
        run.headless = false;
        run.files = {{"t.gif", b.str()}, {"plain", "x"}};
        run.args = {"--frames", folder, "t.gif"};
        const support::PalimarResult r = support::run_palimar(run);
        EXPECT_EQ(r.err, "palimar: " + std::string(folder) + ": Not a directory\n");
        EXPECT_EQ(r.status, 2) << folder;
        // The same run is reused with only the arguments changed, so the file in the way is set up
        // alike for both outputs and their messages and statuses can be compared directly.
        run.args = {"--report=html", "-o", folder, "t.gif"};
        const support::PalimarResult page = support::run_palimar(run);
        EXPECT_EQ(r.err, page.err) << folder;
        EXPECT_EQ(r.status, page.status) << folder;
    }
}

// --timeline on a screen too large to composite says so as --frames does, with its status,
// and never "no differences": what the screen's pixels differ in is not known. Differences
// known without the canvas are still listed.
TEST(Timeline, ScreenLargerThanTheLimitIsSaidAsByFrames) {
    // The text shared by both outputs: after a "palimar: t.gif: " prefix on standard error, and as
    // a line of its own in the timeline's table.
    const std::string refused =
        "the logical screen is 2 x 2 (4 pixels), more than --max-pixels allows (3): not composited\n";
    struct Case {
        const char* name;
        std::vector<uint16_t> delays;  // of the frames, each covering the screen
        std::string tail;              // the output from the count line on
        size_t differences;
    };
    // The second case plays 0 + 100 ms here and 100 + 100 ms in a browser. That follows from the
    // delays alone, so it is listed even though no pixel was compared.
    const Case cases[] = {
        {"nothing else differs", {10},
         "1 frame; one play 100 ms here, 100 ms in a browser\nplays once here, once in a browser\n" + refused, 0},
        {"a delay differs", {0, 10},
         "2 frames; one play 100 ms here, 200 ms in a browser\nplays once here, once in a browser\n" + refused +
             "differences:\n  frame 0: delay 0 plays 0 ms here, 100 ms in a browser\n",
         1},
    };
    for (const Case& c : cases) {
        GifBuilder b = screen(2, 2);
        for (const uint16_t delay : c.delays) {
            b.graphic_control({.delay = delay});
            b.image({.width = 2, .height = 2}, {0, 0, 0, 0});
        }
        b.trailer();
        const support::PalimarResult frames =
            timeline({{"t.gif", b}}, {"--frames", "{dir}/out", "--max-pixels", "3", "t.gif"});
        EXPECT_EQ(frames.err, "palimar: t.gif: " + refused) << c.name;
        EXPECT_EQ(frames.status, 1) << c.name;
        for (const char* option : {"--timeline", "--timeline=json"}) {
            const support::PalimarResult r = timeline({{"t.gif", b}}, {option, "--max-pixels", "3", "t.gif"});
            EXPECT_EQ(r.err, frames.err) << c.name << " " << option;
            // The status is 1 even in the case that lists no difference, as the refusal alone is
            // enough for it.
            EXPECT_EQ(r.status, frames.status) << c.name << " " << option;
            if (std::string(option) == "--timeline") {
                const size_t count = r.out.find(" frame");  // the count line after the rows
                ASSERT_NE(count, std::string::npos) << r.out;
                EXPECT_EQ(r.out.substr(r.out.rfind('\n', count) + 1), c.tail) << c.name;
            } else {
                const nlohmann::json j = nlohmann::json::parse(r.out);
                // The note is the same sentence without its final newline, hence the length less
                // one.
                EXPECT_EQ(j["note"], refused.substr(0, refused.size() - 1)) << c.name;
                EXPECT_EQ(j["differences"].size(), c.differences) << c.name;
            }
        }
    }
}

}  // namespace

namespace {

// Every file of the pygif suite in one run of each output: each JSON line parses, and says
// what the table says (the frames, the differences line by line, the plays).
TEST(Timeline, TextAndJsonSayTheSameOnThePygifSuite) {
    const fs::path dir = fs::path(PALIMAR_CORPUS_DIR) / "pygif";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "the pygif suite is not at " << dir;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".gif") names.push_back(e.path().string());
    // Directory iteration has no fixed order; sorting makes the run, and any failure, the same
    // each time.
    std::sort(names.begin(), names.end());
    support::PalimarRun run;
    run.headless = false;
    run.args = {"--timeline=json"};
    run.args.insert(run.args.end(), names.begin(), names.end());
    const support::PalimarResult json = support::run_palimar(run);
    // Only the option is replaced, so both runs get the same files in the same order. The loop
    // below depends on it: it walks the table in step with the JSON lines and never searches for a
    // file's part.
    run.args[0] = "--timeline";
    const support::PalimarResult text = support::run_palimar(run);
    EXPECT_EQ(json.status, text.status);
    size_t at = 0, objects = 0;
    for (size_t start = 0; start < json.out.size(); ++objects) {
        const size_t end = json.out.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        // The last argument turns exceptions off, so a malformed line gives a discarded value and
        // a failure that prints the line, not an exception that ends the test without it.
        const nlohmann::json j = nlohmann::json::parse(json.out.substr(start, end - start), nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << json.out.substr(start, end - start);
        start = end + 1;
        // The file's part of the table: from its heading to the next heading.
        const std::string heading = j["file"].get<std::string>() + ": ";
        ASSERT_EQ(text.out.compare(at, heading.size(), heading), 0) << heading;
        size_t next = at;
        // Steps from line to line until one begins with "/", the start of the next file's path, or
        // the text ends. This relies on the corpus paths being absolute and on no other line of
        // the table beginning with a slash.
        while ((next = text.out.find('\n', next) + 1) < text.out.size() &&
               text.out.compare(next, 1, "/") != 0) {
        }
        const std::string part = text.out.substr(at, next - at);
        at = next;
        const uint64_t frames = j["frame_count"];
        EXPECT_EQ(j["frames"].size(), frames) << heading;
        // The newline in front ties the number to the start of a line; without it "2 frames;"
        // would also be found inside "12 frames;".
        EXPECT_NE(part.find("\n" + std::to_string(frames) + (frames == 1 ? " frame;" : " frames;")),
                  std::string::npos) << part;
        std::string lines;
        for (const auto& d : j["differences"]) lines += "  " + d["text"].get<std::string>() + "\n";
        // A screen too large to composite (max-size.gif) is never said to have none.
        const bool refused = j["note"].is_string() && j["note"].get<std::string>().starts_with("the logical screen is ");
        if (j["differences"].empty() && refused) {
            EXPECT_EQ(part.find("no differences"), std::string::npos) << part;
        } else {
            // The difference lines are searched for as one block right after their heading, which
            // checks their order and wording as well as their presence.
            EXPECT_NE(part.find(j["differences"].empty() ? std::string("no differences\n") : "differences:\n" + lines),
                      std::string::npos) << part;
        }
    }
    // Each file must have given exactly one JSON line; a file left out of both outputs would
    // otherwise pass unseen.
    EXPECT_EQ(objects, names.size());
}

}  // namespace

namespace {

// A file of many frames lists its first thousand differences and counts the rest, so that
// its timeline holds no more than those.
TEST(Timeline, ManyDifferencesAreCountedPastTheFirstThousand) {
    GifBuilder b = screen(2, 1);
    for (int i = 0; i < 1002; ++i) {
        // A default graphic control has delay 0, which differs between the policies, and each
        // image fills the screen, so the delays are the only differences. Frames 0 to 999 fill the
        // list and one more is counted: 1,001 for 1,002 frames.
        b.graphic_control({});
        b.image({.width = 2, .height = 1}, {1, 2});
    }
    b.trailer();
    const support::PalimarResult text = timeline({{"t.gif", b}}, {"--timeline", "t.gif"});
    const std::string tail = "  frame 999: delay 0 plays 0 ms here, 100 ms in a browser\n  and 1 more difference\n";
    // Output shorter than `tail` is compared whole: without the min the subtraction would wrap
    // around and substr would throw.
    EXPECT_EQ(text.out.substr(text.out.size() - std::min(text.out.size(), tail.size())), tail);
    EXPECT_EQ(text.status, 1);
    const support::PalimarResult json = timeline({{"t.gif", b}}, {"--timeline=json", "t.gif"});
    const nlohmann::json j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["differences"].size(), 1000u);
    EXPECT_EQ(j["more_differences"], 1);
}

}  // namespace
