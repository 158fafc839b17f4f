// Bounded resources whatever the file says: a 65535 x 65535 image with 100 MB of image
// data viewed in a flat amount of memory; hundreds of files viewed in one process with no
// file handle left open and no growth of memory; a zero-delay endless animation answers an
// interrupting key after at most one code.

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "hostile/hostile_files.h"
#include "platform/headless/headless.h"
#include "platform/signals.h"
#include "support/forwarding_machine.h"
#include "support/gif_builder.h"
#include "support/run_palimar.h"
#include "support/temp_dir.h"

// Under the address sanitizer freed memory is held back for a while (up to 256 MB) to
// catch late uses, which would look like growth here: this executable keeps 1 MB of it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=1"; }

namespace {

namespace fs = std::filesystem;

int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
        --n;  // the directory stream itself
    }
    return n;
}

// A /proc/self/status field in kB ("VmRSS", "VmHWM"); -1 when absent.
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

// Starts the peak memory afresh at the present size; false when the kernel cannot.
bool reset_peak() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// The scripted machine with a few things looked at on the way: the open descriptors at
// each typed line, the display memory when a key is handed to the program, and how much of
// it changed by the next beep. Every poll reaches the scripted machine (no quick polls).
class WatchedMachine final : public support::ForwardingMachine {
public:
    WatchedMachine(const std::string& script, const std::string& adapter)
        : script_(script) {
        in_ = fmemopen(script_.data(), script_.size(), "r");
        out_ = open_memstream(&out_buffer_, &out_size_);
        platform::MachineOptions options;
        options.adapter = adapter;
        inner_ = platform::make_scripted_machine(options, in_, out_);
        forward_to(*inner_);
    }
    ~WatchedMachine() override {
        inner_.reset();
        std::fclose(in_);
        std::fclose(out_);
        std::free(out_buffer_);
    }

    std::string console() {
        std::fflush(out_);
        return std::string(out_buffer_, out_size_);
    }
    std::vector<int> descriptors_at_lines;
    std::vector<long> rss_at_lines;  // kB
    bool key_during_graphics = false;   // a key was handed over in a graphics mode
    long changed_after_key = -1;        // display bytes changed from that key to the beep
    double first_beep_time = -1;        // the virtual time of the first beep

    bool read_line(std::string& line) override {
        descriptors_at_lines.push_back(open_descriptors());
        rss_at_lines.push_back(status_kb("VmRSS"));
        return ForwardingMachine::read_line(line);
    }
    bool poll_key(platform::Key& key) override {
        if (!ForwardingMachine::poll_key(key)) return false;
        platform::Adapter& a = *platform::scripted_adapter(*inner_);
        if (a.graphics() && !key_during_graphics) {
            key_during_graphics = true;
            watching_ = true;
            at_key_.assign(a.display_memory(), a.display_memory() + a.display_memory_size());
        }
        return true;
    }
    void beep() override {
        if (first_beep_time < 0) first_beep_time = inner_->time_of_day();
        if (watching_) {
            watching_ = false;
            platform::Adapter& a = *platform::scripted_adapter(*inner_);
            changed_after_key = 0;
            for (size_t i = 0; i < at_key_.size(); ++i)
                if (a.display_memory()[i] != at_key_[i]) ++changed_after_key;
        }
        ForwardingMachine::beep();
    }

private:
    std::string script_;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    char* out_buffer_ = nullptr;
    size_t out_size_ = 0;
    std::unique_ptr<platform::Machine> inner_;
    bool watching_ = false;
    std::vector<uint8_t> at_key_;
};

// Runs the whole program with logging on; TEMP (the log's directory) is `dir` meanwhile.
int run(WatchedMachine& m, const std::string& dir) {
    const char* old = std::getenv("TEMP");
    const std::string saved = old ? old : "";
    setenv("TEMP", dir.c_str(), 1);
    const int status = driver::run_program(m);
    if (old) setenv("TEMP", saved.c_str(), 1);
    else unsetenv("TEMP");
    return status;
}

