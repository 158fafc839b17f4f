// The real program with --display terminal on a pseudo-terminal: transparent.gif comes
// out in half-block cells of its colours on the alternate screen, and after Return the
// text screen, the cursor and the colours are as they were before the picture, until the
// text mode's screen is cleared into the scrollback.
#include <gtest/gtest.h>

#include "display/display_support.h"
#include "display/samples.h"
#include "display/vt_screen.h"
#include "support/pseudo_terminal.h"

namespace {

constexpr int kRows = 24, kCols = 80;

using display_test::hex;
using display_test::shown;

TEST(TerminalEndToEnd, PictureInHalfBlocksAndTheTextScreenComesBack) {
    support::Pty term;
    if (!term.open(kRows, kCols)) GTEST_SKIP() << "no pseudo-terminals";
    ASSERT_TRUE(term.spawn({PALIMAR_BINARY, "--display", "terminal"}, {"DISPLAY="}, PALIMAR_SOURCE_DIR));
    std::string why;
    ASSERT_TRUE(display_test::open_sample(term, "transparent.gif", why)) << why;
    ASSERT_TRUE(term.wait_for("\x1b[?1049h", 20)) << "graphics never left the text screen";
    const size_t enter = term.output.find("\x1b[?1049h");
    vt::Screen screen(kRows, kCols);
    screen.feed(term.output.substr(0, enter));
    const vt::Screen before = screen;

    // The screen of 80 x 24 cells holds the picture 64 cells wide, from column 8, each
    // cell two picture rows sampled at the middle of each half.
    const support::Bytes table = samples::transparent_table();
    auto want = [&](int col, int half_row) {
        int x = (2 * (col - 8) + 1) * 320 / 128, y = (2 * half_row + 1) * 200 / 96;
        int index = samples::transparent_rings(x, y);
        if (index == 3) index = samples::transparent_board(x, y);
        return shown(table, index);
    };
    // The cells that differ from the picture; the first of them described in `first`.
    std::string first;
    auto wrong_cells = [&] {
        int wrong = 0;
        for (int row = 0; row < kRows; ++row) {
            for (int col = 0; col < kCols; ++col) {
                const vt::Cell& cell = screen.at(row, col);
                bool inside = col >= 8 && col < 72;
                bool ok = inside ? cell.text == "\u2580" && cell.fg == want(col, 2 * row) &&
                                       cell.bg == want(col, 2 * row + 1)
                                 : cell.text == " " && cell.bg == vt::kDefault;
                if (!ok && wrong++ == 0) {
                    first = "cell " + std::to_string(row) + "," + std::to_string(col) + ": have \"" +
                            cell.text + "\" " + hex(cell.fg) + "/" + hex(cell.bg) + ", want " +
                            (inside ? hex(want(col, 2 * row)) + "/" + hex(want(col, 2 * row + 1)) : "blank");
                }
            }
        }
        return wrong;
    };
    // The board comes first and the rings over it; wait until the whole picture is there.
    size_t fed = enter;
    int wrong = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        screen.feed(term.output.substr(fed));
        fed = term.output.size();
        if (screen.alt_active && (wrong = wrong_cells()) == 0) break;
        term.read_some(100);
    }
    ASSERT_TRUE(screen.alt_active);
    EXPECT_FALSE(screen.cursor_visible) << "the cursor shows over the picture";
    EXPECT_EQ(wrong, 0) << first;

    // Return after the beep (the bell, where there is no sound device): a key that comes as
    // the picture completes is taken as interrupting it.
    term.wait_for("\a", 5, enter);
    term.type("\r");
    ASSERT_TRUE(term.wait_for("\x1b[?1049l", 30, enter)) << "graphics never ended";
    size_t leave = term.output.find("\x1b[?1049l", enter) + 8;
    term.read_some(200);
    if (term.output.compare(leave, 6, "\x1b[?25h") == 0) leave += 6;
    screen.feed(term.output.substr(fed, leave - std::min(fed, leave)));
    EXPECT_FALSE(screen.alt_active) << "still on the alternate screen";
    for (int row = 0; row < kRows; ++row) {
        EXPECT_EQ(screen.line(row), before.line(row)) << "text row " << row << " changed";
    }
    EXPECT_EQ(screen.row, before.row) << "cursor row";
    EXPECT_EQ(screen.col, before.col) << "cursor column";
    EXPECT_EQ(screen.cursor_visible, before.cursor_visible) << "cursor visibility";
    EXPECT_EQ(screen.fg, before.fg) << "foreground colour";
    EXPECT_EQ(screen.bg, before.bg) << "background colour";

    // Then the text mode's screen is empty but for the prompt, and what it showed is in the
    // scrollback.
    ASSERT_TRUE(term.wait_for("Filename: ", 30, leave)) << "no prompt after the display";
    screen.feed(term.output.substr(leave));
    for (int row = 0; row < kRows; ++row)
        EXPECT_EQ(screen.line(row), row == 2 ? "Filename:" : "") << "text row " << row << " after the display";
    ASSERT_GE(screen.scrollback.size(), size_t{kRows});
    for (int row = 0; row < kRows; ++row)
        EXPECT_EQ(screen.scrollback[screen.scrollback.size() - kRows + row], before.line(row))
            << "scrollback row " << row;
    term.type("\r");
    EXPECT_EQ(term.wait_exit(20), 0);
}

}  // namespace
