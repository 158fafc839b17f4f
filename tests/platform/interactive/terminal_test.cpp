// The interactive machine on a pseudo-terminal: the key sequences terminals send decode to
// PC keys, a typed line is read with the terminal's echo, and the terminal's modes are as
// before after the program ends, whichever way it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "display/vt_screen.h"
#include "platform/interactive/interactive.h"
#include "support/file_bytes.h"
#include "support/pseudo_terminal.h"
#include "support/run_palimar.h"
#include "support/temp_dir.h"

namespace {

// The test keeps the slave open (start(), not spawn()), so that it can read the
// terminal's modes after the child is gone.
using Terminal = support::Pty;

// In the child: an interactive machine that prints "<code>;" for every key until Return,
// then reads one line and prints it in brackets.
int key_echo_program() {
    platform::MachineOptions options;
    options.display = "terminal";
    std::string error;
    std::unique_ptr<platform::Machine> m = platform::make_interactive_machine(options, error);
    if (!m) return 3;
    m->print("ready");
    m->end_line();
    for (;;) {
        platform::Key k;
        while (!m->poll_key(k)) {
            if (m->stopping()) return 4;
            m->idle(platform::WaitFor::Key);
        }
        const int code = k.ch != 0 ? k.ch : -k.scan;
        m->print("<" + std::to_string(code) + ">");
        if (code == 13) break;
    }
    m->end_line();
    m->print("Filename: ");
    std::string line;
    const bool got = m->read_line(line);
    m->print(got ? "[" + line + "]" : "[none]");
    m->end_line();
    return 0;
}

TEST(TerminalMachine, KeySequencesDecodeToPcKeys) {
    Terminal t;
    ASSERT_TRUE(t.open(24, 80) && t.start(key_echo_program));
    ASSERT_TRUE(t.wait_for("ready", 10)) << t.output;
    struct Case {
        const char* bytes;
        const char* codes;
    };
    const Case cases[] = {
        {"a", "<97>"},          {"\x7f", "<8>"},        {"\t", "<9>"},
        {"\x1b[A", "<-72>"},    {"\x1b[B", "<-80>"},    {"\x1b[C", "<-77>"},
        {"\x1b[D", "<-75>"},    {"\x1bOA", "<-72>"},    {"\x1bOD", "<-75>"},
        {"\x1b[H", "<-71>"},    {"\x1b[1~", "<-71>"},   {"\x1bOH", "<-71>"},
        {"\x1b[7~", "<-71>"},   {"\x1b[F", "<-79>"},    {"\x1b[4~", "<-79>"},
        {"\x1bOF", "<-79>"},    {"\x1b[8~", "<-79>"},   {"\x1b[5~", "<-73>"},
        {"\x1b[6~", "<-81>"},   {"\x1b[2~", "<-82>"},   {"\x1b[3~", "<-83>"},
        {"\x1bOP", "<-59>"},    {"\x1b[15~", "<-63>"},  {"\x1b[24~", "<-134>"},
        {"\x1b[1;5A", "<-72>"}, {"\x1b[5;5~", "<-73>"}, {"\x1bx", "<27><120>"},
        {"\x1b", "<27>"},  // alone: after the short timeout
        {"T", "<84>"},
    };
    for (const Case& c : cases) {
        const size_t from = t.output.size();
        t.type(c.bytes);
        EXPECT_TRUE(t.wait_for(c.codes, 5, from))
            << testing::PrintToString(std::string(c.bytes)) << ": have \""
            << t.output.substr(from) << "\", want \"" << c.codes << "\"";
    }
    // Return: a terminal sends CR.
    size_t from = t.output.size();
    t.type("\r");
    ASSERT_TRUE(t.wait_for("<13>", 10, from)) << t.output.substr(from);
    ASSERT_TRUE(t.wait_for("Filename: ", 10, from)) << t.output.substr(from);
    // The line is edited and echoed by the terminal: Backspace takes back one character.
    from = t.output.size();
    t.type("cat.giff\x7f, 3\r");
    ASSERT_TRUE(t.wait_for("[cat.gif, 3]", 10, from)) << t.output.substr(from);
    EXPECT_NE(t.output.find("cat.gif", from), t.output.find("[cat.gif, 3]", from))
        << "the typed text was not echoed: " << t.output.substr(from);
    const int status = t.wait_status(10);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// In the child: the interactive machine in mode 13h. Twenty times: port 3DAh read until
// its retrace bit is clear, then a sleep over two whole frames, then one read. Prints how
// many of those reads showed the retrace.
int oversleep_program() {
    platform::MachineOptions options;
    options.display = "terminal";
    std::string error;
    std::unique_ptr<platform::Machine> m = platform::make_interactive_machine(options, error);
    if (!m) return 3;
    platform::Registers r;
    r.ax = 0x0013;
    m->int10(r);
    int seen = 0;
    for (int i = 0; i < 20; ++i) {
        while ((m->port_in(0x3DA) & 8) != 0) {
        }
        usleep(2 * 1000000 / 70 + 2000);
        seen += (m->port_in(0x3DA) & 8) != 0;
    }
    r.ax = 0x0003;
    m->int10(r);
    m->print("<" + std::to_string(seen) + " seen>");
    m->end_line();
    return 0;
}

// A program that polls port 3DAh for the retrace misses none, however late the machine's
// sleeps end: a retrace that passed between two reads shows at the second.
TEST(TerminalMachine, RetracePassedInASleepIsSeen) {
    Terminal t;
    ASSERT_TRUE(t.open(24, 80) && t.start(oversleep_program));
    ASSERT_TRUE(t.wait_for(" seen>", 20)) << t.output;
    EXPECT_NE(t.output.find("<20 seen>"), std::string::npos) << t.output.substr(t.output.rfind('<'));
    const int status = t.wait_status(10);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The real program on the terminal, its log in `temp`.
bool start_palimar(Terminal& t, const std::string& temp) {
    return t.open(24, 80) && t.start([&] {
        setenv("TEMP", temp.c_str(), 1);
        execl(PALIMAR_BINARY, "palimar", "--display", "terminal", static_cast<char*>(nullptr));
        return 127;
    });
}

// Answers the consent question (`consent`, "n" by default) and the two "Press any key" of
// the start-up.
void answer_up_to_prompt(Terminal& t, const std::string& consent = "n") {
    t.type(consent);
    ASSERT_TRUE(t.pass_start_screens()) << t.output;
}

// The real program on the terminal, ended in several ways; each time the terminal's
// modes afterwards are those it had before.
struct Ending {
    const char* name;
    std::function<void(Terminal&)> end;
    bool exits;   // exits with a status (else dies of a signal)
    int status;   // the exit status or the signal
};

void run_program_and_end(const Ending& e) {
    Terminal t;
    const std::string dir = testing::TempDir();
    ASSERT_TRUE(start_palimar(t, dir));
    const support::TerminalModes before = support::fresh_terminal_modes();

    ASSERT_TRUE(t.wait_for("Is this OK (Y/N)? ", 10)) << e.name << ": " << t.output;
    EXPECT_NE(support::terminal_modes(t.slave), before) << e.name << ": the program did not take raw mode";
    e.end(t);
    const int status = t.wait_status(10);
    if (e.exits) {
        ASSERT_TRUE(WIFEXITED(status)) << e.name << ": wait status " << status;
        EXPECT_EQ(WEXITSTATUS(status), e.status) << e.name;
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << e.name << ": wait status " << status;
        EXPECT_EQ(WTERMSIG(status), e.status) << e.name;
    }
    const support::TerminalModes after = support::terminal_modes(t.slave);
    EXPECT_EQ(after, before) << e.name << ": have " << support::show(after) << ", want "
                             << support::show(before);
    // A hidden cursor is shown again before the end.
    const size_t hidden = t.output.rfind("\x1b[?25l");
    if (hidden != std::string::npos) {
        EXPECT_NE(t.output.find("\x1b[?25h", hidden), std::string::npos) << e.name;
    }
}

TEST(TerminalMachine, ModesAreRestoredOnEveryEnding) {
    const Ending endings[] = {
        {"normal end",
         [](Terminal& t) {
             answer_up_to_prompt(t);
             t.type("\r");
             ASSERT_TRUE(t.wait_for("EOJ", 10)) << t.output;
         },
         true, 0},
        {"Ctrl-C", [](Terminal& t) { t.type("\x03"); }, true, 130},
        {"SIGTERM", [](Terminal& t) { kill(t.child, SIGTERM); }, true, 128 + SIGTERM},
        {"SIGHUP", [](Terminal& t) { kill(t.child, SIGHUP); }, true, 128 + SIGHUP},
        {"SIGTERM at the prompt",
         [](Terminal& t) {
             answer_up_to_prompt(t);
             t.type("half typed");
             ASSERT_TRUE(t.wait_for("half typed", 10, t.output.rfind("Filename: "))) << t.output;
             kill(t.child, SIGTERM);
         },
         true, 128 + SIGTERM},
        {"Ctrl-\\ at the prompt",
         [](Terminal& t) {
             answer_up_to_prompt(t);
             t.type("half typed");
             ASSERT_TRUE(t.wait_for("half typed", 10, t.output.rfind("Filename: "))) << t.output;
             t.type("\x1c");
         },
         false, SIGQUIT},
        {"SIGSEGV", [](Terminal& t) { kill(t.child, SIGSEGV); }, false, SIGSEGV},
        {"SIGABRT", [](Terminal& t) { kill(t.child, SIGABRT); }, false, SIGABRT},
    };
    for (const Ending& e : endings) run_program_and_end(e);
}

// In the child: a small job-control shell. The program runs as the terminal's foreground
// process group (a stop is then not discarded as for an orphaned group); the shell says
// "<stopped PID>" when it stops and exits with its status. With `out`, the program's
// standard output goes to that file and no window can open: no line editor then.
int job_shell(const std::string& dir, const std::string& out = "") {
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(0, getpid());
        signal(SIGTTOU, SIG_DFL);
        setenv("TEMP", dir.c_str(), 1);
        if (!out.empty()) {
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) unsetenv(name);
            if (!std::freopen(out.c_str(), "w", stdout)) _exit(126);
            execl(PALIMAR_BINARY, "palimar", static_cast<char*>(nullptr));
            _exit(127);
        }
        setenv("TERM", "xterm-256color", 1);  // a terminal that shows graphics, whatever the caller's
        execl(PALIMAR_BINARY, "palimar", "--display", "terminal", static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(job, job);
    for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) < 0) return 99;
        if (WIFSTOPPED(status)) {
            const std::string note = "<stopped " + std::to_string(job) + ">";
            ssize_t ignored = write(1, note.data(), note.size());
            (void)ignored;
            continue;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
}

// The program under job_shell, up to its "Filename: " prompt.
void start_job_at_prompt(Terminal& t) {
    const std::string dir = testing::TempDir();
    ASSERT_TRUE(t.open(24, 80) && t.start([&] { return job_shell(dir); }));
    ASSERT_TRUE(t.wait_for("Is this OK (Y/N)? ", 10)) << t.output;
    ASSERT_NO_FATAL_FAILURE(answer_up_to_prompt(t));
}

// Ends the job with SIGTERM, which it exits by.
void end_job(Terminal& t, pid_t job) {
    kill(job, SIGTERM);
    const int status = t.wait_status(10);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
}

TEST(TerminalMachine, CtrlZSuspendsWithTheTerminalRestored) {
    Terminal t;
    const std::string dir = testing::TempDir();
    ASSERT_TRUE(t.open(24, 80) && t.start([&] { return job_shell(dir); }));
    ASSERT_TRUE(t.wait_for("Is this OK (Y/N)? ", 10)) << t.output;
    const support::TerminalModes raw = support::terminal_modes(t.slave);
    t.type("\x1a");
    ASSERT_TRUE(t.wait_for("<stopped ", 10)) << t.output;
    ASSERT_TRUE(t.wait_for(">", 10, t.output.find("<stopped "))) << t.output;
    const pid_t job = std::atoi(t.output.c_str() + t.output.find("<stopped ") + 9);
    ASSERT_GT(job, 0);
    termios stopped{};
    tcgetattr(t.slave, &stopped);
    EXPECT_TRUE(stopped.c_lflag & ICANON) << "stopped in raw mode";
    EXPECT_TRUE(stopped.c_lflag & ECHO) << "stopped without echo";
    kill(job, SIGCONT);
    // Raw mode comes back: a single key answers without Return.
    const size_t from = t.output.size();
    t.type("n");
    ASSERT_TRUE(t.wait_for("Logging mode has been turned off.", 10, from)) << t.output.substr(from);
    EXPECT_EQ(support::terminal_modes(t.slave), raw);
    end_job(t, job);
}

// The program under job_shell, stopped with Ctrl-Z: waits for the shell's note and
// returns the job's process id (0 when it did not stop).
pid_t stop_with_ctrl_z(Terminal& t) {
    const size_t from = t.output.size();
    t.type("\x1a");
    if (!t.wait_for("<stopped ", 10, from)) return 0;
    const size_t note = t.output.find("<stopped ", from);
    if (!t.wait_for(">", 10, note)) return 0;
    return std::atoi(t.output.c_str() + note + 9);
}

// The cells of an 80 x 24 terminal that the output from `from` on gave a colour.
int drawn_cells(const std::string& output, size_t from) {
    vt::Screen screen(24, 80);
    screen.feed(output.substr(from));
    int n = 0;
    for (int row = 0; row < 24; ++row)
        for (int col = 0; col < 80; ++col) n += screen.at(row, col).bg != vt::kDefault || screen.at(row, col).text != " ";
    return n;
}

// Ctrl-Z over terminal graphics: the shell gets its own screen back, and the resumed
// program draws the whole picture again on the alternate screen.
TEST(TerminalMachine, CtrlZLeavesTheGraphicsAndTheResumeRepaintsThem) {
    Terminal t;
    ASSERT_NO_FATAL_FAILURE(start_job_at_prompt(t));
    t.type(std::string(PALIMAR_SOURCE_DIR) + "/samples/transparent.gif\r");
    ASSERT_TRUE(t.wait_for("Enter your choice", 10)) << t.output;
    t.type("\r");
    ASSERT_TRUE(t.wait_for("\x1b[?1049h", 10)) << t.output;
    const size_t graphics = t.output.find("\x1b[?1049h");
    // 80 x 24 cells hold a 4:3 picture of 64 x 24 cells, each drawn in a colour.
    const int cells = 64 * 24;
    for (int i = 0; i < 100 && drawn_cells(t.output, graphics) < cells; ++i) t.read_some(100);
    ASSERT_GE(drawn_cells(t.output, graphics), cells) << "the picture was not drawn";

    const size_t before_stop = t.output.size();
    const pid_t job = stop_with_ctrl_z(t);
    ASSERT_GT(job, 0) << t.output.substr(before_stop);
    const std::string at_stop = t.output.substr(before_stop);
    EXPECT_NE(at_stop.find("\x1b[?1049l"), std::string::npos) << "the alternate screen is still on";
    EXPECT_NE(at_stop.find("\x1b[?25h"), std::string::npos) << "the cursor is still hidden";
    EXPECT_EQ(support::terminal_modes(t.slave), support::fresh_terminal_modes());

    const size_t resumed = t.output.size();
    kill(job, SIGCONT);
    ASSERT_TRUE(t.wait_for("\x1b[?1049h", 10, resumed)) << "no graphics after the resume";
    for (int i = 0; i < 100 && drawn_cells(t.output, resumed) < cells; ++i) t.read_some(100);
    EXPECT_GE(drawn_cells(t.output, resumed), cells)
        << "have " << drawn_cells(t.output, resumed) << " cells redrawn, want " << cells;
    end_job(t, job);
}

// Ctrl-Z while a name is typed at "Filename: ": the resumed program reads the rest of the
// line in the line mode it had, the terminal echoing what is typed.
TEST(TerminalMachine, CtrlZWhileTypingResumesInLineMode) {
    Terminal t;
    ASSERT_NO_FATAL_FAILURE(start_job_at_prompt(t));
    // The line editor has the terminal once it has drawn the prompt again.
    const size_t prompt = t.output.find("Filename: ", t.output.rfind("Press any key"));
    ASSERT_TRUE(t.wait_for("Filename: ", 10, prompt + 1)) << t.output;
    t.type("half");
    ASSERT_TRUE(t.wait_for("half", 10, prompt)) << t.output;
    const support::TerminalModes typing = support::terminal_modes(t.slave);
    const pid_t job = stop_with_ctrl_z(t);
    ASSERT_GT(job, 0) << t.output;
    kill(job, SIGCONT);
    // The program takes its modes back within a few milliseconds of the resume.
    for (int i = 0; i < 6; ++i) {
        t.read_some(50);
        ASSERT_EQ(support::terminal_modes(t.slave), typing)
            << "have " << support::show(support::terminal_modes(t.slave)) << ", want "
            << support::show(typing);
    }
    const size_t from = t.output.size();
    t.type(" way");
    EXPECT_TRUE(t.wait_for(" way", 10, from)) << "not echoed: " << t.output.substr(from);
    end_job(t, job);
}

// The cursor shows where a line is typed, at "Filename: " and at the menu's answer, though
// the program hid it after "Press any key"; it is hidden again once the line is read.
TEST(TerminalMachine, CursorIsShownWhileALineIsTyped) {
    Terminal t;
    const std::string dir = testing::TempDir();
    ASSERT_TRUE(start_palimar(t, dir));
    ASSERT_TRUE(t.wait_for("Is this OK (Y/N)? ", 10)) << t.output;
    ASSERT_NO_FATAL_FAILURE(answer_up_to_prompt(t));
    // The first "Filename: " is the program's (the line editor draws the prompt again).
    const size_t prompt = t.output.find("Filename: ", t.output.rfind("Press any key"));
    ASSERT_NE(t.output.rfind("\x1b[?25l", prompt), std::string::npos) << "the program did not hide the cursor";
    ASSERT_TRUE(t.wait_for("\x1b[?25h", 10, prompt)) << "no cursor at the prompt: " << t.output.substr(prompt);
    t.type(std::string(PALIMAR_SOURCE_DIR) + "/samples/transparent.gif\r");
    ASSERT_TRUE(t.wait_for("Enter your choice", 10, prompt)) << t.output;
    const size_t menu = t.output.find("Enter your choice", prompt);
    EXPECT_NE(t.output.find("\x1b[?25l", prompt), std::string::npos) << "not hidden after the name";
    ASSERT_TRUE(t.wait_for("]: ", 10, menu)) << t.output.substr(menu);
    ASSERT_TRUE(t.wait_for("\x1b[?25h", 10, menu)) << "no cursor at the menu: " << t.output.substr(menu);
    kill(t.child, SIGTERM);
    EXPECT_EQ(t.wait_exit(10), 128 + SIGTERM);
}

// Waits up to `seconds` for `text` in the file at `path`, after its first `from` bytes,
// reading the terminal meanwhile; returns where it was found (npos if not).
size_t wait_in_file(Terminal& t, const std::string& path, const std::string& text, size_t from, double seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        const size_t at = support::file_bytes(path).find(text, from);
        if (at != std::string::npos) return at;
        t.read_some(50);
    }
    return std::string::npos;
}

// Standard output not a terminal (no line editor then): a line typed ahead of its prompt
// is echoed by the program itself, its C1 code points and bytes that are no UTF-8 as "?".
TEST(TerminalMachine, LineTypedAheadIsEchoedThroughTheFilter) {
    const support::TempDir temp("palimar-ahead");
    ASSERT_FALSE(temp.path.empty());
    const std::string out = temp.path + "/out.txt";
    Terminal t;
    ASSERT_TRUE(t.open(24, 80) && t.start([&] {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "TEMP", "TMP"}) unsetenv(name);
        if (!std::freopen(out.c_str(), "w", stdout)) return 126;
        execl(PALIMAR_BINARY, "palimar", static_cast<char*>(nullptr));
        return 127;
    }));
    size_t at = wait_in_file(t, out, "Press any key", 0, 10);
    ASSERT_NE(at, std::string::npos) << support::file_bytes(out);
    t.type(" ");
    at = wait_in_file(t, out, "Press any key", at + 1, 10);
    ASSERT_NE(at, std::string::npos) << support::file_bytes(out);
    // The key, then the whole line before the prompt is there: an 8-bit OSC and CSI.
    t.type(" a\x9d" "0;x\x9c\xc2\x9b" "31m\xffü.gif\r");
    at = wait_in_file(t, out, "File not found!", at, 10);
    ASSERT_NE(at, std::string::npos) << support::file_bytes(out);
    ASSERT_NE(wait_in_file(t, out, "Filename: ", at, 10), std::string::npos) << support::file_bytes(out);
    t.type("\r");
    EXPECT_EQ(t.wait_exit(10), 0);
    const std::string text = support::file_bytes(out);
    EXPECT_NE(text.find("\nFilename: a?0;x??31m?ü.gif\nFile not found!\n"), std::string::npos) << text;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        EXPECT_FALSE(b == 0x1b || (b >= 0x80 && b <= 0x9f)) << "byte " << int(b) << " in " << text;
    }
}

