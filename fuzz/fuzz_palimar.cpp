// Feeds one input, as the GIF file "f.gif", through the whole program on the scripted
// machine: start-up, the file, the mode menu, the display, an interrupt scheduled during
// drawing, scrolling keys, T and t, Return and the end of the program; then the JSON
// report walk of the same file (palimar --report=json) and its page (--report=html) on the
// same adapter, and the stats walk (palimar --stats, both outputs, the budget adding up to
// the file's length, the fast way's output, from each frame's change to the first image
// decoded without a raster, the plain way's),
// and its timeline (palimar --timeline, --timeline=json, --frames DIR --policy palimar); then each image decoded into its raster, as the inspection walk
// decodes it, against the same image placed by the viewer (any difference aborts), and the
// colours each raster uses as the stats count them (and as the code loop's figures tell
// them) against a plain count; and its check (palimar --check, both outputs), its findings
// as they come against the plain way's, and those of the JSON report against the check's;
// and the input's bytes as a run of pixels through each way of copy_opaque and the row
// writer's copy_run (the transparent colour left out) against the plain copy.
//
// An input that starts with 'G' is the GIF file as it is, viewed with logging on, the
// classic adapter, the menu's default and the standard keys. Any other first byte chooses
// the session and the rest is the file:
//   bits 0..3  the adapter profile (0 classic; the large "bench" one is left out)
//   bits 4..5  the menu answer: the default, "0", "1", "9"
//   bits 6..7  the keys: 0 standard, 1 an interrupt at once and the file viewed twice,
//              2 no log and the input ends after the menu answer, 3 a burst of keys
//              during the drawing and the redisplays
#include <stdlib.h>
#include <unistd.h>

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/adapter.h"
#include "platform/headless/headless.h"
#include "support/colours_used.h"
#include "support/lzw_check.h"
#include "support/opaque_check.h"
#include "support/raster_check.h"

namespace {

const char kConsentAndProbe[] =
    " "     // Press any key (after the consent)
    " ";    // Press any key (after the probe)
const char* const kMenuAnswers[] = {"\n", "0\n", "1\n", "9\n"};

// Every key after the menu answer is scheduled, so that even an endless animation is
// interrupted: the first one after the three-second settle, the others soon after.
const char kStandardKeys[] =
    "\x01" "at +3.002\nx"
    "\x01" "at +0.01\n\x1b[C"
    "\x01" "at +0.01\n\x1b[B"
    "\x01" "at +0.01\n\x1b[F"
    "\x01" "at +0.01\nt"
    "\x01" "at +0.01\nT"
    "\x01" "at +0.01\n\x1b[H"
    "\x01" "at +0.01\n\x1b[D"
    "\x01" "at +0.01\n\r";
// An interrupt as the drawing begins (keys due before the three seconds are up are
// dropped), Return at the command wait.
const char kInterruptAtOnce[] =
    "\x01" "at +3.0001\nx"
    "\x01" "at +0.5\n\r";
// Keys close together: interrupts and scrolls land inside redisplays.
const char kBurst[] =
    "\x01" "at +3.001\nx"
    "\x01" "at +0.001\n\x1b[B"
    "\x01" "at +0.0005\n\x1b[C"
    "\x01" "at +0.0005\n\x1b[6~"
    "\x01" "at +0.0002\nT"
    "\x01" "at +0.0002\n\x1b[5~"
    "\x01" "at +0.0002\nt"
    "\x01" "at +0.001\n\x1b[F"
    "\x01" "at +0.002\n\x1b[H"
    "\x01" "at +0.003\n\r";

struct Session {
    std::string adapter = "classic";
    std::string script;
};

const std::vector<std::string>& profile_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& [name, description] : platform::Adapter::profiles())
            if (name != "bench") out.push_back(name);
        return out;
    }();
    return names;
}

// Every keystroke of `text` scheduled `delay` seconds after the one before: taken as soon
// as the program looks for a key then, even in the middle of a drawing.
std::string scheduled(const std::string& text, const char* delay) {
    std::string out;
    for (char c : text) out += std::string("\x01" "at +") + delay + "\n" + c;
    return out;
}

// The file name typed, then the menu answer scheduled, and every keystroke after it, up to
// the end of the script (an empty file name then ends the program): a keystroke left
// unscheduled (say the "\n" of "9\n" when the adapter offers no menu and "Press any key"
// took the "9") would wait for ever behind an endless animation, which only polls the
// keyboard. The keystrokes before stay unscheduled: the key waits of start-up first empty
// the keyboard buffer of everything that is due (so does "Press any key" instead of a
// menu, with the answer).
std::string file_and_answer(const std::string& gif_path, const std::string& menu) {
    return gif_path + "\n" + scheduled(menu, "0");
}

