// palimar --report FILE...: for each file the record the log receives when the file is
// viewed in a session, byte for byte (with --crlf; LF line ends without), from one walk
// with no prompt, no log file and no display; the exit statuses 0, 1 and 2; and a report
// into a closed pipe, which ends quietly by SIGPIPE; a report to a terminal, whose lines
// pass the screen-safe filter.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/gif_builder.h"
#include "support/pseudo_terminal.h"
#include "support/run_palimar.h"
#include "support/temp_dir.h"
#include "platform/console.h"

namespace {

using namespace std::string_literals;
using support::GifBuilder;
using support::PalimarResult;
using support::PalimarRun;
using support::run_palimar;

// GIF89a, 8 x 4, a 1-bit global table.
GifBuilder with_header(std::string_view signature = "GIF89a", uint8_t aspect = 0) {
    GifBuilder b;
    b.header(signature)
        .screen({.width = 8, .height = 4, .global_table = true, .color_resolution = 1,
                 .bits_per_pixel = 1, .aspect = aspect})
        .color_table(support::gray_table(1));
    return b;
}

struct File {
    std::string name;
    GifBuilder gif;
    bool shows_image = true;  // the session draws an image (a mode notice, a command wait)
};

// A session that views the files in turn with logging on: the log it leaves.
PalimarResult session(const std::vector<File>& files) {
    PalimarRun run;
    run.args = {"--adapter", "vga"};
    run.input = "y  ";
    for (const File& f : files) {
        run.files.push_back({f.name, f.gif.str()});
        // A key for the mode notice, Return at the command wait.
        run.input += f.name + "\n" + (f.shows_image ? " \r" : "");
    }
    return run_palimar(run);
}

PalimarResult report(const std::vector<File>& files, std::vector<std::string> args,
                     const std::vector<std::string>& names) {
    PalimarRun run;
    run.headless = false;
    for (const File& f : files) run.files.push_back({f.name, f.gif.str()});
    args.insert(args.end(), names.begin(), names.end());
    run.args = args;
    return run_palimar(run);
}

std::string without_cr(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    }
    return out;
}

size_t crlf_count(const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 1)) ++n;
    return n;
}

struct Case {
    const char* what;
    GifBuilder gif;
    bool shows_image;
    int status;
    std::string message;  // on standard error (the viewer shows it after the display)
};

std::vector<Case> cases() {
    std::vector<Case> v;
    {
        GifBuilder b = with_header();
        b.netscape_loop(1)
            .application({.identifier = "XMP Data", .authentication = "XMP", .sub_blocks = {"<x/>", "y"}})
            .comment({"made by hand", "two\r\nlines \xff\x01"})
            .extension(0x01, {"\x00\x00\x00\x00\x08\x00\x04\x00\x08\x08\x01\x00"s, "plain text"})
            .extension(0x99, {"other"})
            .graphic_control({.delay = 7, .transparent_index = 1, .packed = 0x1D})
            .image({.left = 1, .top = 1, .width = 3, .height = 2, .local_table = true, .bits_per_pixel = 2},
                   {0, 1, 2, 3, 2, 1})
            .graphic_control({.disposal = 2, .user_input = true})
            .image({.width = 8, .height = 4, .interlaced = true, .sort = true},
                   {0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1})
            .trailer();
        v.push_back({"every block kind", b, true, 0, ""});
    }
    {
        GifBuilder b;
        b.header("GIF87a").screen({.width = 2, .height = 2}).image({.width = 2, .height = 2}, {0, 1, 1, 0}).trailer();
        v.push_back({"GIF87a without a global table", b, true, 0, ""});
    }
    {
        // Its lines are written as they gather, past the 64 KiB the log gathers too.
        GifBuilder b = with_header();
        b.comment(std::vector<std::string>(300, std::string(255, 'c')))
            .image({.width = 2, .height = 1}, {0, 1})
            .trailer();
        v.push_back({"a comment of 75 KiB", b, true, 0, ""});
    }
    auto rejected = [&](const char* what, GifBuilder b) { v.push_back({what, b, false, 1, ""}); };
    rejected("invalid signature", with_header("GIF89b").trailer());
    rejected("aspect ratio in a GIF87a file", with_header("GIF87a", 49).trailer());
    rejected("bad block ID", with_header().comment({"c"}).byte(0x55).trailer());
    rejected("graphic control block size", with_header().graphic_control({.block_size = 5}).trailer());
    rejected("graphic control terminator", with_header().graphic_control({.terminator = 1}).trailer());
    rejected("application length", with_header().application({.block_size = 10}).trailer());
    rejected("LZW minimum code size",
             with_header().image({.width = 2, .height = 1}, {0, 1}, {.min_code_size_byte = 12}).trailer());
    rejected("file ends after the global table", with_header());
    rejected("file ends inside the header", with_header().truncate(9));
    auto deferred = [&](const char* what, GifBuilder b, const char* message) {
        v.push_back({what, b, true, 1, message});
    };
    deferred("bad block ID after an image",
             with_header().image({.width = 2, .height = 1}, {1, 0}).byte(0x55).trailer(),
             "Bad block ID 85 encountered.");
    deferred("graphic control block size after an image",
             with_header().image({.width = 2, .height = 1}, {1, 0}).graphic_control({.block_size = 3}).trailer(),
             "Graphic Control Extension block size is not equal to 4.");
    deferred("missing zero byte after the image data",
             with_header().image({.width = 2, .height = 1}, {1, 0}, {.blocks = {.extra = {"xy"}}}).trailer(),
             "Missing a zero byte after an image display block.");
    {
        GifBuilder b = with_header();
        b.image({.width = 8, .height = 4}, std::vector<uint8_t>(32, 1), {.blocks = {.size = 2}});
        b.truncate(b.offset() - 4);
        deferred("file ends inside the image data", b, "Bad block ID 0 encountered.");
    }
    return v;
}