// Ctrl-Z while a name is typed in the terminal's own line mode (standard output not a
// terminal, so no line editor): the shell's modes while stopped, the line mode again on
// resume, the rest of the line echoed and read.
TEST(TerminalMachine, CtrlZWhileTypingInTheTerminalsLineModeResumesInIt) {
    const support::TempDir temp("palimar-cooked");
    ASSERT_FALSE(temp.path.empty());
    const std::string out = temp.path + "/out.txt";
    Terminal t;
    ASSERT_TRUE(t.open(24, 80) && t.start([&] { return job_shell(temp.path, out); }));
    // The program's text goes to the file: each answer once its question is there.
    size_t at = 0;
    auto reach = [&](const std::string& text) {
        at = wait_in_file(t, out, text, at, 10);
        return at != std::string::npos;
    };
    ASSERT_TRUE(reach("Is this OK (Y/N)? ")) << support::file_bytes(out);
    t.type("n");
    ASSERT_TRUE(reach("Press any key")) << support::file_bytes(out);
    t.type(" ");
    ASSERT_TRUE(reach("Current video mode") && reach("Press any key")) << support::file_bytes(out);
    t.type(" ");
    ASSERT_TRUE(reach("Filename: ")) << support::file_bytes(out);
    const size_t from = t.output.size();
    t.type("half");
    ASSERT_TRUE(t.wait_for("half", 10, from)) << "not echoed: " << t.output.substr(from);
    const support::TerminalModes typing = support::terminal_modes(t.slave);
    const pid_t job = stop_with_ctrl_z(t);
    ASSERT_GT(job, 0) << t.output;
    EXPECT_EQ(support::terminal_modes(t.slave), support::fresh_terminal_modes()) << "stopped in the program's modes";
    kill(job, SIGCONT);
    // The program takes its modes back within a few milliseconds of the resume.
    for (int i = 0; i < 6; ++i) {
        t.read_some(50);
        ASSERT_EQ(support::terminal_modes(t.slave), typing)
            << "have " << support::show(support::terminal_modes(t.slave)) << ", want " << support::show(typing);
    }
    const size_t resumed = t.output.size();
    t.type(" way\r");
    EXPECT_TRUE(t.wait_for(" way", 10, resumed)) << "not echoed: " << t.output.substr(resumed);
    EXPECT_TRUE(reach("File not found!")) << "the line was not read: " << support::file_bytes(out);
    end_job(t, job);
}

