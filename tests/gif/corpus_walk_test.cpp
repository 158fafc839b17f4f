// Every GIF of the pygif suite walked to its end, by the block loop alone and by the real
// program, with the loop count and the comment the log reports checked against the suite's
// .conf file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/report_walk.h"
#include "support/run_palimar.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSuite = fs::path(PALIMAR_CORPUS_DIR) / "pygif";

using support::file_bytes;

// The [config] section of a .conf file: key -> value as written; "delays" is the sum of
// the frames' delays in hundredths of a second.
std::map<std::string, std::string> read_config(const fs::path& path) {
    std::map<std::string, std::string> out;
    std::istringstream in(file_bytes(path));
    std::string line, section;
    long delays = 0;
    while (std::getline(in, line)) {
        if (line.starts_with("[")) section = line;
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        if (section == "[config]") out[line.substr(0, eq)] = line.substr(eq + 3);
        if (line.starts_with("delay = ")) delays += std::stol(line.substr(eq + 3));
    }
    out["delays"] = std::to_string(delays);
    return out;
}

// A quoted value as the suite writes it ('...' or "...", with \xNN, \\, \', \n, \r, \t):
// the bytes it stands for.
std::string unquote(const std::string& v) {
    if (v.size() < 2) return v;
    std::string out;
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        if (v[i] != '\\' || i + 2 >= v.size()) {
            out += v[i];
            continue;
        }
        const char e = v[++i];
        if (e == 'x' && i + 2 < v.size()) {
            out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (e == 'n') {
            out += '\n';
        } else if (e == 'r') {
            out += '\r';
        } else if (e == 't') {
            out += '\t';
        } else {
            out += e;
        }
    }
    return out;
}

std::vector<std::string> log_lines(const std::string& log) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        const size_t end = log.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(log.substr(at));
            break;
        }
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// What one file's log record says about the loop count and the comments.
struct Logged {
    std::optional<long> last_loop_count;
    std::string comment;  // the data blocks of every comment extension, joined
    bool closed = false;  // ends with the empty line and the separator
};

Logged what_is_logged(const std::string& log) {
    Logged out;
    const auto lines = log_lines(log);
    bool in_comment = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.starts_with("  loop count: ")) out.last_loop_count = std::stol(l.substr(14));
        if (l == "Comment Extension:") {
            in_comment = true;
        } else if (in_comment && l == "  data block: " && i + 1 < lines.size()) {
            out.comment += lines[++i];  // the suite's comments hold no CR LF
        } else {
            in_comment = false;
        }
    }
    const std::string closing = support::record_closing();
    out.closed = log.size() >= closing.size() && log.compare(log.size() - closing.size(), closing.size(), closing) == 0;
    return out;
}

struct Expected {
    std::string name;
    std::string loop_count;  // "infinite", or a number
    std::string comment;
    long delays = 0;         // hundredths of a second over all frames
};

// Where the viewer's report differs from the suite's expectation by design.
const std::map<std::string, std::string> kByDesign = {
    // No loop extension at all: the suite animates multi-image files anyway; the viewer
    // walks the file once and logs no loop count.
    {"gif87a-animation.gif", "0"},
    // The loop sub-block comes in an ANIMEXTS1.0 extension: only NETSCAPE2.0 sets up the
    // animation loop, any other application extension is logged as data blocks.
    {"loop-animexts.gif", "0"},
};

std::vector<Expected> suite() {
    std::vector<Expected> out;
    for (const auto& entry : fs::directory_iterator(kSuite)) {
        if (entry.path().extension() != ".conf") continue;
        auto config = read_config(entry.path());
        const fs::path gif = kSuite / config["input"];
        if (config["input"].empty() || !fs::exists(gif)) continue;
        Expected e{config["input"], config["loop-count"], unquote(config["comment"]),
                   std::stol(config["delays"])};
        if (kByDesign.contains(e.name)) e.loop_count = kByDesign.at(e.name);
        out.push_back(e);
    }
    std::sort(out.begin(), out.end(), [](const Expected& a, const Expected& b) { return a.name < b.name; });
    return out;
}

void check_logged(const Expected& e, const Logged& got) {
    if (e.loop_count == "0") {
        EXPECT_FALSE(got.last_loop_count.has_value())
            << "have loop count " << got.last_loop_count.value_or(-1) << " logged, want none";
    } else {
        const long want = e.loop_count == "infinite" ? 0 : std::stol(e.loop_count);
        ASSERT_TRUE(got.last_loop_count.has_value()) << "no loop count logged, want " << want;
        EXPECT_EQ(*got.last_loop_count, want)
            << "have loop count " << *got.last_loop_count << ", want " << want;
    }
    EXPECT_EQ(got.comment, e.comment);
    EXPECT_TRUE(got.closed) << "the record is closed";
}

TEST(CorpusWalk, BlockLoopWalksEveryFileToItsEnd) {
    if (!fs::is_directory(kSuite)) GTEST_SKIP() << "the pygif suite is not at " << kSuite;
    const auto files = suite();
    ASSERT_FALSE(files.empty());
    for (const Expected& e : files) {
        SCOPED_TRACE(e.name);
        const std::string bytes = file_bytes(kSuite / e.name);
        // Endless animations are stopped after a few rounds, as a key would stop them.
        support::ReportWalk w(support::Bytes(bytes.begin(), bytes.end()),
                              {.max_steps = 10000000, .max_restarts = 3});
        const Step end = w.run();
        EXPECT_TRUE(end == Step::AwaitCommand || end == Step::CloseFile || w.ran_away())
            << "have step " << to_string(end);
        if (w.ran_away()) {
            EXPECT_TRUE(e.loop_count == "infinite" || std::stol(e.loop_count) > 3)
                << "only a long or endless animation runs on";
        }
        check_logged(e, what_is_logged(w.log()));
    }
}

TEST(CorpusWalk, ProgramShowsEveryFileAndEndsIt) {
    if (!fs::is_directory(kSuite)) GTEST_SKIP() << "the pygif suite is not at " << kSuite;
    for (const Expected& e : suite()) {
        SCOPED_TRACE(e.name);
        support::PalimarRun run;
        run.files = {{e.name, file_bytes(kSuite / e.name)}};
        // Consent, two keys for the start-up screens, the name, the proposed mode; Return
        // after the mode's settle and the frames' delays, when the first walk is over, stops
        // an endless animation (or ends a finished display).
        const double stop_at = 3.25 + static_cast<double>(e.delays) / 100;
        run.input = "y  " + e.name + "\n\n\x01" "at +" + std::to_string(stop_at) + "\n\r";
        const auto r = support::run_palimar(run);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0) << "stderr: " << r.err;
        EXPECT_TRUE(r.out.ends_with("\nEOJ\n")) << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
        ASSERT_TRUE(r.log_exists);
        check_logged(e, what_is_logged(r.log));
    }
}

}  // namespace
