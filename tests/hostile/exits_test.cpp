// Every way a run can end early ends with the log record closed: a termination signal
// (SIGINT, SIGTERM, SIGHUP) while the monitor settles, while drawing, in the pause between
// frames, at the command wait and while fading; the end of the input in each state of a
// session; a log on a full disk, which gives one message per file while the viewer goes on;
// every other signal that kills the program, which closes the log record first; a trace or
// a snapshot that cannot be written, said with status 2.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "hostile/hostile_files.h"
#include "platform/headless/headless.h"
#include "platform/signals.h"
#include "support/forwarding_machine.h"
#include "support/file_bytes.h"
#include "support/gif_builder.h"
#include "support/run_palimar.h"
#include "support/temp_dir.h"

namespace {

const std::string kSeparator =
    " - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";
const std::string kClosed = "\r\n\r\n" + kSeparator + "\r\n";

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A run of the real program on a disk of 8 KiB, in a child of its own that mounts the disk
// on `full` (an empty folder of `dir`) in a mount namespace of its own.
struct SmallDiskRun {
    std::string dir, full;
    std::vector<std::string> args;  // after "palimar"
    std::string temp;               // TEMP, unless empty
    std::string input;              // a file for standard input, unless empty
    bool console = false;           // standard output to dir/console.txt
    bool errors = false;            // standard error to dir/err.txt
    bool filled = false;            // the disk filled up before the run
    // After the run, in the child: what the test reads off the small disk, into files of
    // `dir`, before the namespace goes.
    std::function<void()> after;
};

// The program's exit status (96 when it did not exit); 77 when no small tmpfs can be
// mounted here; -1, a failure, when the child was lost.
int run_on_small_disk(const SmallDiskRun& run) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(60);
        if (!support::mount_small_tmpfs(run.full)) _exit(77);
        if (run.filled) {
            std::FILE* filler = std::fopen((run.full + "/filler").c_str(), "wb");
            if (filler == nullptr) _exit(95);
            while (std::fputc('x', filler) != EOF && std::fflush(filler) == 0) {
            }
            std::fclose(filler);
        }
        if (!run.temp.empty()) setenv("TEMP", run.temp.c_str(), 1);
        if ((!run.input.empty() && !std::freopen(run.input.c_str(), "r", stdin)) ||
            (run.console && !std::freopen((run.dir + "/console.txt").c_str(), "w", stdout)) ||
            (run.errors && !std::freopen((run.dir + "/err.txt").c_str(), "w", stderr)))
            _exit(98);
        const pid_t program = fork();
        if (program == 0) {
            std::vector<const char*> argv = {"palimar"};
            for (const std::string& a : run.args) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execv(PALIMAR_BINARY, const_cast<char* const*>(argv.data()));
            _exit(97);
        }
        int status = 0;
        waitpid(program, &status, 0);
        if (run.after) run.after();
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 96);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        ADD_FAILURE() << "wait status " << status;
        return -1;
    }
    return WEXITSTATUS(status);
}

// The names in `folder`, each followed by a space.
std::string names_in(const std::string& folder) {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names += entry.path().filename().string() + " ";
    return names;
}

// Two frames half a second apart, shown once: a settle, drawing, a pause, a command wait,
// a fade.
std::string two_frames() {
    support::GifBuilder b;
    b.header().screen({.width = 16, .height = 8, .global_table = true, .bits_per_pixel = 2})
        .color_table(support::gray_table(2));
    for (uint8_t colour : {1, 2}) {
        b.graphic_control({.delay = 50});
        b.image({.width = 16, .height = 8}, support::Bytes(16 * 8, colour));
    }
    b.trailer();
    return b.str();
}

// Where the signal is raised: at the first machine call of that kind.
enum class At { Settle, Drawing, Pause, CommandWait, Fade };

// The scripted machine, raising `sig` in the process at the first call of kind `at`.
class SignallingMachine final : public support::ForwardingMachine {
public:
    SignallingMachine(std::FILE* in, std::FILE* out, At at, int sig)
        : inner_(platform::make_scripted_machine({}, in, out)), at_(at), sig_(sig) {
        forward_to(*inner_);
    }