// The last line of a log: the line that closes a file's record.
std::string last_line(const std::string& log) {
    if (log.size() < 2) return {};
    const size_t start = log.rfind("\r\n", log.size() - 3);
    return log.substr(start == std::string::npos ? 0 : start + 2);
}

TEST(TerminalMachine, TerminationDuringTheDisplayClosesTheLogRecord) {
    const std::string sample = std::string(PALIMAR_SOURCE_DIR) + "/samples/large.gif";
    // The record as a run that ends normally closes it.
    support::PalimarRun reference;
    reference.input = "y\n\n" + sample + "\n\n\n";
    const support::PalimarResult normal = support::run_palimar(reference);
    ASSERT_EQ(normal.status, 0) << normal.out;
    const std::string closing = last_line(normal.log);
    ASSERT_FALSE(closing.empty()) << "no log record in the normal run";

    const support::TempDir temp("palimar-pty");
    ASSERT_FALSE(temp.path.empty());
    const std::string& dir = temp.path;
    Terminal t;
    ASSERT_TRUE(start_palimar(t, dir));
    const support::TerminalModes before = support::fresh_terminal_modes();

    ASSERT_TRUE(t.wait_for("Is this OK (Y/N)? ", 10)) << t.output;
    ASSERT_NO_FATAL_FAILURE(answer_up_to_prompt(t, "y"));
    t.type(sample + "\r");
    ASSERT_TRUE(t.wait_for("Enter your choice", 10)) << t.output;
    t.type("\r");
    // The graphics take the alternate screen; the settle pause runs then.
    ASSERT_TRUE(t.wait_for("\x1b[?1049h", 10)) << t.output;
    const size_t graphics = t.output.find("\x1b[?1049h");
    kill(t.child, SIGTERM);
    const int status = t.wait_status(10);
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_NE(t.output.find("\x1b[?1049l", graphics), std::string::npos)
        << "the text screen did not come back";
    EXPECT_EQ(support::terminal_modes(t.slave), before);
    const std::string log = support::file_bytes(dir + "/$gifinfo.log");
    EXPECT_EQ(last_line(log), closing) << "the log record was not closed: " << log;
}

}  // namespace
