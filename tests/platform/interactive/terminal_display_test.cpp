// Graphics in the terminal through libchafa: a mode 13h picture drawn on a pseudo-terminal
// in symbols of the DAC's colours at each colour depth, as sixel and kitty images, and the
// text screen and cursor given back as they were.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

#include "display/display_support.h"
#include "display/terminal_images.h"
#include "display/vt_screen.h"
#include "platform/adapter.h"
#include "platform/interactive/display_parts.h"
#include "platform/interactive/interactive.h"
#include "support/pseudo_terminal.h"

namespace {

using platform::Adapter;

constexpr int kRows = 24, kCols = 80;

using display_test::hex;
using display_test::load_dac;
using display_test::set_mode;
using display_test::shown;

struct Fixture {
    support::Pty term;
    vt::Screen screen{kRows, kCols};
    Adapter adapter;
    std::unique_ptr<platform::Display> display;
    std::deque<platform::Key> keys;
    double now = 0;

    bool start(const platform::TerminalGraphics& graphics = {}) {
        if (!term.open(kRows, kCols)) return false;
        display = platform::make_terminal_display(term.slave, graphics);
        return true;
    }
    // One frame later: the display draws what changed; returns the bytes it wrote.
    // The display writes from a thread of its own, so that an image larger than the
    // terminal's buffer does not wait for a reader that waits for it.
    std::string frame() {
        now += 0.25;  // longer than the longest redraw period, that of images
        std::atomic<bool> done{false};
        std::thread drawing([&] {
            display->update(adapter, now, keys);
            done = true;
        });
        std::string got;
        while (!done) got += term.read_some(20);
        drawing.join();
        // The terminal passes the last bytes on a moment later.
        for (std::string more = term.read_some(100); !more.empty(); more = term.read_some(100)) got += more;
        screen.feed(got);
        return got;
    }
    // Text written by the machine before graphics.
    void text(const std::string& s) {
        ssize_t n = write(term.slave, s.data(), s.size());
        (void)n;
        screen.feed(term.read_some(200));
    }
};

// Quadrants of colours 1, 2 (top) and 3, 4 (bottom), and a band of colour 5 in rows 95 to
// 99, which falls in the lower half of the twelfth character row.
void draw_picture(Adapter& a) {
    uint8_t* m = a.real_memory(0xA000, 0);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint8_t v = y < 100 ? (x < 160 ? 1 : 2) : (x < 160 ? 3 : 4);
            if (y >= 95 && y < 100) v = 5;
            m[y * 320 + x] = v;
        }
    }
}

// The colours a cell shows in its upper and lower half: any symbol in one colour on the
// same colour, a blank, a full block or a half block; false for a cell of other shapes
// (which a flat area never needs).
bool halves(const vt::Cell& c, uint32_t& top, uint32_t& bottom) {
    if (c.text == " " || (c.fg == c.bg && c.fg != vt::kDefault)) top = bottom = c.bg;
    else if (c.text == "\u2588") top = bottom = c.fg;
    else if (c.text == "\u2580") top = c.fg, bottom = c.bg;
    else if (c.text == "\u2584") top = c.bg, bottom = c.fg;
    else return false;
    return true;
}

// Each channel of `have` within `tolerance` of `want`.
bool near(uint32_t have, uint32_t want, int tolerance) {
    for (int shift : {16, 8, 0}) {
        const int a = int(have >> shift & 255), b = int(want >> shift & 255);
        if (std::abs(a - b) > tolerance || (have >> 24) != (want >> 24)) return false;
    }
    return true;
}

const std::vector<uint8_t> kColours = {63, 0, 0, 0, 63, 0, 0, 0, 63, 63, 63, 0, 20, 40, 60};
const uint32_t kRed = shown(63, 0, 0), kGreen = shown(0, 63, 0), kBlue = shown(0, 0, 63),
               kYellow = shown(63, 63, 0), kBand = shown(20, 40, 60);

