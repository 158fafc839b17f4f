// The real program with --display terminal on a pseudo-terminal: transparent.gif comes
// out in half-block cells of its colours on the alternate screen, and after Return the
// text screen, the cursor and the colours are as they were before the picture, until the
// text mode's screen is cleared into the scrollback.
#include <gtest/gtest.h>

#include <filesystem>

#include "display/display_support.h"
#include "display/samples.h"
#include "display/vt_screen.h"
#include "support/gif_builder.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"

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

// A user who presses Return again while the palette fades (nothing seems to happen) finds
// the next prompt waiting: keys typed during the fade and the return to text mode are
// dropped, as "Press any key" drops keys typed ahead of it.
TEST(TerminalEndToEnd, ReturnTypedDuringTheFadeIsDropped) {
    support::TempDir dir("palimar-fade-keys");
    ASSERT_FALSE(dir.path.empty());
    // 16 greys up to 63: the fade takes 63 frames, about a second.
    support::GifBuilder b;
    b.header().screen({.width = 16, .height = 8, .global_table = true, .bits_per_pixel = 4})
        .color_table(support::gray_table(4))
        .image({.width = 16, .height = 8}, support::Bytes(16 * 8, 15))
        .trailer();
    std::filesystem::create_directories(dir.path + "/samples");
    ASSERT_TRUE(b.save(dir.path + "/samples/fade.gif"));
    support::Pty term;
    if (!term.open(kRows, kCols)) GTEST_SKIP() << "no pseudo-terminals";
    // No sound device: the beep is the terminal's bell, which says the display is complete.
    ASSERT_TRUE(term.spawn({PALIMAR_BINARY, "--display", "terminal"},
                           {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=none-here"}, dir.path));
    std::string why;
    ASSERT_TRUE(display_test::open_sample(term, "fade.gif", why)) << why;
    ASSERT_TRUE(term.wait_for("\x1b[?1049h", 20)) << "no graphics";
    const size_t enter = term.output.find("\x1b[?1049h");
    ASSERT_TRUE(term.wait_for("\a", 20, enter)) << "no beep";
    for (int i = 0; i < 100 && !term.read_some(300).empty(); ++i) {
    }
    const size_t still = term.output.size();
    term.type("\r");  // ends the display: the palette fades, the cells change
    ASSERT_TRUE(term.wait_for("\x1b[", 10, still)) << "no fade";
    term.type("\r");  // while it fades
    ASSERT_TRUE(term.wait_for("\x1b[?1049l", 20, still)) << "graphics never ended";
    const size_t leave = term.output.find("\x1b[?1049l", still);
    ASSERT_TRUE(term.wait_for("Filename: ", 20, leave)) << "no prompt after the display";
    const size_t prompt = term.output.find("Filename: ", leave);
    EXPECT_FALSE(term.wait_for("EOJ", 1.5, prompt)) << "the Return typed during the fade ended the program";
    term.type("\r");
    EXPECT_TRUE(term.wait_for("EOJ", 10, prompt));
    EXPECT_EQ(term.wait_exit(20), 0);
}

}  // namespace
