// The bash completion shipped in the package: options and adapter names in the program's
// own words (read from its --help), GIF file names in any case, completed by bash-completion
// as a user's Tab would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/adapter.h"
#include "support/temp_dir.h"

namespace {

// Tests the completion function by running it in a real bash. For each command line, complete()
// writes a script that loads bash-completion and the packaged file, sets the variables bash would
// set on a Tab, calls _palimar and prints its answers, which come back as a sorted list. The test
// prepares a folder of files, takes the adapter names from the program's own profiles and compares
// whole lists, so a word too many fails as well as one missing.
constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

// The words bash-completion offers for `line` (the cursor at its end) in the folder
// dir/files, sorted.
std::vector<std::string> complete(const support::TempDir& dir, const std::string& line) {
    // Its folder goes first on PATH in the script, so the name palimar finds this build before an
    // installed one.
    const std::string binary = PALIMAR_BINARY;
    const std::string script = dir.path + "/complete.sh";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // bash reads it. read drops a trailing blank, so an empty word is added: "palimar --adapter "
    // gives three words and COMP_CWORD 2. The line stands in single quotes and so must not contain
    // one.
    std::ofstream(script) << "source " << kBashCompletion << "\n"
                          << "source '" PALIMAR_SOURCE_DIR "/packaging/palimar.bash-completion'\n"
                          << "PATH='" << binary.substr(0, binary.rfind('/')) << "':$PATH\n"
                          << "cd '" << dir.path << "/files'\n"
                          << "COMP_LINE='" << line << "'\n"
                          << "COMP_POINT=${#COMP_LINE}\n"
                          << "read -ra COMP_WORDS <<<\"$COMP_LINE\"\n"
                          << "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
                          << "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                          << "_palimar palimar \"${COMP_WORDS[COMP_CWORD]}\" "
                             "\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                          << "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // Error messages join the output, where they show up as unexpected words and fail the
    // comparison.
    std::FILE* p = popen(("bash '" + script + "' 2>&1").c_str(), "r");
    std::string out;
    if (p != nullptr) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    std::vector<std::string> words;
    std::istringstream lines(out);
    // With no completions printf still prints one empty line; dropping empty lines makes that an
    // empty list.
    for (std::string word; std::getline(lines, word);)
        if (!word.empty()) words.push_back(word);
    // Byte order puts capitals first, so B.GIF comes before a.gif in the expected lists.
    std::sort(words.begin(), words.end());
    return words;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

TEST(BashCompletion, OptionsAndAdapterNamesFromTheProgramAndGifFileNames) {
    if (!std::ifstream(kBashCompletion)) GTEST_SKIP() << "bash-completion is not installed";
    support::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // GIF names in any case, and folders, are offered for file names; other files are not.
    ASSERT_EQ(std::system(("mkdir -p '" + dir.path + "/files/sub' && cd '" + dir.path +
                           "/files' && touch a.gif B.GIF c.Gif notes.txt")
                              .c_str()),
              0);

    std::vector<std::string> adapters;
    for (const auto& profile : platform::Adapter::profiles()) adapters.push_back(profile.first);
    // Same order as complete() returns; the names picked out below keep it.
    std::sort(adapters.begin(), adapters.end());
    std::vector<std::string> g_adapters;
    for (const std::string& a : adapters)
        if (a.rfind("g", 0) == 0) g_adapters.push_back(a);

    struct Case {
        std::string line;
        std::vector<std::string> want;
    };
    // Each want list has to be sorted and complete. "--report=" asks for a format, while "--report
    // " is already finished and file names follow; after -o and --frames only the folder is
    // offered.
    const Case cases[] = {
        {"palimar --adapter ", adapters},
        {"palimar --headless --adapter g", g_adapters},
        {"palimar --he", {"--headless", "--help"}},
        {"palimar --headless --tr", {"--trace"}},
        {"palimar --display ", {"auto", "terminal", "window"}},
        {"palimar --clock ", {}},
        {"palimar ", {"B.GIF", "a.gif", "c.Gif", "sub"}},
        {"palimar --headless a.gif ", {"B.GIF", "a.gif", "c.Gif", "sub"}},
        {"palimar s", {"sub"}},
        {"palimar --rep", {"--report"}},
        {"palimar --report=", {"html", "json", "text"}},
        {"palimar --report=html -o ", {"sub"}},
        {"palimar --report ", {"B.GIF", "a.gif", "c.Gif", "sub"}},
        {"palimar --stats=", {"json", "text"}},
        {"palimar --check=", {"json", "text"}},
        {"palimar --check --fail-on=", {"error", "note", "warning"}},
        {"palimar --check --fail-on ", {"error", "note", "warning"}},
        {"palimar --ru", {"--rules"}},
        {"palimar --timeline=", {"json", "text"}},
        {"palimar --frames ", {"sub"}},
        {"palimar --frames out --policy ", {"browser", "palimar"}},
        {"palimar --ti", {"--timeline"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> have = complete(dir, c.line);
        EXPECT_EQ(have, c.want) << "\"" << c.line << "\": have \"" << joined(have) << "\", want \""
                                << joined(c.want) << "\"";
    }
}

}  // namespace