TEST(ReportCommand, EachFileGivesTheRecordOfTheLog) {
    for (const Case& c : cases()) {
        const std::vector<File> files = {{"a.gif", c.gif, c.shows_image}};
        const PalimarResult viewed = session(files);
        ASSERT_TRUE(viewed.log_exists) << c.what << "\n" << viewed.out;
        if (!c.message.empty()) {
            EXPECT_NE(viewed.out.find(c.message), std::string::npos) << c.what << ": the viewer's message";
        }

        const PalimarResult crlf = report(files, {"--report", "--crlf"}, {"a.gif"});
        EXPECT_EQ(crlf.out, viewed.log) << c.what;
        EXPECT_EQ(crlf.status, c.status) << c.what << "\n" << crlf.err;
        EXPECT_EQ(crlf.err, c.message.empty() ? "" : "palimar: a.gif: " + c.message + "\n") << c.what;
        EXPECT_FALSE(crlf.log_exists) << c.what << ": no log file";

        // LF ends the lines; CR LF stays only where the file's own bytes hold it.
        const PalimarResult lf = report(files, {"--report"}, {"a.gif"});
        EXPECT_EQ(without_cr(lf.out), without_cr(viewed.log)) << c.what;
        EXPECT_EQ(crlf_count(lf.out), crlf_count(c.gif.str())) << c.what;
        EXPECT_EQ(lf.status, c.status) << c.what;
    }
}

TEST(ReportCommand, TwoFilesGiveTwoRecordsInTurn) {
    GifBuilder rejected = with_header("NOTGIF");
    GifBuilder good = with_header();
    good.image({.width = 2, .height = 1}, {1, 0}).trailer();
    // A second file without a colour table after one with a table: what carries over
    // from file to file does so as in a session.
    GifBuilder no_table;
    no_table.header().screen({.width = 2, .height = 1}).image({.width = 2, .height = 1}, {1, 0}).trailer();
    const std::vector<std::vector<File>> runs = {
        {{"a.gif", good}, {"b.gif", no_table}},
        {{"a.gif", rejected, false}, {"b.gif", good}},
    };
    for (const auto& files : runs) {
        const PalimarResult viewed = session(files);
        const PalimarResult r = report(files, {"--report", "--crlf"}, {"a.gif", "b.gif"});
        EXPECT_EQ(r.out, viewed.log) << files[0].name;
        EXPECT_EQ(r.status, files[0].shows_image ? 0 : 1) << r.err;
    }
}

TEST(ReportCommand, NamesAreTakenAsThePromptTakesThem) {
    // ".GIF" is appended to a name without a dot, and the name is matched without regard
    // to case, as at the "Filename: " prompt; the record names the file that was opened.
    GifBuilder good = with_header();
    good.trailer();
    const std::vector<File> files = {{"A.GIF", good, false}};
    const PalimarResult r = report(files, {"--report"}, {"a"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 24), "\nGIF file name: A.GIF\n\nH");
}

