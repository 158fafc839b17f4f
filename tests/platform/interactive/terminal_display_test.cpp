// Graphics in the terminal: a mode 13h picture drawn on a pseudo-terminal in half-block
// cells of the DAC's colours, and the text screen and cursor given back as they were.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <deque>

#include "display/display_support.h"
#include "display/vt_screen.h"
#include "platform/adapter.h"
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

    bool start() {
        if (!term.open(kRows, kCols)) return false;
        display = platform::make_terminal_display(term.slave);
        return true;
    }
    // One frame later: the display draws what changed; returns the bytes it wrote.
    std::string frame() {
        now += 0.1;
        display->update(adapter, now, keys);
        std::string got = term.read_some(200);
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

const std::vector<uint8_t> kColours = {63, 0, 0, 0, 63, 0, 0, 0, 63, 63, 63, 0, 20, 40, 60};
const uint32_t kRed = shown(63, 0, 0), kGreen = shown(0, 63, 0), kBlue = shown(0, 0, 63),
               kYellow = shown(63, 63, 0), kBand = shown(20, 40, 60);

TEST(TerminalDisplay, DrawsThePictureInHalfBlocksAndGivesTheTextScreenBack) {
    Fixture f;
    if (!f.start()) GTEST_SKIP() << "no pseudo-terminals on this system";
    f.text("Palimar version 4b\r\nFilename: x.gif\r\n");
    const std::string line0 = f.screen.line(0), line1 = f.screen.line(1);
    const int row = f.screen.row, col = f.screen.col;

    set_mode(f.adapter, 0x13);
    load_dac(f.adapter, 1, kColours);
    draw_picture(f.adapter);
    f.frame();
    ASSERT_TRUE(f.screen.alt_active) << "graphics are not on the alternate screen";
    EXPECT_FALSE(f.screen.cursor_visible) << "the cursor shows over the picture";

    // 80 x 24 cells hold a 4:3 picture 64 cells wide and 24 rows (48 half rows) high,
    // centred: columns 8 to 71.
    struct Case {
        const char* where;
        int row, col;
        uint32_t top, bottom;
    } cases[] = {
        {"left margin", 5, 7, vt::kDefault, vt::kDefault},
        {"right margin", 5, 72, vt::kDefault, vt::kDefault},
        {"top left", 0, 8, kRed, kRed},
        {"top right", 5, 71, kGreen, kGreen},
        {"band under top left", 11, 20, kRed, kBand},
        {"band under top right", 11, 50, kGreen, kBand},
        {"bottom left", 12, 39, kBlue, kBlue},
        {"bottom right", 23, 40, kYellow, kYellow},
    };
    for (const Case& c : cases) {
        const vt::Cell& cell = f.screen.at(c.row, c.col);
        if (c.top == vt::kDefault) {
            EXPECT_EQ(cell.text, " ") << c.where << ": have a drawn cell, want an empty one";
            continue;
        }
        EXPECT_EQ(cell.text, "\u2580") << c.where << ": have \"" << cell.text << "\", want U+2580";
        EXPECT_EQ(cell.fg, c.top) << c.where << ": top have " << hex(cell.fg) << ", want " << hex(c.top);
        EXPECT_EQ(cell.bg, c.bottom) << c.where << ": bottom have " << hex(cell.bg) << ", want " << hex(c.bottom);
    }

    EXPECT_EQ(f.frame(), "") << "redrawn although nothing changed";
    load_dac(f.adapter, 4, {0, 0, 0});  // the bottom right quadrant goes black
    std::string redraw = f.frame();
    EXPECT_LT(redraw.size(), 2000u) << "a change of one quadrant redrew everything";
    EXPECT_EQ(f.screen.at(23, 40).fg, 0u) << "have " << hex(f.screen.at(23, 40).fg) << ", want 000000";
    EXPECT_EQ(f.screen.at(0, 8).fg, kRed) << "an unchanged cell was lost";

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
    EXPECT_EQ(f.screen.at(0, 26).text, " ") << "drawn left of the picture";
    EXPECT_EQ(f.screen.at(0, 27).fg, kRed) << "have " << hex(f.screen.at(0, 27).fg);
    EXPECT_EQ(f.screen.at(9, 52).bg, kYellow) << "have " << hex(f.screen.at(9, 52).bg);
    EXPECT_EQ(f.screen.at(9, 53).text, " ") << "drawn right of the picture";
}

}  // namespace
