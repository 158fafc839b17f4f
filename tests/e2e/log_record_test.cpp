// The log file of the real binary: one record per viewed file, appended, CR LF line ends,
// and untouched by a run that views nothing.
#include <gtest/gtest.h>

#include <string>

#include "e2e/console_text.h"
#include "support/run_palimar.h"

namespace {

using support::PalimarRun;
using support::run_palimar;

// Last line of each record; bad_signature_record() puts the CR LF after it.
const std::string kSeparator =
    " - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";

// The bytes expected in the log for one file whose content is "NOTGIF". The record starts with an
// empty line and ends with the separator line, so records of several files can be joined with +
// and compared as a whole.
std::string bad_signature_record(const std::string& name) {
    return "\r\nGIF file name: " + name + "\r\n\r\nHeader:\r\n  Signature: NOTGIF\r\n\r\n"
           "  THIS DOES NOT APPEAR TO BE A VALID GIF FILE SIGNATURE!\r\n\r\n" + kSeparator + "\r\n";
}

// A run that agrees to logging: "y" answers the consent question, the two spaces are the keys for
// the two "Press any key" stops, and the last "\n" is the empty answer that ends the program. Each
// name in `lines` therefore needs its own "\n": "bad\n" becomes "y  bad\n\n".
PalimarRun logging_run(const std::string& lines) {
    PalimarRun run;
    run.args = {"--adapter", "vga"};
    run.files = {{"bad.gif", "NOTGIF"}, {"worse.gif", "NOTGIF"}};
    run.input = "y  " + lines + "\n";
    return run;
}

TEST(LogRecord, InvalidSignatureGivesACompleteRecord) {
    const auto r = run_palimar(logging_run("bad\n"));
    ASSERT_TRUE(r.log_exists) << r.out;
    EXPECT_EQ(r.log, bad_signature_record("bad.gif"));
    EXPECT_EQ(r.status, 0);
}

TEST(LogRecord, TwoFilesGiveTwoConsecutiveRecords) {
    // The miss between the two names must leave nothing in the log, not even an empty line.
    const auto r = run_palimar(logging_run("bad\nnothere\nworse.gif\n"));
    EXPECT_EQ(r.log, bad_signature_record("bad.gif") + bad_signature_record("worse.gif"));
}

TEST(LogRecord, RecordsAreAppendedToAnExistingLog) {
    PalimarRun run = logging_run("bad\n");
    run.files.push_back({"$gifinfo.log", "earlier\r\n"});
    const auto r = run_palimar(run);
    EXPECT_EQ(r.log, "earlier\r\n" + bad_signature_record("bad.gif"));
}

TEST(LogRecord, NothingViewedLeavesTheLogUntouched) {
    struct Case {
        const char* what;
        std::string lines;
        bool existing;
    };
    const Case cases[] = {
        {"no answer but the empty one", "", false},
        {"only misses and help", "nothere\n?\n", false},
        {"an existing log", "nothere\n", true},
    };
    for (const Case& c : cases) {
        PalimarRun run = logging_run(c.lines);
        if (c.existing) run.files.push_back({"$gifinfo.log", "earlier\r\n"});
        const auto r = run_palimar(run);
        // Consent alone creates no file: without an earlier log there is still none after the run.
        EXPECT_EQ(r.log_exists, c.existing) << c.what;
        EXPECT_EQ(r.log, c.existing ? "earlier\r\n" : "") << c.what;
    }
}

TEST(LogRecord, RefusedLoggingWritesNoLog) {
    PalimarRun run = logging_run("bad\n");
    // Replaces the whole input, since logging_run() has already put the "y" in it.
    run.input = "n  bad\n\n";
    const auto r = run_palimar(run);
    EXPECT_FALSE(r.log_exists);
    EXPECT_NE(r.out.find(e2e::bad_signature_report("bad.gif")), std::string::npos) << r.out;
}

}  // namespace

namespace {

TEST(LogRecord, LogThatCannotBeWrittenIsSaidOncePerFileAndTheViewerGoesOn) {
    PalimarRun run = logging_run("bad\nworse.gif\n");
    // Room for the first three lines of the record: "", the name line, "".
    run.file_size_limit = 28;
    const auto r = run_palimar(run);
    const std::string failure = "Cannot write to the log file: File too large - logging is off for this file.\n";
    // The record is appended at its end, so the failure follows the report, before the
    // empty line of the return to the prompt.
    auto failing = [&](const std::string& name) {
        const std::string report = e2e::bad_signature_report(name);
        // Takes off the report's final "\n", puts the failure line there and gives the "\n" back
        // after it.
        return report.substr(0, report.size() - 1) + failure + "\n";
    };
    const std::string want = e2e::prompt("bad") + failing("bad.gif") + e2e::prompt("worse.gif") +
                             failing("worse.gif") + e2e::prompt("") + e2e::kEndOfProgram;
    // Without this check a shorter output would make the subtraction below wrap around and
    // substr() throw.
    ASSERT_GE(r.out.size(), want.size());
    EXPECT_EQ(r.out.substr(r.out.size() - want.size()), want) << r.out;
    // 2 bytes for the empty line, 24 for the name line and 2 for the next empty line make the 28
    // of the limit. The second file then finds no room at all, so it adds nothing but has its own
    // failure message.
    EXPECT_EQ(r.log, "\r\nGIF file name: bad.gif\r\n\r\n") << "the whole lines that fitted stay";
    EXPECT_EQ(r.status, 0);
}

}  // namespace

namespace {

TEST(LogRecord, DirectoryEndingInABackslashIsNamedByThePathOpened) {
    PalimarRun run = logging_run("bad\n");
    run.temp = "{dir}\\Logs\\";  // one separator before the name, each a "/"; the case differs
    run.dirs = {"logs"};
    run.log_name = "logs/$gifinfo.log";
    const auto r = run_palimar(run);
    // The question must show the directory as it is on disk, "logs", with a single "/" before the
    // file name.
    EXPECT_NE(r.out.find("create/append to the file '" + r.dir + "/logs/$gifinfo.log'\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.log, bad_signature_record("bad.gif"));
}

}  // namespace