    bool poll_key(platform::Key& key) override {
        if (at_ == At::Drawing && platform::scripted_adapter(*inner_)->graphics()) fire();
        return ForwardingMachine::poll_key(key);
    }
    void wait_seconds(double s) override {
        if (at_ == At::Settle) fire();
        ForwardingMachine::wait_seconds(s);
    }
    void idle(platform::WaitFor what) override {
        if ((at_ == At::Pause && what == platform::WaitFor::Time) ||
            (at_ == At::Fade && what == platform::WaitFor::Retrace) ||
            (at_ == At::CommandWait && what == platform::WaitFor::Key &&
             platform::scripted_adapter(*inner_)->graphics()))
            fire();
        ForwardingMachine::idle(what);
    }

private:
    void fire() {
        if (fired_) return;
        fired_ = true;
        raise(sig_);
    }
    std::unique_ptr<platform::Machine> inner_;
    At at_;
    int sig_;
    bool fired_ = false;
};

// In a child process: the program on the signalling machine, with the console in
// <dir>/console.txt; the child exits as the program's main would. Returns the child's
// exit status, -1 when it did not exit normally (a crash or the watchdog).
int run_in_child(const std::string& dir, const std::string& script, At at, int sig) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(60);  // a hang ends the child and fails the test
        setenv("TEMP", dir.c_str(), 1);
        platform::catch_termination_signals();
        std::FILE* in = fmemopen(const_cast<char*>(script.data()), script.size(), "r");
        std::FILE* out = std::fopen((dir + "/console.txt").c_str(), "w");
        if (!in || !out) _exit(99);
        int status;
        {
            SignallingMachine m(in, out, at, sig);
            status = driver::run_program(m);
        }
        std::fclose(out);
        if (const int caught = platform::termination_signal()) status = 128 + caught;
        _exit(status);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Exits, TerminationSignalInEachStateClosesTheLogAndEndsTheRun) {
    struct Case {
        const char* what;
        At at;
        int sig;
    };
    const Case cases[] = {
        {"SIGTERM while the monitor settles", At::Settle, SIGTERM},
        {"SIGINT while drawing", At::Drawing, SIGINT},
        {"SIGHUP while drawing", At::Drawing, SIGHUP},
        {"SIGHUP in the pause between frames", At::Pause, SIGHUP},
        {"SIGTERM in the pause between frames", At::Pause, SIGTERM},
        {"SIGINT at the command wait", At::CommandWait, SIGINT},
        {"SIGHUP while fading", At::Fade, SIGHUP},
        {"SIGTERM while fading", At::Fade, SIGTERM},
    };
    for (const Case& c : cases) {
        support::TempDir dir("palimar-exits");
        ASSERT_FALSE(dir.path.empty());
        const std::string gif = dir.path + "/two.gif";
        const std::string bytes = two_frames();
        ASSERT_TRUE(support::save_file(gif, support::Bytes(bytes.begin(), bytes.end())));
        // After the first file, a second one: a run told to end must not view it.
        const std::string script = "y  " + gif + "\n\n" "\x01" "at +30\n\r" + gif + "\n\n" "\x01" "at +30\n\r\n";
        const int status = run_in_child(dir.path, script, c.at, c.sig);
        EXPECT_EQ(status, 128 + c.sig) << c.what << ": have exit status " << status;
        const std::string log = support::file_bytes(dir.path + "/$gifinfo.log");
        EXPECT_EQ(count(log, "GIF file name: "), 1u) << c.what << ": records\n" << log;
        EXPECT_TRUE(log.ends_with(kClosed)) << c.what << ": the log record is not closed\n" << log;
        const std::string console = support::file_bytes(dir.path + "/console.txt");
        EXPECT_EQ(count(console, "GIF file name: "), 1u) << c.what << ": files viewed\n" << console;
    }
}