// Where the cells of the 80 x 24 terminal show the picture: 4:3 in 64 x 24 cells (two
// square half cells each), centred, columns 8 to 71; the margins stay empty.
struct Place {
    const char* where;
    int row, col;
    uint32_t top, bottom;
    int tolerance;  // the band's cells mix it with what lies above
};
// The picture is scaled with a filter, so a cell beside an edge mixes the colours on either
// side; the places are a cell away from the quadrants' edges.
const Place kPlaces[] = {
    {"left margin", 5, 7, vt::kDefault, vt::kDefault, 0},
    {"right margin", 5, 72, vt::kDefault, vt::kDefault, 0},
    {"top left", 0, 8, kRed, kRed, 2},
    {"top right", 5, 71, kGreen, kGreen, 2},
    {"band under top left", 11, 20, kRed, kBand, 64},
    {"band under top right", 11, 50, kGreen, kBand, 64},
    {"bottom left", 13, 38, kBlue, kBlue, 2},
    {"bottom right", 23, 41, kYellow, kYellow, 2},
};

// The cells at kPlaces against the picture, with `extra` added to every tolerance (for
// the colours a palette of 256 or 16 offers).
void expect_picture(const vt::Screen& screen, int extra, const std::string& what) {
    for (const Place& c : kPlaces) {
        const vt::Cell& cell = screen.at(c.row, c.col);
        if (c.top == vt::kDefault) {
            EXPECT_EQ(cell.text, " ") << what << ", " << c.where << ": have a drawn cell, want an empty one";
            EXPECT_EQ(cell.bg, vt::kDefault) << what << ", " << c.where;
            continue;
        }
        uint32_t top = 0, bottom = 0;
        ASSERT_TRUE(halves(cell, top, bottom)) << what << ", " << c.where << ": have \"" << cell.text << "\" in " << hex(cell.fg) << " on " << hex(cell.bg);
        EXPECT_TRUE(near(top, c.top, c.tolerance + extra))
            << what << ", " << c.where << ": top have " << hex(top) << ", want " << hex(c.top);
        EXPECT_TRUE(near(bottom, c.bottom, c.tolerance + extra))
            << what << ", " << c.where << ": bottom have " << hex(bottom) << ", want " << hex(c.bottom);
    }
}

TEST(TerminalDisplay, DrawsThePictureInSymbolsAndGivesTheTextScreenBack) {
    Fixture f;
    if (!f.start()) GTEST_SKIP() << "no pseudo-terminals on this system";
    f.text("Palimar version 4b\r\nFilename: x.gif\r\n");
    const std::string line0 = f.screen.line(0), line1 = f.screen.line(1);
    const int row = f.screen.row, col = f.screen.col;

    set_mode(f.adapter, 0x13);
    load_dac(f.adapter, 1, kColours);
    draw_picture(f.adapter);
    const std::string first = f.frame();
    ASSERT_TRUE(f.screen.alt_active) << "graphics are not on the alternate screen";
    EXPECT_FALSE(f.screen.cursor_visible) << "the cursor shows over the picture";
    EXPECT_NE(first.find("\x1b[38;2;"), std::string::npos) << "no 24-bit colour";
    expect_picture(f.screen, 0, "24-bit");

    EXPECT_EQ(f.frame(), "") << "redrawn although nothing changed";
    load_dac(f.adapter, 4, {0, 0, 0});  // the bottom right quadrant goes black
    std::string redraw = f.frame();
    EXPECT_LT(redraw.size(), 3000u) << "a change of one quadrant redrew everything";
    uint32_t top = 1, bottom = 1;
    ASSERT_TRUE(halves(f.screen.at(23, 41), top, bottom));
    EXPECT_EQ(top, 0u) << "have " << hex(top) << ", want 000000";
    ASSERT_TRUE(halves(f.screen.at(0, 8), top, bottom));
    EXPECT_EQ(top, kRed) << "an unchanged cell was lost";

    set_mode(f.adapter, 0x03);
    f.frame();
    EXPECT_FALSE(f.screen.alt_active) << "still on the alternate screen in text mode";
    EXPECT_TRUE(f.screen.cursor_visible) << "the cursor did not come back";
    EXPECT_EQ(f.screen.line(0), line0);
    EXPECT_EQ(f.screen.line(1), line1);
    EXPECT_EQ(f.screen.row, row);
    EXPECT_EQ(f.screen.col, col);
    EXPECT_EQ(f.screen.fg, vt::kDefault) << "colours left set after graphics";
    EXPECT_EQ(f.screen.bg, vt::kDefault) << "colours left set after graphics";
}

