// Every file of the pygif suite that a decoder should reject (no frames in its .conf),
// viewed by the real binary with logging on: its report ends with its message (or, where
// this viewer shows the file anyway, with the display), the program is back at the
// "Filename:" prompt and takes the next name, and the log record is closed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/run_palimar.h"

namespace {

namespace fs = std::filesystem;

const std::string kSuite = std::string(PALIMAR_CORPUS_DIR) + "/pygif";
const std::string kSeparator =
    " - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";

enum class Ending {
    Refused,  // the message, and the prompt at once
    NoImage,  // the trailer with no image: the command wait on the text screen, Return
    Shown,    // the mode menu, the display, Return
};

struct Expected {
    const char* last_line;  // the last text before the prompt comes back (before the
                            // cleared screen of a display's end)
    Ending ending;
};

const std::map<std::string, Expected> kRejected = {
    {"overflow-codes", {"  Invalid LZW minimum code size: 12", Ending::Refused}},
    {"overflow-codes-max", {"  Invalid LZW minimum code size: 255", Ending::Refused}},
    // No image at all: the report of the screen is all there is.
    {"zero-width", {"  Pixel aspect ratio: not specified", Ending::NoImage}},
    {"zero-height", {"  Pixel aspect ratio: not specified", Ending::NoImage}},
    {"zero-size", {"  Pixel aspect ratio: not specified", Ending::NoImage}},
    {"max-size", {"  Pixel aspect ratio: not specified", Ending::NoImage}},
    // Shown: a bad first code, indices beyond the table, a plain text extension bypassed.
    {"invalid-code", {"Enter your choice (0-5) [default = 2]: ", Ending::Shown}},
    {"invalid-colors", {"Enter your choice (0-5) [default = 2]: ", Ending::Shown}},
    {"plain-text", {"Enter your choice (0-5) [default = 2]: ", Ending::Shown}},
};

std::string keys_for(Ending ending) {
    switch (ending) {
    case Ending::Refused: return "";
    case Ending::NoImage: return "\r";
    case Ending::Shown: return "\n" "\x01" "at +20\n\r";
    }
    return "";
}

bool has_no_frames(const fs::path& conf) {
    std::ifstream in(conf);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("frames", 0) != 0) continue;
        const size_t eq = line.find('=');
        return eq != std::string::npos &&
               line.find_first_not_of(" \t\r", eq + 1) == std::string::npos;
    }
    return false;
}

// The last non-empty line of `text` before `end`.
std::string last_line_before(const std::string& text, size_t end) {
    size_t stop = end;
    while (stop > 0 && text[stop - 1] == '\n') --stop;
    const size_t start = text.rfind('\n', stop == 0 ? 0 : stop - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       stop - (start == std::string::npos ? 0 : start + 1));
}

TEST(RejectedCorpus, EachGivesItsMessageAndReturnsToThePrompt) {
    if (!fs::is_directory(kSuite)) GTEST_SKIP() << "no pygif suite at " << kSuite;
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(kSuite)) {
        if (entry.path().extension() != ".conf" || !has_no_frames(entry.path())) continue;
        const std::string name = entry.path().stem().string();
        ++seen;
        const auto it = kRejected.find(name);
        ASSERT_NE(it, kRejected.end()) << name << ": a file to reject that is not listed";
        const Expected& want = it->second;
        std::ifstream gif(kSuite + "/" + name + ".gif", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(gif)), {});

        support::PalimarRun run;
        run.files = {{"t.gif", bytes}};
        run.input = "y  t.gif\n" + keys_for(want.ending) + "nothere\n";
        run.timeout_seconds = 30;
        const support::PalimarResult r = support::run_palimar(run);
        ASSERT_FALSE(r.timed_out) << name << ": hung\n" << r.out;
        EXPECT_EQ(r.status, 0) << name << "\n" << r.err;

        const size_t prompt = r.out.find("Filename: nothere\n");
        ASSERT_NE(prompt, std::string::npos) << name << ": not back at the prompt\n" << r.out;
        size_t end = prompt;
        if (want.ending == Ending::Shown) {
            // The return to text mode after the display cleared the screen (a form feed).
            EXPECT_EQ(last_line_before(r.out, prompt), "\f") << name << "\n" << r.out;
            end = r.out.rfind('\f', prompt);
        }
        EXPECT_EQ(last_line_before(r.out, end), want.last_line)
            << name << ": have the last line above, want \"" << want.last_line << "\"\n" << r.out;
        EXPECT_TRUE(r.out.ends_with("\nEOJ\n")) << name << "\n" << r.out;
        EXPECT_TRUE(r.log.ends_with("\r\n\r\n" + kSeparator + "\r\n"))
            << name << ": the log record is not closed\n" << r.log;

        const bool menu = r.out.find("Select from the following video modes:") != std::string::npos;
        const bool shown = want.ending == Ending::Shown;
        EXPECT_EQ(menu, shown) << name << ": have the mode menu " << menu << ", want " << shown;
    }
    EXPECT_EQ(seen, static_cast<int>(kRejected.size())) << "files without frames in the suite";
}

}  // namespace