TEST(Exits, EndOfInputInEachStateEndsTheRunWithTheLogClosed) {
    const std::string gif = two_frames();
    const std::string endless = hostile::endless_animation();
    struct Case {
        const char* what;
        std::string file;
        std::string input;
        bool logged;  // a record is written (a file was opened with logging on)
    };
    const Case cases[] = {
        {"no input at all", gif, "", false},
        {"after the consent", gif, "y", false},
        {"at the file name prompt", gif, "y  ", false},
        {"in the middle of a file name", gif, "y  t.g", false},
        {"at the mode menu", gif, "y  t.gif\n", true},
        {"in the middle of the menu answer", gif, "y  t.gif\n1", true},
        {"while drawing an endless animation", endless, "y  t.gif\n\n", true},
        {"at the command wait after an interrupt", endless,
         "y  t.gif\n\n" "\x01" "at +3.01\nx", true},
        {"at the command wait", gif, "y  t.gif\n\n", true},
        {"after a redisplay", gif, "y  t.gif\n\n" "\x01" "at +10\nT", true},
        {"without logging, while drawing", endless, "n  t.gif\n\n", false},
    };
    for (const Case& c : cases) {
        support::PalimarRun run;
        run.files = {{"t.gif", c.file}};
        run.input = c.input;
        run.timeout_seconds = 30;
        const support::PalimarResult r = support::run_palimar(run);
        ASSERT_FALSE(r.timed_out) << c.what << ": hung\n" << r.out;
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_TRUE(r.out.ends_with("\nEOJ\n")) << c.what << ": not ended at the prompt\n" << r.out;
        EXPECT_EQ(r.log_exists, c.logged) << c.what;
        if (c.logged) {
            EXPECT_EQ(count(r.log, "GIF file name: "), 1u) << c.what << "\n" << r.log;
            EXPECT_TRUE(r.log.ends_with(kClosed)) << c.what << ": the log record is not closed\n"
                                                  << r.log;
        }
    }
}

TEST(Exits, LogOnAFullDiskIsSaidOncePerFileAndTheViewerGoesOn) {
    support::TempDir dir("palimar-full");
    ASSERT_FALSE(dir.path.empty());
    const std::string full = dir.path + "/full";
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    const hostile::NamedFile file = hostile::small_valid_files()[2];  // every extension kind
    ASSERT_TRUE(support::save_file(dir.path + "/t.gif", support::Bytes(file.bytes.begin(), file.bytes.end())));
    // Each view writes a record of about 1.1 KB; the disk holds two pages.
    std::string script = "y  ";
    const int kViews = 10;
    for (int i = 0; i < kViews; ++i) script += dir.path + "/t.gif\n\n" "\x01" "at +30\n\r";
    script += "\n";
    {
        std::ofstream(dir.path + "/script") << script;
    }

    SmallDiskRun run{.dir = dir.path, .full = full, .args = {"--headless"}, .temp = full,
                     .input = dir.path + "/script", .console = true};
    // The log is read back before the namespace goes.
    run.after = [&] {
        std::ofstream(dir.path + "/log.copy", std::ios::binary) << support::file_bytes(full + "/$gifinfo.log");
    };
    const int status = run_on_small_disk(run);
    ASSERT_GE(status, 0);
    if (status == 77) GTEST_SKIP() << "no small tmpfs can be mounted here";
    EXPECT_EQ(status, 0);

    const std::string console = support::file_bytes(dir.path + "/console.txt");
    const std::string log = support::file_bytes(dir.path + "/log.copy");
    const std::string failure =
        "Cannot write to the log file: No space left on device - logging is off for this file.\n";
    // The records that fitted are whole; each file from the first that did not fit says
    // so once (what it wrote up to then stays), and is still viewed to the end.
    const size_t closed = count(log, kSeparator);
    EXPECT_GE(closed, 2u) << log;
    EXPECT_LT(closed, static_cast<size_t>(kViews)) << "the disk never filled";
    EXPECT_EQ(count(console, failure), static_cast<size_t>(kViews) - closed) << console;
    size_t from = console.find("\nFilename: ");
    while (from != std::string::npos) {
        const size_t next = console.find("\nFilename: ", from + 1);
        const std::string one = console.substr(from, next == std::string::npos ? std::string::npos : next - from);
        EXPECT_LE(count(one, failure), 1u) << one;
        from = next;
    }
    EXPECT_EQ(count(console, "Select from the following video modes:"), static_cast<size_t>(kViews));
    EXPECT_TRUE(console.ends_with("\nEOJ\n")) << console.substr(console.size() > 2000 ? console.size() - 2000 : 0);
}

}  // namespace

