// Start-up of the real binary: where the log goes, the consent question, the probe report
// and the help screen, and the end of the program at an empty or missing answer.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "e2e/console_text.h"
#include "support/run_palimar.h"

namespace {

using namespace e2e;
using support::PalimarRun;
using support::run_palimar;

TEST(Startup, LogDirectoryFromTempThenTmp) {
    struct Case {
        const char* what;
        std::optional<std::string> temp, tmp;
        std::string input;
        std::string log_directory;  // "" when neither gives one
        std::string echo;
        bool on;
    };
    const Case cases[] = {
        {"TEMP set", "{dir}", "{dir}/other", "y  \n", "{dir}", "y", true},
        // The backslash at the end is the log's one separator, shown as "/".
        {"TMP only", std::nullopt, "{dir}/t\\", "N  \n", "{dir}/t", "N", false},
        {"TEMP empty, TMP set", "", "{dir}", "n  \n", "{dir}", "n", false},
        {"neither", std::nullopt, std::nullopt, "  \n", "", "", false},
        {"both empty", "", "", "  \n", "", "", false},
    };
    for (const Case& c : cases) {
        PalimarRun run;
        run.args = {"--adapter", "vga"};
        run.temp = c.temp;
        run.tmp = c.tmp;
        run.input = c.input;
        const auto r = run_palimar(run);
        const std::string logging = c.log_directory.empty()
            ? kNoLogDirectory
            : consent_question(support::with_dir(c.log_directory, r.dir)) + consent_answer(c.echo, c.on);
        EXPECT_EQ(r.out, kBanner + logging + kProbeAndHelp + prompt("") + kEndOfProgram) << c.what;
        EXPECT_EQ(r.status, 0) << c.what << "; stderr: " << r.err;
        EXPECT_FALSE(r.log_exists) << c.what << ": no file was viewed";
    }
}

TEST(Startup, ConsentIgnoresEveryOtherKeyAndOverwritesItsEcho) {
    PalimarRun run;
    run.args = {"--adapter", "vga"};
    // Escape (ESC followed by a byte that starts no sequence), Return, "x", then "y".
    run.input = "\x1b\rxy  \n";
    const auto r = run_palimar(run);
    EXPECT_EQ(r.out, kBanner + consent_question(r.dir) + consent_answer("?\b?\bx\by", true) + kProbeAndHelp +
                         prompt("") + kEndOfProgram);
    EXPECT_EQ(r.status, 0);
}

TEST(Startup, EndOfInputEndsLikeAnEmptyAnswer) {
    struct Case {
        const char* what;
        std::string input;
        std::string want_tail;  // after the banner and the consent question
    };
    const Case cases[] = {
        {"during the consent question", "", "\n" + kEndOfProgram},
        {"after one wrong key", "q", "q\b\n" + kEndOfProgram},
        // Each "Press any key" returns at once, the prompt takes the missing line as empty.
        {"at the first Press any key", "y", consent_answer("y", true) + kProbeAndHelp + prompt("") + kEndOfProgram},
        {"at the prompt", "y  ", consent_answer("y", true) + kProbeAndHelp + prompt("") + kEndOfProgram},
    };
    for (const Case& c : cases) {
        PalimarRun run;
        run.args = {"--adapter", "vga"};
        run.input = c.input;
        const auto r = run_palimar(run);
        EXPECT_EQ(r.out, kBanner + consent_question(r.dir) + c.want_tail) << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_FALSE(r.timed_out) << c.what;
    }
}

}  // namespace
