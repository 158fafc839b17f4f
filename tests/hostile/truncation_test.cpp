// Small valid files cut at every length from 0 to their full size, each viewed by the real
// binary with logging on: every run ends at the prompt with "EOJ" (a message or a completed
// display, never a crash or a hang; a run that hangs is killed and fails), and the log
// record of the file is always closed.
#include <gtest/gtest.h>

#include <string>

#include "hostile/hostile_files.h"
#include "support/run_palimar.h"

namespace {

const std::string kSeparator =
    " - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Consent, the two key waits of start-up, the file, the menu's default when it comes; then
// Return twice, late enough for any display to be over (the first may instead interrupt
// the endless animation, the second then ends the display or the program).
const char kInput[] =
    "y  t.gif\n\n"
    "\x01" "at +20\n\r"
    "\x01" "at +1\n\r";

TEST(Truncation, EveryCutEndsAtThePromptWithTheLogRecordClosed) {
    for (const hostile::NamedFile& f : hostile::small_valid_files()) {
        for (size_t length = 0; length <= f.bytes.size(); ++length) {
            support::PalimarRun run;
            run.files = {{"t.gif", f.bytes.substr(0, length)}};
            run.input = kInput;
            run.timeout_seconds = 30;
            const support::PalimarResult r = support::run_palimar(run);
            const std::string what = std::string(f.name) + " cut at " + std::to_string(length) +
                                     " of " + std::to_string(f.bytes.size());
            ASSERT_FALSE(r.timed_out) << what << ": hung\n" << r.out;
            ASSERT_EQ(r.status, 0) << what << ": have exit status " << r.status << ", want 0\n"
                                   << r.err;
            const size_t eoj = r.out.rfind("\nEOJ\n");
            EXPECT_TRUE(eoj != std::string::npos && eoj + 5 == r.out.size())
                << what << ": the program did not end at the prompt\n" << r.out;
            if (length == 0) {  // nothing to view: said at the prompt, and no record
                EXPECT_NE(r.out.find("\n't.gif' is empty (0 bytes)\n"), std::string::npos) << what << "\n" << r.out;
                EXPECT_FALSE(r.log_exists) << what;
                continue;
            }
            ASSERT_TRUE(r.log_exists) << what << ": no log\n" << r.out;
            EXPECT_EQ(count(r.log, "GIF file name: "), 1u) << what << "\n" << r.log;
            EXPECT_EQ(count(r.log, kSeparator), 1u) << what << "\n" << r.log;
            EXPECT_TRUE(r.log.ends_with("\r\n\r\n" + kSeparator + "\r\n"))
                << what << ": the log record is not closed\n" << r.log;
            EXPECT_TRUE(r.err.empty()) << what << ": have on standard error\n" << r.err;
        }
    }
}

}  // namespace
