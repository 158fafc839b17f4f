// The real program in a pseudo-terminal with its window on a private X server: the
// prompts answered in the terminal, the picture checked in a screenshot, keys typed into
// the window, the window closed; each time back at the "Filename: " prompt.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "display/display_support.h"
#include "display/samples.h"
#include "display/xvfb.h"
#include "support/pseudo_terminal.h"

namespace {

// transparent.gif in mode 13h on a 1280 x 1024 screen: a 960 x 720 window, centred.
constexpr int kLeft = (xvfb::kWidth - 960) / 2, kTop = (xvfb::kHeight - 720) / 2;

using display_test::hex;
using display_test::shown;

struct Session {
    xvfb::Server x;
    support::Pty term;
    std::string skip;
    size_t bell_from = 0;  // where to look for the next beep's bell

    bool start() {
        if (!x.start()) return skip = "Xvfb is missing or does not start; the window is not tested", false;
        if (!xvfb::have_program("xdotool") || !xvfb::have_program("import"))
            return skip = "xdotool or ImageMagick's import is missing", false;
        if (!term.open(40, 100)) return skip = "no pseudo-terminals", false;
        // SDL's own allocations left at exit are no leak of the program's (a bare SDL_Init,
        // SDL_CreateWindow, SDL_Quit shows them too).
        return term.spawn({PALIMAR_BINARY, "--display", "window"},
                          {"DISPLAY=" + x.display, "LSAN_OPTIONS=detect_leaks=0"}, PALIMAR_SOURCE_DIR) ||
               (skip = "cannot start palimar", false);
    }

    // Waits until the window shows transparent.gif with (or without) transparency.
    bool shows_transparent_sample(bool transparency, std::string& why) {
        const support::Bytes table = samples::transparent_table();
        struct Point {
            int x, y;
        } points[] = {{5, 5}, {25, 5}, {5, 25}, {160, 100}, {190, 100}, {100, 100}, {300, 190}, {318, 198}};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            term.read_some(100);
            xvfb::Server::Image shot = x.screenshot();
            if (shot.width != xvfb::kWidth) continue;
            why.clear();
            for (const Point& p : points) {
                int index = samples::transparent_rings(p.x, p.y);
                if (index == 3 && transparency) index = samples::transparent_board(p.x, p.y);
                // The centre of the picture pixel: three screen pixels wide, 3.6 high.
                int sx = kLeft + 3 * p.x + 1, sy = kTop + int(std::floor((p.y + 0.5) * 3.6));
                if (shot.at(sx, sy) != shown(table, index)) {
                    why += "pixel " + std::to_string(p.x) + "," + std::to_string(p.y) + " at " +
                           std::to_string(sx) + "," + std::to_string(sy) + ": have " +
                           hex(shot.at(sx, sy)) + ", want " + hex(shown(table, index)) + "\n";
                }
            }
            if (why.empty()) {
                // Keys only after the beep (the bell, where there is no sound device): a key
                // that comes as the picture completes is taken as interrupting it.
                term.wait_for("\a", 5, bell_from);
                bell_from = term.output.size();
                return true;
            }
        }
        return false;
    }

    // Opens transparent.gif and waits for it in the window after the beep; the window's
    // id, empty (with the reason in `why`) when it does not show.
    std::string show_transparent_sample(std::string& why) {
        if (!display_test::open_sample(term, "transparent.gif", why)) return "";
        if (!shows_transparent_sample(true, why)) return "";
        return x.visible_windows("Palimar");
    }

    // After the fade: no window, the prompt again.
    void back_at_prompt() {
        const size_t from = term.output.size();
        EXPECT_TRUE(term.wait_for("Filename: ", 30, from)) << "no prompt after the display";
        EXPECT_EQ(x.visible_windows("Palimar"), "") << "the window is still there at the prompt";
        term.read_some(1000);
        EXPECT_EQ(term.output.find("EOJ", from), std::string::npos)
            << "a key left over from the display ended the program";
        term.type("\r");
        EXPECT_EQ(term.wait_exit(20), 0) << term.output.substr(from);
        EXPECT_NE(term.output.find("EOJ", from), std::string::npos);
    }
};

TEST(WindowEndToEnd, ShowsThePictureScaledAndReturnInTheTerminalEndsIt) {
    Session s;
    if (!s.start()) GTEST_SKIP() << s.skip;
    std::string why, id = s.show_transparent_sample(why);
    ASSERT_FALSE(id.empty()) << why;
    std::string geometry = s.x.run("xdotool getwindowgeometry " + id);
    EXPECT_NE(geometry.find("Geometry: 960x720"), std::string::npos) << "have " << geometry;
    // The title names the file as typed, without its folder, the mode, and what the program
    // waits for.
    EXPECT_EQ(s.x.run("xdotool getwindowname " + id),
              "Palimar - transparent.gif - 13h 320 x 200 - done - Return ends, arrows scroll, T/t transparency\n");
    s.term.type("\r");
    s.back_at_prompt();
}

// bounce.gif plays for about nine seconds after the three-second settle: the title says
// that a key interrupts it, then that the display is done and which keys work, and at the
// prompt the window is gone.
TEST(WindowEndToEnd, TheTitleSaysWhatTheProgramWaitsFor) {
    Session s;
    if (!s.start()) GTEST_SKIP() << s.skip;
    std::string why;
    ASSERT_TRUE(display_test::open_sample(s.term, "bounce.gif", why)) << why;
    const std::string mode = "Palimar - bounce.gif - 13h 320 x 200";
    std::string title;
    auto title_becomes = [&](const std::string& want, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            s.term.read_some(50);
            const std::string id = s.x.visible_windows("Palimar");
            title = id.empty() ? "" : s.x.run("xdotool getwindowname " + id);
            if (title == want + "\n") return true;
        }
        return false;
    };
    EXPECT_TRUE(title_becomes(mode + " - drawing - any key interrupts", 20)) << "have \"" << title << "\"";
    EXPECT_TRUE(title_becomes(mode + " - done - Return ends, arrows scroll, T/t transparency", 30))
        << "have \"" << title << "\"";
    s.term.type("\r");
    s.back_at_prompt();
}

TEST(WindowEndToEnd, KeysTypedInTheWindowReachTheProgram) {
    Session s;
    if (!s.start()) GTEST_SKIP() << s.skip;
    std::string why, id = s.show_transparent_sample(why);
    ASSERT_FALSE(id.empty()) << why;
    // t: redisplay ignoring transparency; the rings' white background covers the board.
    s.x.run("xdotool windowfocus --sync " + id + " type t");
    EXPECT_TRUE(s.shows_transparent_sample(false, why)) << "t typed in the window:\n" << why;
    s.x.run("xdotool windowfocus --sync " + id + " key Return");
    s.back_at_prompt();
}

TEST(WindowEndToEnd, ClosingTheWindowIsReturn) {
    Session s;
    if (!s.start()) GTEST_SKIP() << s.skip;
    std::string why, id = s.show_transparent_sample(why);
    ASSERT_FALSE(id.empty()) << why;
    ASSERT_TRUE(s.x.close_window(id)) << "python3 is needed to close the window";
    s.back_at_prompt();
}

}  // namespace