TEST(TerminalDisplay, ChoosesTheSymbolsThatFitThePicture) {
    // An edge down the middle of a cell (64 cells of 5 pixels: column 40 holds x 160 to
    // 164, the edge before 162) and one across the middle of a row (24 rows of 8 1/3
    // pixels: row 18 holds y 150 to 158, the edge before 154): a left or right half block
    // and an upper or lower one, where upper half blocks alone cannot draw the first.
    Fixture f;
    if (!f.start()) GTEST_SKIP() << "no pseudo-terminals on this system";
    set_mode(f.adapter, 0x13);
    load_dac(f.adapter, 1, kColours);
    uint8_t* m = f.adapter.real_memory(0xA000, 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) m[y * 320 + x] = y < 100 ? (x < 162 ? 1 : 2) : (y < 154 ? 3 : 4);
    f.frame();
    struct Shape {
        const char* where;
        int row, col;
        const char* first;   // the symbol, and the colours of its painted part ...
        const char* second;  // ... or the other symbol, with the colours the other way round
        uint32_t a, b;       // a on the left or above, b on the right or below
    } shapes[] = {
        {"the vertical edge", 5, 40, "\u258C", "\u2590", kRed, kGreen},
        {"the horizontal edge", 18, 20, "\u2580", "\u2584", kBlue, kYellow},
    };
    for (const Shape& s : shapes) {
        const vt::Cell& cell = f.screen.at(s.row, s.col);
        const bool first = cell.text == s.first, second = cell.text == s.second;
        ASSERT_TRUE(first || second) << s.where << ": have \"" << cell.text << "\"";
        const uint32_t a = first ? cell.fg : cell.bg, b = first ? cell.bg : cell.fg;
        EXPECT_TRUE(near(a, s.a, 48)) << s.where << ": left or above have " << hex(a) << ", want " << hex(s.a);
        EXPECT_TRUE(near(b, s.b, 48)) << s.where << ": right or below have " << hex(b) << ", want " << hex(s.b);
    }
}

TEST(TerminalDisplay, QuadrantsOnlyWhereTheTerminalHasThem) {
    // A corner in the middle of a cell (column 40 holds x 160 to 164, row 6 y 50 to 58)
    // needs a quadrant symbol (U+2596 to U+259F); the Linux console's fonts have none.
    using Shapes = platform::TerminalGraphics::Shapes;
    for (Shapes shapes : {Shapes::Halves, Shapes::Quadrants}) {
        Fixture f;
        platform::TerminalGraphics g;
        g.shapes = shapes;
        if (!f.start(g)) GTEST_SKIP() << "no pseudo-terminals on this system";
        set_mode(f.adapter, 0x13);
        load_dac(f.adapter, 1, kColours);
        uint8_t* m = f.adapter.real_memory(0xA000, 0);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) m[y * 320 + x] = x >= 162 && y >= 54 ? 2 : 1;
        const std::string out = f.frame();
        int quadrants = 0;
        for (size_t at = out.find("\xe2\x96"); at != std::string::npos; at = out.find("\xe2\x96", at + 1))
            quadrants += at + 2 < out.size() && uint8_t(out[at + 2]) >= 0x96 && uint8_t(out[at + 2]) <= 0x9F;
        if (shapes == Shapes::Halves) EXPECT_EQ(quadrants, 0) << "quadrants on a terminal without them";
        else EXPECT_GT(quadrants, 0) << "no quadrant where the picture's corners meet";
    }
}