TEST(ReportCommand, AFileThatCannotBeOpenedGivesStatusTwoAndTheOthersAreReported) {
    GifBuilder good = with_header();
    good.trailer();
    const std::vector<File> files = {{"a.gif", good, false}, {"b.gif", good, false}};
    const PalimarResult both = report(files, {"--report"}, {"a.gif", "b.gif"});
    const PalimarResult r = report(files, {"--report"}, {"a.gif", "nothere.gif", "b.gif"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, both.out);
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(r.err, "palimar: nothere.gif: File not found!\n");
}

// What is there under a name but is no file to view is said for what it is, naming the
// path found (case and extension as at the prompt, "\\" as "/"); the other files are
// reported in every format.
TEST(ReportCommand, NamesThatAreNoFileToViewSayWhatTheyAre) {
    GifBuilder good = with_header();
    good.trailer();
    struct NameCase {
        const char* name;  // as typed
        const char* want;  // on standard error
    };
    const NameCase cases[] = {
        {"nothere.gif", "palimar: nothere.gif: File not found!\n"},
        {"Pics", "palimar: Pics: Not a regular file: 'pics.gif' is a directory\n"},
        {"pipe.gif", "palimar: pipe.gif: Not a regular file: 'pipe.gif' is a FIFO\n"},
        // A "." keeps ".GIF" off the name.
        {"\\dev/./null", "palimar: \\dev/./null: Not a regular file: '/dev/./null' is a device\n"},
        {"sub\\EMPTY.GIF", "palimar: sub\\EMPTY.GIF: 'sub/empty.gif' is empty (0 bytes)\n"},
        // No "sub.GIF", no "/dev/null.GIF": the name as typed is said for what it is.
        {"SUB", "palimar: SUB: Not a regular file: 'sub' is a directory\n"},
        {"/dev/null", "palimar: /dev/null: Not a regular file: '/dev/null' is a device\n"},
    };
    for (const char* format : {"--report", "--report=json"}) {
        PalimarRun both;
        both.headless = false;
        both.files = {{"a.gif", good.str()}};
        both.args = {format, "a.gif", "a.gif"};
        const PalimarResult want_out = run_palimar(both);
        for (const NameCase& c : cases) {
            PalimarRun run = both;
            run.files.push_back({"sub/empty.gif", ""});
            run.dirs = {"pics.gif"};
            run.fifos = {"pipe.gif"};
            run.args = {format, "a.gif", c.name, "a.gif"};
            const PalimarResult r = run_palimar(run);
            EXPECT_EQ(r.status, 2) << format << " " << c.name;
            EXPECT_EQ(r.err, c.want) << format;
            EXPECT_EQ(r.out, want_out.out) << format << " " << c.name << ": the other files";
        }
    }
}

// A comment that would retitle a terminal and turn its text red: into a pipe the report
// keeps the record's exact bytes, on a terminal every line passes the screen-safe filter
// (the terminal's line discipline makes each line end CR LF).
TEST(ReportCommand, OnATerminalTheLinesAreScreenSafeIntoAPipeTheRecordsBytes) {
    const std::string evil = "\x1b]0;PWNED\x07\x1b[31m red \x9b\xc2\x9b";
    GifBuilder b = with_header();
    b.comment({evil}).trailer();
    const PalimarResult piped = report({{"evil.gif", b, false}}, {"--report"}, {"evil.gif"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find("\n" + evil + "\n"), std::string::npos) << "the comment's bytes as they are";

    support::TempDir dir("palimar-report-tty");
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(support::save_file(dir.path + "/evil.gif", b.bytes()));
    support::Pty pty;
    if (!pty.open(24, 80)) GTEST_SKIP() << "the system has no pseudo-terminals";
    ASSERT_TRUE(pty.spawn({PALIMAR_BINARY, "--report", "evil.gif"}, {}, dir.path));
    ASSERT_EQ(pty.wait_exit(20), 0) << pty.output;
    EXPECT_EQ(pty.output.find_first_of("\x1b\x07"), std::string::npos) << "an ESC or BEL reached the terminal";
    std::string want;
    for (size_t at = 0; at < piped.out.size();) {
        const size_t end = piped.out.find('\n', at);
        want += platform::screen_safe(piped.out.substr(at, end - at)) + "\r\n";
        at = end + 1;
    }
    EXPECT_EQ(pty.output, want);
    EXPECT_NE(want.find("\r\n?]0;PWNED??[31m red ??\r\n"), std::string::npos) << want;
}

TEST(ReportCommand, AWrongCommandLineGivesStatusTwo) {
    GifBuilder good = with_header();
    good.trailer();
    const std::vector<File> files = {{"a.gif", good, false}};
    const std::vector<std::vector<std::string>> lines = {
        {"--report"},
        {"--report=xml", "a.gif"},
        {"--crlf", "a.gif"},
        {"--report=json", "--crlf", "a.gif"},
        {"--report", "--headless", "a.gif"},
        {"--report", "--trace", "t", "a.gif"},
    };
    for (const auto& args : lines) {
        const PalimarResult r = report(files, args, {});
        EXPECT_EQ(r.status, 2) << args[0] << " " << args.size();
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_NE(r.err.find("palimar: "), std::string::npos) << args[0];
    }
}

}  // namespace

namespace {

TEST(ReportCommand, AClosedPipeEndsTheReportQuietlyBySigpipe) {
    // As `palimar --report *.gif | head -1` once head has gone; also when whoever started
    // the program ignored SIGPIPE. Both reports are written for each case.
    support::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string gif = dir.path + "/a.gif";
    GifBuilder b = with_header();
    b.comment({std::string(200, 'x')}).trailer();
    ASSERT_TRUE(b.save(gif));
    for (const char* report : {"--report", "--report=json"}) {
        for (bool ignored : {false, true}) {
            SCOPED_TRACE(std::string(report) + (ignored ? ", SIGPIPE ignored" : ""));
            int out[2];
            ASSERT_EQ(pipe(out), 0);
            close(out[0]);  // nobody reads
            const std::string err = dir.path + "/err.txt";
            const pid_t child = fork();
            if (child == 0) {
                alarm(60);
                if (ignored) signal(SIGPIPE, SIG_IGN);
                dup2(out[1], 1);
                const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(e, 2);
                execl(PALIMAR_BINARY, "palimar", report, gif.c_str(), gif.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            close(out[1]);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
            EXPECT_EQ(WTERMSIG(status), SIGPIPE);
            EXPECT_EQ(support::file_bytes(err), "") << "nothing said";
        }
    }
}

}  // namespace