namespace {

// The real program, headless, at its mode menu with its input still open: the signal comes
// while it waits for the answer.
struct WaitingRun {
    pid_t child = -1;
    int in = -1;
    std::string console;
};

bool start_at_the_menu(WaitingRun& run, const std::string& dir, const std::string& gif) {
    int in_pipe[2];
    if (pipe(in_pipe) != 0) return false;
    const std::string console = dir + "/console.txt";
    run.child = fork();
    if (run.child == 0) {
        alarm(60);
        const rlimit no_core{0, 0};  // the deaths below would leave core files
        setrlimit(RLIMIT_CORE, &no_core);
        setenv("TEMP", dir.c_str(), 1);
        dup2(in_pipe[0], 0);
        close(in_pipe[1]);
        if (!std::freopen(console.c_str(), "w", stdout)) _exit(98);
        execl(PALIMAR_BINARY, "palimar", "--headless", static_cast<char*>(nullptr));
        _exit(97);
    }
    close(in_pipe[0]);
    run.in = in_pipe[1];
    const std::string keys = "y  " + gif + "\n";
    if (write(run.in, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return false;
    for (int i = 0; i < 1000; ++i) {
        run.console = support::file_bytes(console);
        if (run.console.find("Enter your choice") != std::string::npos) return true;
        usleep(10000);
    }
    return false;
}

TEST(Exits, EveryOtherFatalSignalClosesTheLogAndKillsTheRunWithIt) {
    // As SIGQUIT: the record closed, then death by the signal itself.
    const int signals[] = {SIGQUIT, SIGSEGV, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGTRAP,
                           SIGSYS, SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT};
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        support::TempDir dir("palimar-fatal");
        ASSERT_FALSE(dir.path.empty());
        const std::string gif = dir.path + "/t.gif";
        const std::string bytes = two_frames();
        ASSERT_TRUE(support::save_file(gif, support::Bytes(bytes.begin(), bytes.end())));
        WaitingRun run;
        ASSERT_TRUE(start_at_the_menu(run, dir.path, gif)) << run.console;
        kill(run.child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(run.child, &status, 0), run.child);
        close(run.in);
        ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        const std::string log = support::file_bytes(dir.path + "/$gifinfo.log");
        EXPECT_TRUE(log.starts_with("\r\nGIF file name: " + gif + "\r\n")) << log;
        EXPECT_TRUE(log.ends_with(kClosed)) << "the record is not closed:\n" << log;
    }
}

}  // namespace

namespace {

// A picture that does not compress: 320 x 200 pixels of noise in 256 colours.
std::string noisy_picture() {
    support::GifBuilder b;
    support::Bytes table(768), pixels(320 * 200);
    uint32_t state = 1;
    for (auto& byte : table) byte = static_cast<uint8_t>(state = state * 1103515245u + 12345u);
    for (auto& pixel : pixels) pixel = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    b.header().screen({.width = 320, .height = 200, .global_table = true, .bits_per_pixel = 8}).color_table(table);
    b.image({.width = 320, .height = 200}, pixels).trailer();
    return b.str();
}

TEST(Exits, AnOutputThatCannotBeWrittenIsSaidWithStatusTwoAndNoPartialFile) {
    support::TempDir dir("palimar-outputs");
    ASSERT_FALSE(dir.path.empty());
    const std::string full = dir.path + "/full";  // a disk of 8 KiB in the child
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    const std::string gif = dir.path + "/noise.gif";
    const std::string bytes = noisy_picture();
    ASSERT_TRUE(support::save_file(gif, support::Bytes(bytes.begin(), bytes.end())));
    {
        std::ofstream(dir.path + "/script") << "y  " + gif + "\n\n" "\x01" "at +30\n\r\n";
    }
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {"a trace to /dev/full", {"--trace", "/dev/full"},
         "palimar: cannot write the trace file /dev/full: No space left on device\n"},
        {"a snapshot on a full disk", {"--snapshots", full},
         "palimar: cannot write the snapshot " + full + "/001.png: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallDiskRun run{.dir = dir.path, .full = full, .args = {"--headless"}, .temp = dir.path,
                         .input = dir.path + "/script", .console = true, .errors = true};
        run.args.insert(run.args.end(), c.args.begin(), c.args.end());
        // What is left on the small disk, read before the namespace goes.
        run.after = [&] {
            std::ofstream(dir.path + "/left.txt") << (std::filesystem::exists(full + "/001.png") ? "001.png" : "");
        };
        const int status = run_on_small_disk(run);
        ASSERT_GE(status, 0);
        if (status == 77) GTEST_SKIP() << "no small tmpfs can be mounted here";
        EXPECT_EQ(status, 2);
        EXPECT_EQ(support::file_bytes(dir.path + "/err.txt"), c.message);
        EXPECT_EQ(support::file_bytes(dir.path + "/left.txt"), "") << "the cut snapshot is removed";
        EXPECT_TRUE(support::file_bytes(dir.path + "/console.txt").ends_with("\nEOJ\n")) << "the session went on";
    }
}

// Five frames of 320 x 200 random pixels: pictures and pages far larger than 8 KiB.
bool save_noise_gif(const std::string& path) {
    support::GifBuilder b;
    support::Bytes table(768), pixels(320 * 200);
    uint32_t state = 7;
    for (auto& byte : table) byte = static_cast<uint8_t>(state = state * 1103515245u + 12345u);
    b.header().screen({.width = 320, .height = 200, .global_table = true, .bits_per_pixel = 8}).color_table(table);
    for (int frame = 0; frame < 5; ++frame) {
        for (auto& pixel : pixels) pixel = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
        b.image({.width = 320, .height = 200}, pixels);
    }
    b.trailer();
    const std::string bytes = b.str();
    return support::save_file(path, support::Bytes(bytes.begin(), bytes.end()));
}

TEST(Exits, FramesThatCannotBeWrittenAreSaidOnceAndLeaveNoCutFile) {
    // --frames onto a disk of 8 KiB: the first picture does not fit. It is said once, in the
    // program's words (no line of libpng's own), with status 2, no later picture is tried
    // and the cut picture is removed; on a disk already full, where timeline.json cannot be
    // written either, still once.
    for (const bool already_full : {false, true}) {
        SCOPED_TRACE(already_full ? "a disk already full" : "a disk of 8 KiB");
        support::TempDir dir("palimar-frames-out");
        ASSERT_FALSE(dir.path.empty());
        const std::string full = dir.path + "/full";
        ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
        const std::string gif = dir.path + "/noise.gif";
        ASSERT_TRUE(save_noise_gif(gif));
        SmallDiskRun run{.dir = dir.path, .full = full, .args = {"--frames", full + "/f", gif}, .errors = true,
                         .filled = already_full};
        run.after = [&] { std::ofstream(dir.path + "/left.txt") << names_in(full + "/f"); };
        const int status = run_on_small_disk(run);
        ASSERT_GE(status, 0);
        if (status == 77) GTEST_SKIP() << "no small tmpfs can be mounted here";
        EXPECT_EQ(status, 2);
        EXPECT_EQ(support::file_bytes(dir.path + "/err.txt"),
                  "palimar: " + gif + ": the pictures cannot be written: 000.png: No space left on device\n");
        // On a disk of 8 KiB the timeline is small enough to be written whole: its frames have
        // no "png". On a full disk the cut timeline is removed too.
        EXPECT_EQ(support::file_bytes(dir.path + "/left.txt"), already_full ? "" : "timeline.json ")
            << "no cut picture, no later one";
    }
}

TEST(Exits, APageThatCannotBeWrittenIsSaidAndLeavesNoCutFile) {
    // --report=html -o onto a disk of 8 KiB: the page does not fit. It is said, with
    // status 2, and the cut page is removed.
    support::TempDir dir("palimar-page-out");
    ASSERT_FALSE(dir.path.empty());
    const std::string full = dir.path + "/full";
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    const std::string gif = dir.path + "/noise.gif";
    ASSERT_TRUE(save_noise_gif(gif));
    SmallDiskRun run{.dir = dir.path, .full = full, .args = {"--report=html", "-o", full, gif}, .errors = true};
    run.after = [&] { std::ofstream(dir.path + "/left.txt") << names_in(full); };
    const int status = run_on_small_disk(run);
    ASSERT_GE(status, 0);
    if (status == 77) GTEST_SKIP() << "no small tmpfs can be mounted here";
    EXPECT_EQ(status, 2);
    EXPECT_EQ(support::file_bytes(dir.path + "/err.txt"), "palimar: " + full + "/noise.html: No space left on device\n");
    EXPECT_EQ(support::file_bytes(dir.path + "/left.txt"), "") << "no cut page";
}

}  // namespace