TEST(TerminalDisplay, ColoursAsDeepAsTheTerminalHas) {
    using Colours = platform::TerminalGraphics::Colours;
    struct Depth {
        const char* what;
        Colours colours;
        const char* want;     // a colour sequence that must be there
        const char* refused;  // one that must not
        int tolerance;        // how far the palette's nearest colour may be
    } depths[] = {
        {"256 colours", Colours::Indexed256, "\x1b[38;5;", ";2;", 40},
        {"16 colours", Colours::Indexed16, "\x1b[", ";5;", 100},
    };
    for (const Depth& d : depths) {
        Fixture f;
        platform::TerminalGraphics g;
        g.colours = d.colours;
        if (!f.start(g)) GTEST_SKIP() << "no pseudo-terminals on this system";
        set_mode(f.adapter, 0x13);
        load_dac(f.adapter, 1, kColours);
        draw_picture(f.adapter);
        const std::string out = f.frame();
        EXPECT_NE(out.find(d.want), std::string::npos) << d.what;
        EXPECT_EQ(out.find(d.refused), std::string::npos) << d.what;
        EXPECT_EQ(out.find("\x1b[38;2;"), std::string::npos) << d.what << ": 24-bit colour";
        expect_picture(f.screen, d.tolerance, d.what);
    }
}

// A red ramp from left to right (64 levels, all the DAC has): 240 or 16 fixed colours hold
// only a few of them, so without dithering every cell of a column shows the same colours
// and the ramp falls into bands; an ordered dither mixes the two nearest colours in a
// pattern that changes from row to row. 24-bit colour needs no dithering.
TEST(TerminalDisplay, GradientsAreDitheredInTwoHundredFiftySixAndSixteenColours) {
    using Colours = platform::TerminalGraphics::Colours;
    struct Depth {
        const char* what;
        Colours colours;
        bool dithered;
    } depths[] = {
        {"24-bit colour", Colours::Direct, false},
        {"256 colours", Colours::Indexed256, true},
        {"16 colours", Colours::Indexed16, true},
    };
    for (const Depth& d : depths) {
        Fixture f;
        platform::TerminalGraphics g;
        g.colours = d.colours;
        if (!f.start(g)) GTEST_SKIP() << "no pseudo-terminals on this system";
        set_mode(f.adapter, 0x13);
        std::vector<uint8_t> ramp;
        for (uint8_t i = 0; i < 64; ++i) ramp.insert(ramp.end(), {i, 0, 0});
        load_dac(f.adapter, 0, ramp);
        uint8_t* m = f.adapter.real_memory(0xA000, 0);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) m[y * 320 + x] = static_cast<uint8_t>(x / 5);
        f.frame();
        // The picture's columns, 8 to 71: those whose cells are not all alike.
        int mixed = 0;
        for (int col = 8; col < 72; ++col) {
            const vt::Cell& first = f.screen.at(0, col);
            for (int row = 1; row < kRows; ++row) {
                const vt::Cell& cell = f.screen.at(row, col);
                if (cell.text != first.text || cell.fg != first.fg || cell.bg != first.bg) {
                    ++mixed;
                    break;
                }
            }
        }
        if (d.dithered) {
            EXPECT_GE(mixed, 16) << d.what << ": have " << mixed << " of 64 columns dithered, the rest in bands";
        } else {
            EXPECT_EQ(mixed, 0) << d.what << ": a column of the ramp is not one colour";
        }
    }
}

// The picture read back from the image the display sent: 4:3, the quadrants and the band
// in their colours (sixel colours are whole percents, hence the tolerance).
// (A kitty image is stretched over the cells it covers; its own shape is not checked here.)
void expect_image(const terminal_images::Image& img, uint32_t bottom_right, bool shaped, const std::string& what) {
    ASSERT_GT(img.h, 0) << what;
    if (shaped) {
        EXPECT_NEAR(double(img.w) / img.h, 4.0 / 3.0, 0.03) << what << ": " << img.w << " x " << img.h;
    }
    struct Spot {
        const char* where;
        double x, y;  // as parts of the picture's width and height
        uint32_t want;
    } spots[] = {
        {"top left", 0.25, 0.25, kRed},       {"top right", 0.75, 0.25, kGreen},
        {"band", 0.25, 97.5 / 200, kBand},    {"bottom left", 0.25, 0.75, kBlue},
        {"bottom right", 0.75, 0.75, bottom_right},
    };
    for (const Spot& s : spots) {
        const uint32_t have = img.at(int(s.x * img.w), int(s.y * img.h));
        EXPECT_TRUE(near(have, s.want, 3)) << what << ", " << s.where << ": have " << hex(have) << ", want " << hex(s.want);
    }
}