Session make_session(uint8_t options, bool chosen, const std::string& gif_path) {
    Session s;
    const int keys = chosen ? options >> 6 : 0;
    if (chosen) {
        const std::vector<std::string>& names = profile_names();
        s.adapter = names[(options & 0x0F) % names.size()];
    }
    const std::string menu = kMenuAnswers[chosen ? (options >> 4) & 3 : 0];
    s.script = std::string(keys == 2 ? "n" : "y") + kConsentAndProbe +
               file_and_answer(gif_path, menu);
    switch (keys) {
    case 0: s.script += kStandardKeys; break;
    case 1:
        s.script += kInterruptAtOnce + scheduled(gif_path + "\n" + menu, "0.001") +
                    kInterruptAtOnce;
        break;
    case 2: break;  // the end of the input stops the display
    case 3: s.script += kBurst; break;
    }
    return s;
}

// The directory of the GIF file and the log, made once and removed at exit. The fuzzer's
// own paths are relative, so the process stays in its working directory.
char g_directory[32];

void remove_work_directory() {
    const std::string dir = g_directory;
    std::error_code error;
    std::filesystem::remove_all(dir + "/frames", error);
    unlink((dir + "/f.gif").c_str());
    unlink((dir + "/$gifinfo.log").c_str());
    rmdir(dir.c_str());
}

std::string work_directory() {
    if (g_directory[0] == 0) {
        std::snprintf(g_directory, sizeof g_directory, "/tmp/palimar-fuzz-XXXXXX");
        if (!mkdtemp(g_directory)) abort();
        setenv("TEMP", g_directory, 1);
        std::atexit(remove_work_directory);
    }
    return g_directory;
}

