// File names on the command line: each is typed at a "Filename: " prompt in turn, exactly
// as if the user had typed it (report, log, menu, display), and then the prompt waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/console_text.h"
#include "support/file_bytes.h"
#include "support/run_palimar.h"

namespace {

using support::PalimarRun;
using support::run_palimar;

std::string sample(const char* name) {
    return support::file_bytes(std::string(PALIMAR_SOURCE_DIR) + "/samples/" + name);
}

// `text` with the run's directory written as "{dir}", so that two runs compare.
std::string without_dir(std::string text, const std::string& dir) {
    for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at))
        text.replace(at, dir.size(), "{dir}");
    return text;
}

PalimarRun session(const std::vector<std::string>& names, const std::string& input) {
    PalimarRun run;
    run.args = {"--adapter", "classic"};
    run.args.insert(run.args.end(), names.begin(), names.end());
    run.files = {{"transparent.gif", sample("transparent.gif")},
                 {"Interlaced.GIF", sample("interlaced.gif")},
                 {"a,b.gif", "NOTGIF"},
                 {"-dash.gif", "NOTGIF"}};
    run.input = input;
    return run;
}

TEST(CommandLineNames, AreTypedAtThePromptsInTurnThenThePromptWaits) {
    ASSERT_FALSE(sample("transparent.gif").empty()) << "samples/ is missing";
    // After the consent and the two "Press any key": per file viewed, the menu's answer
    // and Return at the command wait.
    const std::string start = "y  ";
    const std::string viewing = "0\n\r";
    struct Case {
        const char* what;
        std::vector<std::string> args;  // the names on the command line
        std::string typed;              // the same names typed at the prompts, with the files' keys
        std::string keys;               // the files' keys alone
    };
    const Case cases[] = {
        {"two pictures, a missing name and a name with a comma",
         {"transparent.gif", "nothere", "a,b.gif", "interlaced"},
         "transparent.gif\n" + viewing + "nothere\n\"a,b.gif\"\ninterlaced\n" + viewing,
         viewing + viewing},
        {"a name that looks like an option, after --", {"--", "-dash.gif"}, "-dash.gif\n", ""},
    };
    for (const Case& c : cases) {
        const auto typed = run_palimar(session({}, start + c.typed + "cat\n\n"));
        const auto named = run_palimar(session(c.args, start + c.keys + "cat\n\n"));
        EXPECT_EQ(named.status, 0) << c.what << "; stderr: " << named.err;
        EXPECT_EQ(without_dir(named.out, named.dir), without_dir(typed.out, typed.dir)) << c.what;
        EXPECT_TRUE(named.log_exists) << c.what;
        EXPECT_EQ(without_dir(named.log, named.dir), without_dir(typed.log, typed.dir)) << c.what;
        // The prompt after the last name took the scripted input's line.
        EXPECT_NE(named.out.find(e2e::prompt("cat") + "File not found!\n" + e2e::prompt("") +
                                 e2e::kEndOfProgram),
                  std::string::npos)
            << c.what << ": " << named.out;
    }
    // In order: the first picture's report comes before the second's.
    const auto named = run_palimar(session({"transparent.gif", "interlaced"}, start + viewing + viewing + "\n"));
    const size_t first = named.out.find("GIF file name: transparent.gif");
    const size_t second = named.out.find("GIF file name: Interlaced.GIF");
    ASSERT_NE(first, std::string::npos) << named.out;
    ASSERT_NE(second, std::string::npos) << named.out;
    EXPECT_LT(first, second);
}

TEST(CommandLineNames, EndOfInputDropsTheNamesNotYetTyped) {
    // The input ends at the first file's menu: that file is finished, the second never viewed.
    const auto r = run_palimar(session({"transparent.gif", "interlaced"}, "y  "));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("GIF file name: transparent.gif"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("interlaced"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(e2e::kEndOfProgram)) << r.out;
}

}  // namespace