TEST(TerminalDisplay, SixelAndKittyImagesWhereTheTerminalSpeaksThem) {
    using Pixels = platform::TerminalGraphics::Pixels;
    struct Kind {
        const char* term;
        Pixels pixels;
        const char* begin;  // the image's introducer
    } kinds[] = {
        {"foot", Pixels::Sixels, "\x1bP"},
        {"xterm-kitty", Pixels::Kitty, "\x1b_Ga=T"},
    };
    const char* term = std::getenv("TERM");
    const std::string saved = term != nullptr ? term : "";
    for (const Kind& k : kinds) {
        setenv("TERM", k.term, 1);
        Fixture f;
        platform::TerminalGraphics g;
        g.pixels = k.pixels;
        if (!f.start(g)) GTEST_SKIP() << "no pseudo-terminals on this system";
        set_mode(f.adapter, 0x13);
        load_dac(f.adapter, 1, kColours);
        draw_picture(f.adapter);
        auto read = [&](const std::string& out) {
            std::string error;
            int cols = 0, rows = 0;
            terminal_images::Image img = k.pixels == Pixels::Sixels ? terminal_images::read_sixel(out, error)
                                                                    : terminal_images::read_kitty(out, cols, rows, error);
            EXPECT_EQ(error, "") << k.term;
            if (k.pixels == Pixels::Kitty) {
                // 24 rows of 20 pixels: the image keeps off the last row, where the terminal
                // would scroll, and covers 4:3 of cells 10 pixels wide; it has no more
                // pixels than the mode, for the terminal stretches it.
                EXPECT_EQ(rows, 23) << k.term << ": rows the image covers";
                EXPECT_NEAR(cols * 10.0 / (rows * 20.0), 4.0 / 3.0, 0.03) << k.term << ": " << cols << " columns";
                EXPECT_LE(img.w, 320 + cols) << k.term;
                EXPECT_LE(img.h, 200 + rows) << k.term;
            } else {
                EXPECT_LE(img.h, 23 * 20) << k.term << ": into the last row";
            }
            return img;
        };
        const std::string out = f.frame();
        const size_t begin = out.find(k.begin);
        ASSERT_NE(begin, std::string::npos) << k.term << ": no image";
        EXPECT_NE(out.rfind("\x1b[1;", begin), std::string::npos) << k.term << ": not placed in the first row";
        EXPECT_EQ(out.find("\u2580"), std::string::npos) << k.term << ": symbols as well";
        expect_image(read(out), kYellow, k.pixels == Pixels::Sixels, k.term);
        EXPECT_EQ(f.frame(), "") << k.term << ": redrawn although nothing changed";
        load_dac(f.adapter, 4, {0, 0, 0});
        const std::string changed = f.frame();
        ASSERT_NE(changed.find(k.begin), std::string::npos) << k.term << ": a DAC change not shown";
        expect_image(read(changed), 0, k.pixels == Pixels::Sixels, std::string(k.term) + " after the DAC change");
    }
    if (term != nullptr) setenv("TERM", saved.c_str(), 1);
    else unsetenv("TERM");
}