// What `write` writes to the stream it is handed.
template <typename Write>
std::string written(Write&& write) {
    char* text = nullptr;
    size_t length = 0;
    std::FILE* stream = open_memstream(&text, &length);
    if (!stream) abort();
    write(stream);
    std::fclose(stream);
    std::string bytes(text, length);
    std::free(text);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = work_directory();
    const std::string gif_path = dir + "/f.gif";
    unlink((dir + "/$gifinfo.log").c_str());

    const bool chosen = size > 0 && data[0] != 'G';
    const uint8_t options = chosen ? data[0] : 0;
    if (chosen) {
        ++data;
        --size;
    }
    std::FILE* gif = std::fopen(gif_path.c_str(), "wb");
    if (!gif) abort();
    if (size > 0 && std::fwrite(data, 1, size, gif) != size) abort();
    std::fclose(gif);

    Session session = make_session(options, chosen, gif_path);
    std::FILE* in = fmemopen(session.script.data(), session.script.size(), "r");
    std::FILE* out = std::fopen("/dev/null", "w");
    if (!in || !out) abort();
    {
        platform::MachineOptions machine_options;
        machine_options.adapter = session.adapter;
        auto machine = platform::make_scripted_machine(machine_options, in, out);
        driver::run_program(*machine);
    }
    {
        auto machine = platform::make_report_machine(session.adapter);
        driver::run_report(*machine, {gif_path}, {.json = true}, out, out);
        driver::run_report(*machine, {gif_path}, {.html = true}, out, out);
    }
    for (const bool json : {true, false}) {
        // The stats walk, in both outputs; the byte budget adds up to the file's length
        // whatever the file holds; what each frame changes found the fast way is what the
        // plain way finds.
        std::string output[2];
        for (const bool plain : {false, true}) {
            auto machine = platform::make_report_machine(session.adapter);
            output[plain] = written([&](std::FILE* stats) {
                inspect::Inspection ins;
                ins.rasters = true;
                ins.stats_on = true;
                ins.stats.json = json;
                ins.stats.plain = plain;
                ins.stats.out = stats;
                driver::run_inspection(*machine, {gif_path}, ins, stats, out);
            });
        }
        const std::string total = "\"budget_total\":" + std::to_string(size) + ",";
        // An empty file is refused before any walk: it has no budget.
        if (json && size > 0 && output[0].find(total) == std::string::npos) {
            std::fprintf(stderr, "the stats budget does not add up to the file's %zu bytes\n", size);
            abort();
        }
        if (output[0] != output[1]) {
            std::fprintf(stderr, "the stats the fast way differ from the plain way's\n");
            abort();
        }
    }
    for (const bool json : {false, true}) {
        // The check, in both outputs: its findings written as the walk goes (every one held
        // back put aside in a file of its own) are those the plain way keeps to the end and
        // puts in file order there, byte for byte, with the same status.
        std::string output[2];
        int status[2] = {0, 0};
        for (const bool plain : {false, true}) {
            auto machine = platform::make_report_machine(session.adapter);
            output[plain] = written([&](std::FILE* check) {
                status[plain] = driver::run_check(*machine, {gif_path},
                                                  {.json = json, .held_in_memory = 0, .plain = plain}, check, out);
            });
        }
        if (output[0] != output[1] || status[0] != status[1]) {
            std::fprintf(stderr, "the check's findings as they come differ from the plain way's\n");
            abort();
        }
    }
    {
        // The JSON report's "findings" are the check's, from the report road's own walk.
        const auto findings = [](const std::string& object) {
            const size_t at = object.rfind(",\"findings\":[");
            return at == std::string::npos ? std::string() : object.substr(at);
        };
        auto report_machine = platform::make_report_machine(session.adapter);
        const std::string report = written(
            [&](std::FILE* json) { driver::run_report(*report_machine, {gif_path}, {.json = true}, json, out); });
        auto check_machine = platform::make_report_machine(session.adapter);
        const std::string check = written(
            [&](std::FILE* json) { driver::run_check(*check_machine, {gif_path}, {.json = true}, json, out); });
        if (findings(report) != findings(check)) {
            std::fprintf(stderr, "the JSON report's findings differ from the check's\n");
            abort();
        }
    }
    std::fclose(in);
    std::fclose(out);
    {
        // The timeline of both policies (its text and its JSON), and the frames of the
        // viewer's policy, on the same adapter.
        auto machine = platform::make_report_machine(session.adapter);
        std::FILE* none = std::fopen("/dev/null", "w");
        if (!none) abort();
        driver::run_timeline(*machine, {gif_path}, {}, none, none);
        driver::run_timeline(*machine, {gif_path}, {.json = true}, none, none);
        driver::run_timeline(*machine, {gif_path},
                             {.frames_dir = dir + "/frames", .policy = inspect::Policy::Palimar, .max_pixels = 1 << 20},
                             none, none);
        std::fclose(none);
    }
    // An empty file is refused before any walk: no raster, no screen.
    std::vector<support::SeenImage> seen;
    const std::string difference = size == 0 ? "" : support::raster_differences(gif_path, &seen);
    if (!difference.empty()) {
        std::fprintf(stderr, "raster and screen differ: %s\n", difference.c_str());
        abort();
    }
    // The stats' colours used by each image, sixteen pixels at a time and from the code
    // loop's figures where they tell them, against the plain count.
    for (size_t i = 0; i < seen.size(); ++i) {
        const decode::Raster& r = seen[i].raster;
        const std::bitset<256> plain = support::colours_used(r);
        if (inspect::indices_used(r) != plain) {
            std::fprintf(stderr, "image %zu: the colours used differ from the plain count\n", i);
            abort();
        }
        const std::optional<std::bitset<256>> told = inspect::indices_from_figures(
            seen[i].figures, static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height));
        if (told && *told != plain) {
            std::fprintf(stderr, "image %zu: the colours the figures tell differ from the plain count\n", i);
            abort();
        }
    }
    // The decoder's pixels (in stream order), codes read, pixel count and outcome against the
    // reference decoder's (an empty file has none).
    const std::string from_reference = size == 0 ? "" : support::reference_differences(gif_path);
    if (!from_reference.empty()) {
        std::fprintf(stderr, "decoder and reference decoder differ: %s\n", from_reference.c_str());
        abort();
    }
    // The same with the code loop's figures gathered, and its longest string and first
    // pixels against the reference's.
    const std::string figures_from_reference = size == 0 ? "" : support::reference_differences(gif_path, true);
    if (!figures_from_reference.empty()) {
        std::fprintf(stderr, "decoder with figures and reference decoder differ: %s\n", figures_from_reference.c_str());
        abort();
    }
    // And decoded as the check decodes, into no raster, the image where it is.
    const std::string into_nothing = size == 0 ? "" : support::reference_differences(gif_path, true, true);
    if (!into_nothing.empty()) {
        std::fprintf(stderr, "decoder into no raster and reference decoder differ: %s\n", into_nothing.c_str());
        abort();
    }
    // The file's bytes as a run of pixels, copied into display memory with the transparent
    // colour (its middle byte) left out, by each way of copy_opaque and by copy_run (and by
    // copy_run whole) against the plain copy.
    std::string opaque = size == 0 ? "" : support::opaque_differences(data, size, data[size / 2]);
    if (opaque.empty() && size > 0) opaque = support::run_differences(data, size, data[size / 2]);
    if (!opaque.empty()) {
        std::fprintf(stderr, "copy_opaque and the plain copy differ: %s\n", opaque.c_str());
        abort();
    }
    return 0;
}
