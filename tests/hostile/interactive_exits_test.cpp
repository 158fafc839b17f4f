// The real program on a pseudo-terminal (terminal graphics), ended by Ctrl-C, SIGHUP or
// SIGTERM while an animation is drawn and paused, and while the palette fades: the exit
// status is 128 + the signal, the log record is closed, the text screen is back and the
// terminal has its modes again. Killed by Ctrl-\ (SIGQUIT) or a crash signal, it dies of
// that signal with the same things done: modes, text screen, cursor, log record; so does
// every other signal whose default action ends a process (SIGUSR1, SIGALRM, SIGXCPU, ...).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/file_bytes.h"
#include "support/gif_builder.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"

namespace {

const std::string kSeparator =
    " - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";

// An endless animation of two frames a tenth of a second apart: mostly paused. Colour 1
// shows on the terminal as 203;101;48, colour 3 as 40;223;121 (the DAC's six bits widened)
// in the cells wholly inside the frames.
const char kFirstColour[] = "2;203;101;48m";
const char kSecondColour[] = "2;40;223;121m";

std::string slow_endless_animation() {
    support::GifBuilder b;
    b.header().screen({.width = 64, .height = 48, .global_table = true, .bits_per_pixel = 2})
        .color_table({0, 0, 0, 200, 100, 50, 0, 0, 0, 40, 220, 120}).netscape_loop(0);
    for (uint8_t colour : {1, 3}) {
        b.graphic_control({.delay = 10});
        b.image({.width = 64, .height = 48}, support::Bytes(64 * 48, colour));
    }
    b.trailer();
    return b.str();
}

enum class When { Animating, Fading };

struct Case {
    const char* name;  // the test's name
    const char* what;
    When when;
    int sig;      // sent with kill(), or 0 for the key typed
    int status;   // the exit status wanted, or -1: dies of `sig`
    const char* key = "\x03";
};

// Each case is a test of its own, so that ctest runs them side by side.
class InteractiveExits : public testing::TestWithParam<Case> {};

const Case kCases[] = {
    {"CtrlCAnimating", "Ctrl-C while animating", When::Animating, 0, 128 + SIGINT},
    {"HupAnimating", "SIGHUP while animating", When::Animating, SIGHUP, 128 + SIGHUP},
    {"HupFading", "SIGHUP while fading", When::Fading, SIGHUP, 128 + SIGHUP},
    {"TermFading", "SIGTERM while fading", When::Fading, SIGTERM, 128 + SIGTERM},
    {"CtrlBackslashAnimating", "Ctrl-\\ while animating", When::Animating, 0, -1, "\x1c"},
    {"QuitFading", "SIGQUIT while fading", When::Fading, SIGQUIT, -1},
    {"SegvAnimating", "SIGSEGV while animating", When::Animating, SIGSEGV, -1},
    {"BusAnimating", "SIGBUS while animating", When::Animating, SIGBUS, -1},
    {"FpeFading", "SIGFPE while fading", When::Fading, SIGFPE, -1},
    {"IllAnimating", "SIGILL while animating", When::Animating, SIGILL, -1},
    {"AbrtFading", "SIGABRT while fading", When::Fading, SIGABRT, -1},
    // Every other signal whose default action ends the process, as SIGQUIT.
    {"Usr1Animating", "SIGUSR1 while animating", When::Animating, SIGUSR1, -1},
    {"Usr2Fading", "SIGUSR2 while fading", When::Fading, SIGUSR2, -1},
    {"AlrmAnimating", "SIGALRM while animating", When::Animating, SIGALRM, -1},
    {"XcpuFading", "SIGXCPU while fading", When::Fading, SIGXCPU, -1},
    {"TrapAnimating", "SIGTRAP while animating", When::Animating, SIGTRAP, -1},
    {"SysFading", "SIGSYS while fading", When::Fading, SIGSYS, -1},
    {"VtalrmAnimating", "SIGVTALRM while animating", When::Animating, SIGVTALRM, -1},
    {"ProfFading", "SIGPROF while fading", When::Fading, SIGPROF, -1},
    {"PwrAnimating", "SIGPWR while animating", When::Animating, SIGPWR, -1},
    {"StkfltFading", "SIGSTKFLT while fading", When::Fading, SIGSTKFLT, -1},
};

INSTANTIATE_TEST_SUITE_P(Signals, InteractiveExits, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST_P(InteractiveExits, ClosesTheLogAndRestoresTheTerminal) {
    const Case& c = GetParam();
    support::TempDir dir("palimar-iexit");
    ASSERT_FALSE(dir.path.empty());
    const std::string gif = dir.path + "/anim.gif";
    const std::string bytes = slow_endless_animation();
    ASSERT_TRUE(support::save_file(gif, support::Bytes(bytes.begin(), bytes.end())));
    support::Pty t;
    const std::string temp = dir.path;
    ASSERT_TRUE(t.open(24, 80) && t.start([&] {
        setenv("TEMP", temp.c_str(), 1);
        const rlimit no_core{0, 0};  // the deaths below would leave core files
        setrlimit(RLIMIT_CORE, &no_core);
        setenv("TERM", "xterm-256color", 1);  // 24-bit colour, whose sequences the test looks for
        setenv("COLORTERM", "truecolor", 1);
        execl(PALIMAR_BINARY, "palimar", "--display", "terminal", static_cast<char*>(nullptr));
        return 127;
    })) << "no pseudo-terminal";
    const support::TerminalModes before = support::fresh_terminal_modes();

    ASSERT_TRUE(t.wait_for("Is this OK (Y/N)? ", 10)) << c.what << t.output;
    t.type("y");
    ASSERT_TRUE(t.pass_start_screens()) << t.output;
    t.type(gif + "\r");
    ASSERT_TRUE(t.wait_for("Enter your choice", 10)) << t.output;
    t.type("\r");
    ASSERT_TRUE(t.wait_for("\x1b[?1049h", 10)) << t.output;
    const size_t graphics = t.output.find("\x1b[?1049h");
    // The first frame after the settle, then the second: the animation runs.
    ASSERT_TRUE(t.wait_for(kFirstColour, 10, graphics)) << c.what << ": no first frame";
    ASSERT_TRUE(t.wait_for(kSecondColour, 10, t.output.find(kFirstColour, graphics)))
        << c.what << ": no second frame";
    if (c.when == When::Fading) {
        t.type("x");  // interrupts the animation; the picture then stands still
        for (int i = 0; i < 100 && !t.read_some(300).empty(); ++i) {
        }
        const size_t still = t.output.size();
        t.type("\r");  // ends the display: the palette fades, the cells change
        ASSERT_TRUE(t.wait_for("\x1b[", 10, still)) << c.what << ": no fade";
    }
    if (c.sig == 0) t.type(c.key);
    else kill(t.child, c.sig);
    const int status = t.wait_status(15);
    if (c.status >= 0) {
        ASSERT_TRUE(WIFEXITED(status)) << c.what << ": wait status " << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.what;
    } else {
        const int sig = c.sig != 0 ? c.sig : SIGQUIT;
        ASSERT_TRUE(WIFSIGNALED(status)) << c.what << ": wait status " << status;
        EXPECT_EQ(WTERMSIG(status), sig) << c.what;
    }
    EXPECT_NE(t.output.find("\x1b[?1049l", graphics), std::string::npos)
        << c.what << ": the text screen did not come back";
    EXPECT_NE(t.output.find("\x1b[?25h", t.output.rfind("\x1b[?25l")), std::string::npos)
        << c.what << ": the cursor is still hidden";
    EXPECT_EQ(support::terminal_modes(t.slave), before) << c.what << ": the terminal modes were not restored";
    const std::string log = support::file_bytes(dir.path + "/$gifinfo.log");
    EXPECT_TRUE(log.ends_with("\r\n\r\n" + kSeparator + "\r\n"))
        << c.what << ": the log record is not closed\n" << log;
}

}  // namespace

namespace {

TEST(InteractiveHangUp, AtThePromptEndsWithTheStatusOfAHangUpDuringADisplay) {
    // 128 + SIGHUP, as during a display, with the terminal's modes given back.
    support::TempDir dir("palimar-hup");
    ASSERT_FALSE(dir.path.empty());
    support::Pty t;
    ASSERT_TRUE(t.open(24, 80) && t.start([&] {
        unsetenv("TEMP");
        unsetenv("TMP");
        setenv("TERM", "xterm-256color", 1);
        execl(PALIMAR_BINARY, "palimar", "--display", "terminal", static_cast<char*>(nullptr));
        return 127;
    })) << "no pseudo-terminal";
    const support::TerminalModes before = support::fresh_terminal_modes();
    ASSERT_TRUE(t.pass_start_screens()) << t.output;
    kill(t.child, SIGHUP);
    const int status = t.wait_status(15);
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
    EXPECT_EQ(support::terminal_modes(t.slave), before) << "the terminal modes were not restored";
}

}  // namespace

namespace {

TEST(InteractiveFileSizeLimit, ALogPastTheLimitIsSaidAndTheSessionGoesOn) {
    // ulimit -f: the log's append fails (no SIGXFSZ kills the program with its terminal raw).
    support::TempDir dir("palimar-fsize");
    ASSERT_FALSE(dir.path.empty());
    const std::string bad = dir.path + "/bad.gif";
    ASSERT_TRUE(support::save_file(bad, support::Bytes{'N', 'O', 'T', 'G', 'I', 'F', 0, 0, 0, 0, 0, 0, 0}));
    support::Pty t;
    const std::string temp = dir.path;
    ASSERT_TRUE(t.open(24, 80) && t.start([&] {
        setenv("TEMP", temp.c_str(), 1);
        setenv("TERM", "xterm-256color", 1);
        const rlimit small{100, 100};  // the record is longer
        setrlimit(RLIMIT_FSIZE, &small);
        signal(SIGXFSZ, SIG_DFL);
        execl(PALIMAR_BINARY, "palimar", "--display", "terminal", static_cast<char*>(nullptr));
        return 127;
    })) << "no pseudo-terminal";
    const support::TerminalModes before = support::fresh_terminal_modes();
    ASSERT_TRUE(t.wait_for("Is this OK (Y/N)? ", 10)) << t.output;
    t.type("y");
    ASSERT_TRUE(t.pass_start_screens()) << t.output;
    t.type(bad + "\r");
    ASSERT_TRUE(t.wait_for("Cannot write to the log file: File too large - logging is off for this file.", 10))
        << t.output;
    ASSERT_TRUE(t.wait_for("Filename: ", 10, t.output.find("Cannot write to the log file"))) << t.output;
    t.type("\r");
    const int status = t.wait_status(15);
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(support::terminal_modes(t.slave), before) << "the terminal modes were not restored";
}

}  // namespace