// Kitty images go compressed with zlib, each picture once: a picture shown before (the DAC
// back as it was, a terminal of another size) is shown again by its id; leaving graphics
// frees every image sent.
TEST(TerminalDisplay, KittyImagesAreCompressedAndNeverSentTwice) {
    using Pixels = platform::TerminalGraphics::Pixels;
    const char* term = std::getenv("TERM");
    const std::string saved = term != nullptr ? term : "";
    setenv("TERM", "xterm-kitty", 1);
    Fixture f;
    platform::TerminalGraphics g;
    g.pixels = Pixels::Kitty;
    if (!f.start(g)) GTEST_SKIP() << "no pseudo-terminals on this system";
    set_mode(f.adapter, 0x13);
    load_dac(f.adapter, 1, kColours);
    draw_picture(f.adapter);
    auto read = [](const std::string& out, int& id) {
        std::string error;
        int cols = 0, rows = 0;
        terminal_images::Image img = terminal_images::read_kitty(out, cols, rows, error, &id);
        EXPECT_EQ(error, "");
        return img;
    };
    const std::string first = f.frame();
    EXPECT_NE(first.find("o=z"), std::string::npos) << "not compressed";
    // Four flat areas: far less than the 256 000 base64 characters of the raw pixels.
    EXPECT_LT(first.size(), 10000u);
    int first_id = 0;
    expect_image(read(first, first_id), kYellow, false, "the first picture");
    EXPECT_GT(first_id, 0);

    load_dac(f.adapter, 4, {0, 0, 0});
    const std::string second = f.frame();
    int second_id = 0;
    expect_image(read(second, second_id), 0, false, "after the DAC change");
    EXPECT_NE(second_id, first_id);

    load_dac(f.adapter, 4, {63, 63, 0});
    const std::string again = f.frame();
    EXPECT_EQ(again.find("\x1b_Ga=T"), std::string::npos) << "the first picture sent again";
    EXPECT_EQ(terminal_images::kitty_placed(again), std::vector<int>{first_id});
    EXPECT_LT(again.find("\x1b_Ga=d,d=a"), again.find("\x1b_Ga=p")) << "the picture before not taken down";

    winsize ws{};
    ws.ws_row = kRows;
    ws.ws_col = kCols + 20;
    ASSERT_EQ(ioctl(f.term.master, TIOCSWINSZ, &ws), 0);
    const std::string resized = f.frame();
    EXPECT_EQ(resized.find("\x1b_Ga=T"), std::string::npos) << "sent again for a wider terminal";
    ASSERT_EQ(terminal_images::kitty_placed(resized), std::vector<int>{first_id});

    // Cells of 2 x 4 pixels have fewer than the mode: a smaller image of the same picture,
    // sent as such; back to the larger cells, the first image is shown again.
    ws.ws_col = kCols;
    ws.ws_xpixel = kCols * 2;
    ws.ws_ypixel = kRows * 4;
    ASSERT_EQ(ioctl(f.term.master, TIOCSWINSZ, &ws), 0);
    const std::string small = f.frame();
    int small_id = 0;
    const terminal_images::Image small_image = read(small, small_id);
    EXPECT_EQ(small_image.h, 23 * 4);
    EXPECT_LT(small_image.w, 320);
    EXPECT_NE(small_id, first_id);
    ws.ws_col = kCols + 20;
    ws.ws_xpixel = ws.ws_ypixel = 0;
    ASSERT_EQ(ioctl(f.term.master, TIOCSWINSZ, &ws), 0);
    EXPECT_EQ(terminal_images::kitty_placed(f.frame()), std::vector<int>{first_id});

    set_mode(f.adapter, 0x03);
    const std::string left = f.frame();
    for (int id : {first_id, second_id, small_id})
        EXPECT_NE(left.find("\x1b_Ga=d,d=I,i=" + std::to_string(id) + ","), std::string::npos) << id << " not freed";
    if (term != nullptr) setenv("TERM", saved.c_str(), 1);
    else unsetenv("TERM");
}

