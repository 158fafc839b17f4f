// The log channel: where report and log lines go, the record's end, the fatal-error rule,
// and a log that cannot be written any more.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "driver/driver.h"
#include "gif/gif.h"
#include "support/program_fixture.h"

namespace {

using support::ProgramFixture;

// Drives the report and log calls against a fresh ProgramFixture in each case, with the log state
// set by hand, and compares the exact bytes that reached the console and the log. Three fields
// steer the outcome: logging_on, images_shown and the descriptor in log_file. Console lines end in
// LF and log lines in CR LF, so the expected strings differ even for the same text. The later
// tests swap in a descriptor that cannot be written, to follow a failure up to finish_log.
const std::string kSeparator =
    " - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";

TEST(LogChannel, LinesGoWhereLoggingAndTheScreenAllow) {
    struct Case {
        const char* what;
        bool logging;
        int images_shown;
        std::string want_screen;
        std::string want_log;
    };
    // A report line goes to the screen only while images_shown is 0, and to the log whenever
    // logging is on; a log line never reaches the screen.
    const Case cases[] = {
        {"text mode, logging on", true, 0, "report\n", "report\r\nlog\r\n"},
        {"text mode, logging off", false, 0, "report\n", ""},
        {"image shown, logging on", true, 1, "", "report\r\nlog\r\n"},
        {"image shown, logging off", false, 3, "", ""},
    };
    for (const Case& c : cases) {
        ProgramFixture f;
        ASSERT_TRUE(f.open_log());
        Program& p = f.program();
        p.log.logging_on = c.logging ? 1 : 0;
        p.log.images_shown = c.images_shown;
        gif::report_line(p.log, p.machine, "report");
        gif::log_line(p.log, p.machine, "log");
        EXPECT_EQ(f.console(), c.want_screen) << c.what;
        EXPECT_EQ(f.log_bytes(), c.want_log) << c.what;
    }
}

TEST(LogChannel, LogKeepsBytesTheScreenDoesNotGet) {
    ProgramFixture f;
    ASSERT_TRUE(f.open_log());
    // The length 9 is needed because the text holds a NUL, which would end a plain C string early.
    // On the screen ESC, BEL and NUL each become '?'; the log keeps all 9 bytes and adds CR LF,
    // giving 11.
    gif::report_line(f.program().log, f.program().machine, std::string("a\x1b]0;x\x07\0b", 9));
    EXPECT_EQ(f.console(), "a?]0;x??b\n");
    EXPECT_EQ(f.log_bytes(), std::string("a\x1b]0;x\x07\0b\r\n", 11));
}

TEST(LogChannel, FinishLogClosesTheRecordEvenAfterARepeatedPass) {
    ProgramFixture f;
    ASSERT_TRUE(f.open_log());
    Program& p = f.program();
    gif::log_line(p.log, p.machine, "first pass");
    p.log.logging_on = 0;  // a redisplay or loop restart
    gif::log_line(p.log, p.machine, "second pass");
    // Logging is off by now, so "second pass" left no trace, yet the blank line and separator are
    // still due: the record was begun and its descriptor is still open.
    gif::finish_log(p.log, p.machine);
    EXPECT_EQ(f.log_bytes(), "first pass\r\n\r\n" + kSeparator + "\r\n");
    EXPECT_EQ(p.log.log_file.fd, -1) << "the log is closed";
    gif::finish_log(p.log, p.machine);
    EXPECT_EQ(f.log_bytes(), "first pass\r\n\r\n" + kSeparator + "\r\n") << "a second finish adds nothing";
    EXPECT_EQ(kSeparator.size(), 78u);
    EXPECT_EQ(f.console(), "");
}

TEST(LogChannel, FatalFormatErrorRule) {
    // Reported at once with two leading blanks, deferred without them.
    const std::string kGceSize = "Graphic Control Extension block size is not equal to 4.";
    struct Case {
        const char* what;
        int images_shown;
        Step want_step;
        std::string want_screen;
        std::string want_log;
        std::string want_deferred;
    };
    // With no image shown the message goes to screen and log and the file is closed. With one
    // shown, neither gets anything yet: the text is held in deferred_message and the step is to
    // wait for a command.
    const Case cases[] = {
        {"before any image", 0, Step::CloseFile, "  " + kGceSize + "\n", "  " + kGceSize + "\r\n", ""},
        {"with an image shown", 1, Step::AwaitCommand, "", "", kGceSize},
    };
    for (const Case& c : cases) {
        ProgramFixture f;
        ASSERT_TRUE(f.open_log());
        Program& p = f.program();
        // logging_on stays as the fixture leaves it after open_log(); the first case needs it on
        // to find its line in the log.
        p.log.images_shown = c.images_shown;
        EXPECT_EQ(driver::fatal_format_error(p, {text::FormatError::GceBlockSize}), c.want_step) << c.what;
        EXPECT_EQ(f.console(), c.want_screen) << c.what;
        EXPECT_EQ(f.log_bytes(), c.want_log) << c.what;
        EXPECT_EQ(p.log.deferred_message, c.want_deferred) << c.what;
    }
}

// A log whose descriptor refuses writes stands for a full disk or a removed directory.
int unwritable_descriptor(const std::string& dir) {
    const std::string path = dir + "/readonly";
    // The first open only makes the file exist. The second gives a valid descriptor, so the log
    // looks open, but a write to it fails because it is read-only.
    close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
    return open(path.c_str(), O_RDONLY);
}

TEST(LogChannel, WriteFailureIsSaidOnceAndTheLogDropped) {
    ProgramFixture f;
    Program& p = f.program();
    p.log.logging_on = 1;
    // Set directly, without open_log(), so that the log counts as open from the start.
    p.log.log_file.fd = unwritable_descriptor(f.dir());
    ASSERT_GE(p.log.log_file.fd, 0);
    gif::report_line(p.log, p.machine, "one");
    gif::report_line(p.log, p.machine, "two");
    gif::log_line(p.log, p.machine, "three");
    gif::finish_log(p.log, p.machine);
    // The record's lines are appended at its end: that is where the failure is said.
    const std::string screen = f.console();
    ASSERT_TRUE(screen.starts_with("one\ntwo\nCannot write to the log file: ")) << screen;
    EXPECT_TRUE(screen.ends_with(" - logging is off for this file.\n")) << screen;
    // One line feed each for "one", "two" and the failure; "three" was for the log alone. A
    // failure said twice would make the count 4.
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 3) << screen;
    EXPECT_EQ(p.log.logging_on, 0);
    EXPECT_EQ(p.log.log_file.fd, -1);
}

TEST(LogChannel, WriteFailureWhileAnImageIsShownWaitsForThePrompt) {
    ProgramFixture f;
    Program& p = f.program();
    p.log.logging_on = 1;
    p.log.images_shown = 1;
    p.log.log_file.fd = unwritable_descriptor(f.dir());
    gif::log_line(p.log, p.machine, "x");
    gif::finish_log(p.log, p.machine);
    EXPECT_EQ(f.console(), "") << "graphics are on the screen";
    // The failure is kept in log_failure, apart from deferred_message, which fatal_format_error
    // fills while an image is shown.
    EXPECT_TRUE(p.log.log_failure.starts_with("Cannot write to the log file: ")) << p.log.log_failure;
    EXPECT_TRUE(p.log.deferred_message.empty()) << "a later format error keeps its own place";
}

}  // namespace