TEST(Resources, HugeImageWithAHundredMegabytesOfDataInFlatMemory) {
    support::TempDir dir("palimar-hostile");
    ASSERT_FALSE(dir.path.empty());
    const std::string path = dir.path + "/huge.gif";
    {
        // Screen and image 65535 x 65535, a 256-entry local table, then 100 MB of data
        // sub-blocks: the codes clear, 0 over and over (one pixel each), so the image
        // never fills and all of the data is decoded.
        support::GifBuilder b;
        b.header().screen({.width = 65535, .height = 65535})
            .descriptor({.width = 65535, .height = 65535, .local_table = true,
                         .bits_per_pixel = 8})
            .color_table(support::gray_table(8)).byte(8);
        const support::Bytes unit = support::pack_codes(
            support::codes_with_widths(8, {256, 0, 256, 0, 256, 0, 256, 0}));
        ASSERT_EQ(unit.size(), 9u);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(b.bytes().data(), 1, b.bytes().size(), f);
        uint8_t block[256];
        block[0] = 255;
        size_t phase = 0;
        const size_t blocks = 100u * 1000 * 1000 / 255;
        for (size_t n = 0; n < blocks; ++n) {
            for (size_t i = 1; i <= 255; ++i, phase = (phase + 1) % unit.size()) block[i] = unit[phase];
            std::fwrite(block, 1, sizeof block, f);
        }
        const uint8_t end[] = {0, 0x3B};
        std::fwrite(end, 1, sizeof end, f);
        ASSERT_EQ(std::fclose(f), 0);
    }
    ASSERT_GT(fs::file_size(path), 100u * 1000 * 1000);

    WatchedMachine m("y  " + path + "\n\n" "\x01" "at +100000\n\r", "classic");
    const bool reset = reset_peak();
    const long before = status_kb(reset ? "VmRSS" : "VmHWM");
    EXPECT_EQ(run(m, dir.path), 0);
    const long growth = status_kb("VmHWM") - before;
    const std::string console = m.console();
    EXPECT_NE(console.find("size is: 65535 x 65535"), std::string::npos) << console;
    EXPECT_TRUE(console.ends_with("\nEOJ\n")) << console;
    // The adapter's display memory and its slack are a few MiB; a copy of the file or a
    // buffer for the image would be 100 MB or gigabytes.
    EXPECT_LT(growth, 48 * 1024) << "peak memory grew by " << growth << " kB";
    // One poll, one virtual microsecond, per code: all 44 million codes were decoded.
    EXPECT_GT(m.first_beep_time, 3 + 44.0) << console;
}

TEST(Resources, HundredsOfFilesLeaveNoHandleOpenAndMemoryFlat) {
    support::TempDir dir("palimar-hostile");
    ASSERT_FALSE(dir.path.empty());
    struct Entry {
        std::string name;
        std::string typed;  // what is typed for it after its name
    };
    std::vector<Entry> entries;
    // Displays (the menu's default, Return once the picture is complete) and messages.
    for (const hostile::NamedFile& f : hostile::small_valid_files()) {
        if (std::string(f.name) == "animated") continue;  // endless: a different dialogue
        support::save_file(dir.path + "/" + f.name + ".gif",
                           support::Bytes(f.bytes.begin(), f.bytes.end()));
        entries.push_back({f.name, "\n" "\x01" "at +60\n\r"});
    }
    support::save_file(dir.path + "/notgif.gif", support::Bytes{'N', 'O', 'T', 'G', 'I', 'F'});
    entries.push_back({"notgif", ""});
    entries.push_back({"missing", ""});

    auto script_for = [&](int files) {
        std::string script = "y  ";
        for (int i = 0; i < files; ++i) {
            const Entry& e = entries[static_cast<size_t>(i) % entries.size()];
            script += dir.path + "/" + e.name + "\n" + e.typed;
        }
        return script;
    };

    // A first run brings every lazily made structure into being.
    {
        WatchedMachine warm(script_for(20), "classic");
        ASSERT_EQ(run(warm, dir.path), 0);
    }
    const int descriptors = open_descriptors();
    const bool reset = reset_peak();
    const long before = status_kb(reset ? "VmRSS" : "VmHWM");
    const int kFiles = 300;
    WatchedMachine m(script_for(kFiles), "classic");
    EXPECT_EQ(run(m, dir.path), 0);
    const long growth = status_kb("VmHWM") - before;

    const std::string console = m.console();
    EXPECT_TRUE(console.ends_with("\nEOJ\n")) << console.substr(console.size() - 2000);
    size_t shown = 0;
    for (size_t at = console.find("Select from the following video modes:");
         at != std::string::npos; at = console.find("Select from the following video modes:", at + 1))
        ++shown;
    EXPECT_EQ(shown, static_cast<size_t>(kFiles) / entries.size() * 3) << "displays";
    ASSERT_GE(m.descriptors_at_lines.size(), static_cast<size_t>(kFiles));
    const auto [low, high] =
        std::minmax_element(m.descriptors_at_lines.begin(), m.descriptors_at_lines.end());
    // The file and the log are open at the menu, neither at the file name prompt; one
    // handle left behind per file would be hundreds.
    EXPECT_LE(*high - *low, 2) << "open descriptors at the prompts ranged from " << *low
                               << " to " << *high;
    EXPECT_EQ(open_descriptors(), descriptors) << "descriptors left open after the run";
    // Flat: from a third of the way on, the resident size stays put (the console text
    // kept in memory grows by a few hundred kB).
    const size_t third = m.rss_at_lines.size() / 3;
    const long later = m.rss_at_lines.back() - m.rss_at_lines[third];
    EXPECT_LT(later, 2 * 1024) << "resident memory grew by " << later << " kB over the last "
                               << kFiles * 2 / 3 << " files";
    EXPECT_LT(growth, 16 * 1024) << "peak memory grew by " << growth << " kB over " << kFiles
                                 << " files";
}

