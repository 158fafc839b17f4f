// The real program where graphics have no place: no window, and TERM=dumb, TERM unset or
// standard output not a terminal. One line on standard error says so and names
// --headless --snapshots DIR; no graphics sequence reaches the terminal; the session goes
// on (the report, the keys, the wait after the picture) and ends with its log record closed.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/file_bytes.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"

namespace {

const std::string kSeparator =
    " - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";
const std::string kNotice = "palimar: graphics cannot be shown here (";
const std::string kHow = "run with --headless --snapshots DIR";

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Reads what `fd` (a pipe) holds into `into`, waiting at most `ms` for the first bytes.
void read_pipe(int fd, std::string& into, int ms) {
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    while (::poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        into.append(buf, static_cast<size_t>(n));
        ms = 0;
    }
}

struct Case {
    const char* name;  // the test's name
    const char* what;
    const char* term;  // null: TERM unset
    bool pipe;         // standard output a pipe
    const char* reason;
};

const Case kCases[] = {
    {"TermDumb", "TERM=dumb", "dumb", false, "no window can be opened, and TERM=dumb)"},
    {"TermUnset", "TERM unset", nullptr, false, "no window can be opened, and TERM is not set)"},
    {"OutputToAPipe", "output to a pipe", "xterm-256color", true,
     "no window can be opened, and standard output is not a terminal)"},
};

// Each case is a test of its own, so that ctest runs them side by side.
class NoGraphicsEndToEnd : public testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Places, NoGraphicsEndToEnd, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST_P(NoGraphicsEndToEnd, OneNoticeAndTheSessionGoesOn) {
    const Case& c = GetParam();
    support::TempDir dir("palimar-nographics");
    ASSERT_FALSE(dir.path.empty());
    int out[2] = {-1, -1};
    ASSERT_EQ(pipe(out), 0);
    support::Pty t;
    const std::string temp = dir.path;
    ASSERT_TRUE(t.open(24, 80) && t.start([&] {
        if (chdir(PALIMAR_SOURCE_DIR) != 0) return 126;
        setenv("TEMP", temp.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("COLORTERM", "truecolor", 1);
        if (c.term != nullptr) setenv("TERM", c.term, 1);
        else unsetenv("TERM");
        if (c.pipe) dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(PALIMAR_BINARY, "palimar", static_cast<char*>(nullptr));
        return 127;
    })) << "no pseudo-terminal";
    close(out[1]);
    // What the program printed on standard output, wherever that goes.
    std::string printed;
    auto seen = [&]() -> const std::string& {
        if (!c.pipe) return t.output;
        read_pipe(out[0], printed, 50);
        t.read_some(0);
        return printed;
    };
    auto wait_for = [&](const std::string& text, size_t from) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seen().find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (!c.pipe) t.read_some(50);
        }
        return true;
    };
    const char* expected[] = {"Is this OK (Y/N)? ", "Press any key", "Press any key", "Filename: ",
                              "Enter your choice"};
    const std::string answers[] = {"y", " ", " ", "samples/transparent.gif\r", "\r"};
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(wait_for(expected[i], at)) << c.what << ": no \"" << expected[i] << "\" in\n" << seen();
        at = seen().find(expected[i], at) + 1;
        t.type(answers[i]);
    }
    ASSERT_TRUE(t.wait_for(kNotice, 20)) << c.what << ": no notice in\n" << t.output;
    // Return until the program ends: the first ends the picture's wait, the next is the
    // empty name at the prompt.
    int status = -1;
    for (int i = 0; i < 60 && status == -1; ++i) {
        t.type("\r");
        status = t.wait_status(0.5);
    }
    seen();
    close(out[0]);
    ASSERT_TRUE(WIFEXITED(status)) << c.what << ": wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;

    const size_t notice = t.output.find(kNotice);
    const size_t line_end = t.output.find('\n', notice);
    ASSERT_NE(line_end, std::string::npos) << c.what;
    const std::string line = t.output.substr(notice, line_end - notice);
    EXPECT_EQ(count(t.output + printed, kNotice), 1u) << c.what << ": the notice more than once";
    EXPECT_EQ(line.find(c.reason), kNotice.size()) << c.what << ": have \"" << line << "\"";
    EXPECT_NE(line.find(kHow), std::string::npos) << c.what << ": have \"" << line << "\"";
    for (const char* graphics : {"\x1b[?1049h", "\x1b[38;", "\x1b[48;", "\x1bP", "\x1b_G"})
        EXPECT_EQ((t.output + printed).find(graphics), std::string::npos) << c.what << ": graphics written";
    if (c.pipe) EXPECT_GE(count(printed, "Filename: "), 2u) << c.what << ": no prompt after the picture";
    else EXPECT_GE(count(t.output, "Filename: "), 2u) << c.what << ": no prompt after the picture";
    const std::string log = support::file_bytes(dir.path + "/$gifinfo.log");
    EXPECT_NE(log.find("GIF file name: samples/transparent.gif"), std::string::npos) << c.what << ": the file is not in the log\n" << log;
    EXPECT_TRUE(log.ends_with("\r\n\r\n" + kSeparator + "\r\n")) << c.what << ": the log record is not closed\n" << log;
}

}  // namespace