TEST(TerminalDisplay, WhatTheEnvironmentSaysTheTerminalCanShow) {
    using Colours = platform::TerminalGraphics::Colours;
    using Pixels = platform::TerminalGraphics::Pixels;
    using Shapes = platform::TerminalGraphics::Shapes;
    struct Case {
        const char* term;
        const char* colorterm;
        Colours colours;
        Pixels pixels;
        Shapes shapes;
    } cases[] = {
        {"xterm-256color", "truecolor", Colours::Direct, Pixels::Symbols, Shapes::Quadrants},
        {"xterm-256color", "24bit", Colours::Direct, Pixels::Symbols, Shapes::Quadrants},
        {"xterm-256color", nullptr, Colours::Indexed256, Pixels::Symbols, Shapes::Quadrants},
        {"xterm", nullptr, Colours::Indexed16, Pixels::Symbols, Shapes::Quadrants},
        {"linux", nullptr, Colours::Indexed16, Pixels::Symbols, Shapes::Halves},
        {"foot", "truecolor", Colours::Direct, Pixels::Sixels, Shapes::Sextants},
        {"xterm-kitty", "truecolor", Colours::Direct, Pixels::Kitty, Shapes::Sextants},
        {"mlterm", nullptr, Colours::Indexed16, Pixels::Sixels, Shapes::Quadrants},
    };
    const char* names[] = {"TERM", "COLORTERM", "TERM_PROGRAM", "TMUX"};
    std::vector<std::string> values;
    for (const char* n : names) values.push_back(std::getenv(n) != nullptr ? std::getenv(n) : "\x01");
    unsetenv("TERM_PROGRAM");
    unsetenv("TMUX");
    for (const Case& c : cases) {
        setenv("TERM", c.term, 1);
        if (c.colorterm != nullptr) setenv("COLORTERM", c.colorterm, 1);
        else unsetenv("COLORTERM");
        const platform::TerminalGraphics g = platform::terminal_graphics();
        const std::string what = std::string(c.term) + " / " + (c.colorterm ? c.colorterm : "-");
        EXPECT_EQ(int(g.colours), int(c.colours)) << what;
        EXPECT_EQ(int(g.pixels), int(c.pixels)) << what;
        EXPECT_EQ(int(g.shapes), int(c.shapes)) << what;
    }
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == "\x01") unsetenv(names[i]);
        else setenv(names[i], values[i].c_str(), 1);
    }
    setenv("TERM", "dumb", 1);
    EXPECT_FALSE(platform::terminal_has_graphics());
    unsetenv("TERM");
    EXPECT_FALSE(platform::terminal_has_graphics());
    setenv("TERM", "xterm", 1);
    EXPECT_TRUE(platform::terminal_has_graphics());
    if (values[0] == "\x01") unsetenv("TERM");
    else setenv("TERM", values[0].c_str(), 1);
}

TEST(TerminalDisplay, KeepsAHiddenCursorHiddenAndLeavesAtShutdown) {
    Fixture f;
    if (!f.start()) GTEST_SKIP() << "no pseudo-terminals on this system";
    f.text("\x1b[?25l");
    f.display->text_cursor(false);
    set_mode(f.adapter, 0x13);
    f.frame();
    ASSERT_TRUE(f.screen.alt_active);
    f.display->shutdown();
    f.screen.feed(f.term.read_some(200));
    EXPECT_FALSE(f.screen.alt_active) << "shutdown left the alternate screen on";
    EXPECT_FALSE(f.screen.cursor_visible) << "a cursor hidden before graphics was shown after them";
}

TEST(TerminalDisplay, FitsTheTerminalWhenItIsResized) {
    Fixture f;
    if (!f.start()) GTEST_SKIP() << "no pseudo-terminals on this system";
    set_mode(f.adapter, 0x13);
    load_dac(f.adapter, 1, kColours);
    draw_picture(f.adapter);
    f.frame();
    winsize ws{};
    ws.ws_row = 10;
    ws.ws_col = 80;
    ioctl(f.term.master, TIOCSWINSZ, &ws);
    f.screen = vt::Screen(10, 80);
    f.screen.alt_active = true;
    f.frame();
    // 80 x 10 cells: 26 cells wide (20 half rows * 4/3), 10 rows, from column 27.
    uint32_t top = 0, bottom = 0;
    EXPECT_EQ(f.screen.at(0, 26).text, " ") << "drawn left of the picture";
    ASSERT_TRUE(halves(f.screen.at(0, 27), top, bottom)) << f.screen.at(0, 27).text;
    EXPECT_EQ(top, kRed) << "have " << hex(top);
    ASSERT_TRUE(halves(f.screen.at(9, 52), top, bottom)) << f.screen.at(9, 52).text;
    EXPECT_EQ(bottom, kYellow) << "have " << hex(bottom);
    EXPECT_EQ(f.screen.at(9, 53).text, " ") << "drawn right of the picture";
}

}  // namespace

