// The real program with --display terminal on a pseudo-terminal: transparent.gif comes
// out in character cells of its colours on the alternate screen, and after Return the
// text screen, the cursor and the colours are as they were before the picture, until the
// text mode's screen is cleared into the scrollback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "display/display_support.h"
#include "display/samples.h"
#include "display/vt_screen.h"
#include "support/gif_builder.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"

namespace {

constexpr int kRows = 24, kCols = 80;
// The picture in 80 x 24 cells of 10 x 20 pixels, the last row kept for what the program
// waits for: 4:3 in 61 x 23 cells, from column 9.
constexpr int kLeft = 9, kWide = 61, kTall = 23;
const std::string kDrawing = "drawing - any key interrupts";
const std::string kDone = "done - Return ends, arrows scroll, T/t transparency";

// The row below the picture: `words` centred, in the terminal's default colours.
void expect_words_row(const vt::Screen& screen, const std::string& words, const std::string& what) {
    const int from = (kCols - int(words.size())) / 2;
    EXPECT_EQ(screen.line(kTall), std::string(size_t(from), ' ') + words) << what;
    for (int col = 0; col < kCols; ++col) {
        const vt::Cell& cell = screen.at(kTall, col);
        EXPECT_TRUE(cell.fg == vt::kDefault && cell.bg == vt::kDefault) << what << ": column " << col << " coloured";
    }
}

using display_test::hex;
using display_test::shown;

TEST(TerminalEndToEnd, PictureInCellsAndTheTextScreenComesBack) {
    support::Pty term;
    if (!term.open(kRows, kCols)) GTEST_SKIP() << "no pseudo-terminals";
    ASSERT_TRUE(term.spawn({PALIMAR_BINARY, "--display", "terminal"},
                           {"DISPLAY=", "TERM=xterm-256color", "COLORTERM=truecolor"}, PALIMAR_SOURCE_DIR));
    std::string why;
    ASSERT_TRUE(display_test::open_sample(term, "transparent.gif", why)) << why;
    ASSERT_TRUE(term.wait_for("\x1b[?1049h", 20)) << "graphics never left the text screen";
    const size_t enter = term.output.find("\x1b[?1049h");
    vt::Screen screen(kRows, kCols);
    screen.feed(term.output.substr(0, enter));
    const vt::Screen before = screen;

    // The screen of 80 x 24 cells holds the picture in kWide x kTall cells from column
    // kLeft: about 5.2 x 8.7 pixels a cell. A cell whose pixels, and the two beyond on every
    // side that the scaling filter reaches, are all of one colour shows that colour; the
    // cells beside the picture are blank.
    const support::Bytes table = samples::transparent_table();
    auto colour = [&](int x, int y) {
        int index = samples::transparent_rings(x, y);
        if (index == 3) index = samples::transparent_board(x, y);
        return shown(table, index);
    };
    // The one colour of the cell's pixels and their surroundings, or false.
    auto flat = [&](int col, int row, uint32_t& c) {
        const int x0 = (col - kLeft) * 320 / kWide - 2, x1 = ((col - kLeft + 1) * 320 + kWide - 1) / kWide + 2;
        const int y0 = row * 200 / kTall - 2, y1 = ((row + 1) * 200 + kTall - 1) / kTall + 2;
        c = colour(std::clamp(x0, 0, 319), std::clamp(y0, 0, 199));
        for (int y = std::max(y0, 0); y < std::min(y1, 200); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, 320); ++x)
                if (colour(x, y) != c) return false;
        return true;
    };
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {16, 8, 0})
            if (std::abs(int(a >> shift & 255) - int(b >> shift & 255)) > 4) return false;
        return true;
    };
    // The cells that differ from the picture; the first of them described in `first`.
    std::string first;
    int flat_cells = 0;
    auto wrong_cells = [&] {
        int wrong = 0;
        flat_cells = 0;
        for (int row = 0; row < kTall; ++row) {
            for (int col = 0; col < kCols; ++col) {
                const vt::Cell& cell = screen.at(row, col);
                const bool inside = col >= kLeft && col < kLeft + kWide;
                uint32_t want = 0;
                if (inside && !flat(col, row, want)) continue;
                flat_cells += inside;
                const bool ok = inside ? (cell.text == " " ? near(cell.bg, want)
                                                           : near(cell.fg, want) && near(cell.bg, want))
                                       : cell.text == " " && cell.bg == vt::kDefault;
                if (!ok && wrong++ == 0) {
                    first = "cell " + std::to_string(row) + "," + std::to_string(col) + ": have \"" +
                            cell.text + "\" " + hex(cell.fg) + "/" + hex(cell.bg) + ", want " +
                            (inside ? hex(want) : "blank");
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
    EXPECT_GT(flat_cells, kWide * kTall / 8) << "too few cells of one colour to judge the picture by";
    EXPECT_NE(term.output.find("\x1b[38;2;", enter), std::string::npos) << "no 24-bit colour";

    // Return after the beep (the bell, where there is no sound device): a key that comes as
    // the picture completes is taken as interrupting it.
    term.wait_for("\a", 5, enter);
    screen.feed(term.output.substr(fed));
    fed = term.output.size();
    expect_words_row(screen, kDone, "at the command wait");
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

// bounce.gif plays for about nine seconds after the three-second settle: the row below the
// picture says that a key interrupts it, then that the display is done and which keys
// work; after Return the text screen has no such row.
TEST(TerminalEndToEnd, TheRowBelowThePictureSaysWhatTheProgramWaitsFor) {
    support::Pty term;
    if (!term.open(kRows, kCols)) GTEST_SKIP() << "no pseudo-terminals";
    ASSERT_TRUE(term.spawn({PALIMAR_BINARY, "--display", "terminal"},
                           {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=none-here", "TERM=xterm-256color"},
                           PALIMAR_SOURCE_DIR));
    std::string why;
    ASSERT_TRUE(display_test::open_sample(term, "bounce.gif", why)) << why;
    ASSERT_TRUE(term.wait_for("\x1b[?1049h", 20)) << "no graphics";
    const size_t enter = term.output.find("\x1b[?1049h");
    ASSERT_TRUE(term.wait_for(kDrawing, 20, enter)) << "no words while the animation plays";
    ASSERT_FALSE(term.wait_for("\a", 1, enter)) << "the animation ended too soon to be looked at";
    vt::Screen screen(kRows, kCols);
    screen.feed(term.output);
    size_t fed = term.output.size();
    expect_words_row(screen, kDrawing, "while drawing");
    ASSERT_TRUE(term.wait_for("\a", 30, enter)) << "no beep";
    term.read_some(300);
    screen.feed(term.output.substr(fed));
    expect_words_row(screen, kDone, "at the command wait");
    term.type("\r");
    ASSERT_TRUE(term.wait_for("\x1b[?1049l", 30, enter)) << "graphics never ended";
    const size_t leave = term.output.find("\x1b[?1049l", enter);
    ASSERT_TRUE(term.wait_for("Filename: ", 30, leave)) << "no prompt";
    EXPECT_EQ(term.output.find(kDone, leave), std::string::npos) << "the words after the picture";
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
                           {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=none-here", "TERM=xterm-256color"}, dir.path));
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
