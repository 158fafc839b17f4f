// palimar --check over the shared pygif suite and the samples: a file a decoder should
// show gives no finding above a note, except the files that were made to show one fault
// a browser tolerates (each gives exactly the rules named for it); a file a decoder should
// reject gives an error at the offset of its fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_palimar.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kSuite = std::string(PALIMAR_CORPUS_DIR) + "/pygif";

// Files a browser shows although they break a rule above a note: the rules they give.
const std::map<std::string, std::set<std::string>> kTolerated = {
    {"animation-multi-image-explicit-zero-delay", {"short-delay"}},
    {"animation-zero-delays", {"short-delay"}},
    {"extra-data", {"data-after-end-code"}},
    {"extra-pixels", {"too-many-pixels"}},
    {"image-outside-bg", {"frame-outside-screen"}},
    {"image-overlap-bg", {"frame-outside-screen"}},
    // A 0-pixel image whose descriptor announces a local table (or data) the file does
    // not hold: the suite's decoder skips an empty image whole, the grammar has it cut.
    {"image-zero-height", {"empty-frame", "truncated"}},
    {"image-zero-size", {"empty-frame", "truncated"}},
    {"image-zero-width", {"empty-frame", "min-code-size"}},
    {"invalid-background", {"background-outside-table"}},
    {"invalid-transparent", {"transparent-index-outside-table"}},
    {"max-codes", {"min-code-size"}},  // 11: the suite's decoder takes it, wuffs does not
    {"no-clear-and-eoi", {"missing-end-code"}},
    {"no-data", {"no-image"}},
    {"no-eoi", {"missing-end-code"}},
};

// Files a decoder should reject: the error each gives and the offset of its fault.
struct Rejected {
    const char* rule;
    uint64_t offset;
};
const std::map<std::string, Rejected> kRejected = {
    {"invalid-code", {"invalid-code", 0x1f}},
    {"invalid-colors", {"index-outside-table", 0x1f}},
    {"max-size", {"huge-screen", 6}},
    {"overflow-codes", {"min-code-size", 0x1d}},
    {"overflow-codes-max", {"min-code-size", 0x1d}},
    {"zero-height", {"empty-screen", 6}},
    {"zero-size", {"empty-screen", 6}},
    {"zero-width", {"empty-screen", 6}},
};
// Rejected by the suite for what it does not draw, not for a fault of the file: its plain
// text extension is a note.
const std::set<std::string> kRejectedWithoutFault = {"plain-text"};

bool has_no_frames(const fs::path& conf) {
    std::ifstream in(conf);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("frames", 0) == 0) return line.find_first_not_of(" =", 6) == std::string::npos;
    }
    return false;
}

// The --check=json objects of `paths`, one run, by file name.
std::map<std::string, json> check_all(const std::vector<std::string>& paths) {
    support::PalimarRun run;
    run.headless = false;
    run.args = {"--check=json"};
    run.args.insert(run.args.end(), paths.begin(), paths.end());
    const support::PalimarResult r = support::run_palimar(run);
    EXPECT_EQ(r.err, "");
    std::map<std::string, json> by_file;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        const json j = json::parse(line, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << line;
        if (!j.is_discarded()) by_file[fs::path(j["file"].get<std::string>()).stem().string()] = j;
    }
    EXPECT_EQ(by_file.size(), paths.size());
    return by_file;
}

std::set<std::string> rules_above_note(const json& j) {
    std::set<std::string> rules;
    for (const json& f : j["findings"]) {
        if (f["severity"] != "note") rules.insert(f["rule"].get<std::string>());
    }
    return rules;
}

TEST(CheckCorpus, ValidFilesGiveNotesOnlyAndRejectedOnesAnErrorAtTheirFault) {
    if (!fs::is_directory(kSuite)) GTEST_SKIP() << "no pygif suite at " << kSuite;
    std::vector<std::string> paths;
    for (const auto& e : fs::directory_iterator(kSuite)) {
        if (e.path().extension() == ".gif") paths.push_back(e.path().string());
    }
    std::sort(paths.begin(), paths.end());
    const std::map<std::string, json> checked = check_all(paths);
    size_t rejected = 0;
    for (const auto& [name, j] : checked) {
        const fs::path conf = fs::path(kSuite) / (name + ".conf");
        if (!has_no_frames(conf)) {
            const auto t = kTolerated.find(name);
            EXPECT_EQ(rules_above_note(j), t == kTolerated.end() ? std::set<std::string>{} : t->second) << name;
            continue;
        }
        ++rejected;
        if (kRejectedWithoutFault.count(name)) {
            EXPECT_EQ(rules_above_note(j), std::set<std::string>{}) << name;
            continue;
        }
        const auto want = kRejected.find(name);
        if (want == kRejected.end()) {
            ADD_FAILURE() << name << ": a rejected file with no expected error";
            continue;
        }
        bool found = false;
        for (const json& f : j["findings"]) {
            found = found || (f["severity"] == "error" && f["rule"] == want->second.rule &&
                              f["offset"] == want->second.offset);
        }
        EXPECT_TRUE(found) << name << ": want error " << want->second.rule << " at " << want->second.offset
                           << ", have " << j["findings"].dump();
    }
    EXPECT_GT(rejected, 0u);
}

TEST(CheckCorpus, SamplesGiveNothingAboveANote) {
    std::vector<std::string> paths;
    for (const auto& e : fs::directory_iterator(std::string(PALIMAR_SOURCE_DIR) + "/samples")) {
        if (e.path().extension() == ".gif") paths.push_back(e.path().string());
    }
    ASSERT_FALSE(paths.empty());
    for (const auto& [name, j] : check_all(paths)) EXPECT_EQ(rules_above_note(j), std::set<std::string>{}) << name;
}

}  // namespace