TEST(Resources, EndlessZeroDelayAnimationAnswersAKeyAfterAtMostOneCode) {
    support::TempDir dir("palimar-hostile");
    ASSERT_FALSE(dir.path.empty());
    // Two full-screen frames of different colours, one pixel per code (a clear code before
    // each), shown for ever without a delay: any pixel drawn after the key changes the
    // screen.
    support::GifBuilder b;
    b.header().screen({.width = 64, .height = 64, .global_table = true, .bits_per_pixel = 2})
        .color_table(support::gray_table(2)).netscape_loop(0);
    for (uint8_t colour : {1, 2}) {
        b.graphic_control({.delay = 0});
        b.image({.width = 64, .height = 64}, support::Bytes(64 * 64, colour),
                {.min_code_size = 2, .clear_every = 1});
    }
    b.trailer();
    ASSERT_TRUE(b.save(dir.path + "/endless.gif"));

    struct Case {
        const char* delay;  // of the interrupting key after the menu answer
    };
    const Case cases[] = {{"3.0005"}, {"3.1"}, {"3.7777"}};
    for (const Case& c : cases) {
        WatchedMachine m("y  " + dir.path + "/endless.gif\n\n" "\x01" "at +" +
                             std::string(c.delay) + "\nx" "\x01" "at +1\n\r",
                         "classic");
        EXPECT_EQ(run(m, dir.path), 0) << c.delay;
        ASSERT_TRUE(m.key_during_graphics) << c.delay << "\n" << m.console();
        EXPECT_LE(m.changed_after_key, 1) << c.delay << ": have " << m.changed_after_key
                                          << " pixels drawn after the key, want at most one";
        EXPECT_GE(m.changed_after_key, 0) << c.delay << ": no beep after the key";
    }
}

}  // namespace

namespace {

// GCC says __SANITIZE_ADDRESS__, Clang __has_feature(address_sanitizer).
#if defined(__has_feature)
#define PALIMAR_HAS_FEATURE(x) __has_feature(x)
#else
#define PALIMAR_HAS_FEATURE(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || PALIMAR_HAS_FEATURE(address_sanitizer)
constexpr bool kAddressSanitizer = true;  // it reserves terabytes of address space
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(Resources, JsonReportOfAFiftyMegabyteCommentInFourHundredMegabytesOfAddressSpace) {
    if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit and the address sanitizer do not go together";
    std::vector<std::string> sub_blocks(50 * 1000 * 1000 / 255, std::string(255, '\x1b'));
    support::GifBuilder b;
    b.header().screen({.width = 1, .height = 1}).comment(sub_blocks).trailer();
    support::PalimarRun run;
    run.headless = false;
    run.files = {{"big.gif", b.str()}};
    run.args = {"--report=json", "big.gif"};
    run.address_space_limit = 400L << 20;
    const support::PalimarResult r = support::run_palimar(run);
    EXPECT_EQ(r.status, 0) << r.err;
    // Each ESC byte is written as \u001b: six bytes of the line.
    EXPECT_GT(r.out.size(), 6 * 50 * 1000 * 1000 / 255 * 255) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(Resources, AFailedAllocationEndsWithAMessageAndStatusTwo) {
    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer's allocator ends the process itself";
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(err[1], 2);
        platform::catch_fatal_signals();
        volatile size_t size = SIZE_MAX / 4;  // more than any machine has
        char* volatile p = new char[size];
        p[0] = 1;
        _exit(0);
    }
    close(err[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status << ": " << said;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(said, "palimar: out of memory\n");
}

}  // namespace
