// The real binary's start-up on every adapter profile: the probe's lines and the start-up
// mode, byte for byte, between the first "Press any key" and the second.
#include <gtest/gtest.h>

#include <string>

#include "support/run_palimar.h"
#include "video/probe_texts.h"

namespace {

TEST(ProbeEndToEnd, StartupTextOfEveryProfile) {
    const std::string kPressAnyKey = "Press any key to continue\n";
    for (const probe_texts::Case& c : probe_texts::cases()) {
        SCOPED_TRACE(c.profile);
        support::PalimarRun run;
        run.args = {"--adapter", c.profile};
        run.input = "n  \n";  // no log, two keys, then an empty file name
        const support::PalimarResult result = support::run_palimar(run);
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 0);
        const size_t first = result.out.find(kPressAnyKey);
        ASSERT_NE(first, std::string::npos) << "have output:\n" << result.out;
        const size_t start = first + kPressAnyKey.size();
        const size_t second = result.out.find(kPressAnyKey, start);
        ASSERT_NE(second, std::string::npos) << "have output:\n" << result.out;
        const std::string have = result.out.substr(start, second - start);
        const std::string want = "\n\n" + c.want_text + "\nCurrent video mode is 3h\n\n";
        EXPECT_EQ(have, want);
    }
}

TEST(ProbeEndToEnd, UnknownAdapterIsRefused) {
    support::PalimarRun run;
    run.args = {"--adapter", "nosuch"};
    run.input = "\n";
    const support::PalimarResult result = support::run_palimar(run);
    ASSERT_FALSE(result.timed_out);
    EXPECT_NE(result.status, 0) << "have output:\n" << result.out;
}

}  // namespace