namespace {

TEST(TerminalDisplay, HugeGeometryIsCutToWhatCanBeDrawn) {
    struct Case {
        const char* what;
        int cols, rows, xpixel, ypixel;
        platform::TerminalArea want;
    };
    const Case cases[] = {
        {"an ordinary terminal", 80, 24, 800, 480, {80, 24, 10, 20, 0, 0}},
        {"no pixels said", 132, 50, 0, 0, {132, 50, 10, 20, 0, 0}},
        {"no size said", 0, 0, 0, 0, {80, 24, 10, 20, 0, 0}},
        {"65535 x 65535 cells", 65535, 65535, 0, 0, {409, 204, 10, 20, 32563, 32665}},
        {"65535-pixel cells", 1, 1, 65535, 65535, {1, 1, 4096, 4096, 0, 0}},
        {"cells of 65535 / 2 pixels", 2, 2, 65535, 65535, {1, 1, 4096, 4096, 0, 0}},
        {"wide cells", 300, 10, 65535, 200, {18, 10, 218, 20, 141, 0}},
    };
    for (const Case& c : cases) {
        const platform::TerminalArea a = platform::terminal_area(c.cols, c.rows, c.xpixel, c.ypixel);
        EXPECT_EQ(a.cols, c.want.cols) << c.what;
        EXPECT_EQ(a.rows, c.want.rows) << c.what;
        EXPECT_EQ(a.cell_w, c.want.cell_w) << c.what;
        EXPECT_EQ(a.cell_h, c.want.cell_h) << c.what;
        EXPECT_EQ(a.left, c.want.left) << c.what;
        EXPECT_EQ(a.top, c.want.top) << c.what;
    }
}

TEST(TerminalDisplay, DrawsOnATerminalOfHugeGeometryInBoundedMemory) {
    // A terminal that says 65535 x 65535 cells, or cells of 65535 pixels: the picture is
    // drawn within the area that can be drawn, in the middle of the terminal.
    struct Case {
        const char* what;
        unsigned short cols, rows, xpixel, ypixel;
        int top, left, rows_drawn, cols_drawn;  // the area, as terminal_area gives it
    };
    const Case cases[] = {
        {"65535 x 65535 cells", 65535, 65535, 0, 0, 32665, 32563, 204, 409},
        {"65535-pixel cells", 1, 1, 65535, 65535, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (!f.start()) GTEST_SKIP() << "no pseudo-terminals on this system";
        winsize ws{};
        ws.ws_col = c.cols;
        ws.ws_row = c.rows;
        ws.ws_xpixel = c.xpixel;
        ws.ws_ypixel = c.ypixel;
        ioctl(f.term.master, TIOCSWINSZ, &ws);
        set_mode(f.adapter, 0x13);
        load_dac(f.adapter, 1, kColours);
        draw_picture(f.adapter);
        const std::string out = f.frame();
        EXPECT_LT(out.size(), size_t{4} << 20) << c.what;
        int moves = 0;
        for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
            int row = 0, col = 0;
            char end = 0;
            if (std::sscanf(out.c_str() + at, "\x1b[%d;%d%c", &row, &col, &end) != 3 || end != 'H') continue;
            ++moves;
            EXPECT_TRUE(row > c.top && row <= c.top + c.rows_drawn && col > c.left && col <= c.left + c.cols_drawn)
                << c.what << ": a cell drawn at row " << row << ", column " << col;
        }
        EXPECT_GT(moves, 0) << c.what << ": nothing drawn";
    }
}

}  // namespace
