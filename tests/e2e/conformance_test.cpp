// The pygif decoder test suite run through the real program: each file viewed headless in
// a mode that holds its logical screen, the last screen snapshot compared with the suite's
// expected final frame (top six bits of each colour, as the DAC holds them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/png_read.h"
#include "support/run_palimar.h"
#include "support/temp_dir.h"

namespace {

using support::file_bytes;

namespace fs = std::filesystem;

const std::string kSuite = std::string(PALIMAR_CORPUS_DIR) + "/pygif";

// Tests whose expected frames this viewer does not show by design, with the reason.
const std::map<std::string, std::string> kDiffersByDesign = {
    {"high-color",
     "its tiles each bring a local colour table, and the screen has one palette: the last "
     "table loaded recolours the tiles drawn before it"},
    {"animation-zero-delays",
     "an endless animation without delays has no moment at which its last frame stays on "
     "the screen; a key stops it at whatever frame is being drawn"},
    {"animation-no-delays",
     "an endless animation without delays has no moment at which its last frame stays on "
     "the screen; a key stops it at whatever frame is being drawn"},
};

// Tests with no expected frames (a decoder should reject the file, or there is nothing to
// draw) and what this viewer does with them: the message it gives, or "" when it shows
// the file (a reason given), or nothing drawn.
struct NoFrames {
    const char* message;  // must appear in the console; "" for none
    const char* reason;
};
const std::map<std::string, NoFrames> kNoFrames = {
    {"overflow-codes", {"Invalid LZW minimum code size: 12", "rejected"}},
    {"overflow-codes-max", {"Invalid LZW minimum code size: 255", "rejected"}},
    {"invalid-code",
     {"", "shown: a first code that is not a clear code is decoded as if one came before it, "
          "and a code beyond the table is taken as the next free one"}},
    {"invalid-colors",
     {"", "shown: a colour index beyond the colour table is drawn with the colour the DAC "
          "holds for it"}},
    {"plain-text", {"", "shown: the plain text extension is reported and bypassed, the image drawn"}},
    {"zero-width", {"", "nothing to draw"}},
    {"zero-height", {"", "nothing to draw"}},
    {"zero-size", {"", "nothing to draw"}},
    {"max-size", {"", "nothing to draw"}},
};

using Ini = std::map<std::string, std::map<std::string, std::string>>;

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

Ini read_ini(const std::string& path) {
    Ini ini;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        size_t eq = line.find('=');
        if (eq != std::string::npos) ini[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return ini;
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ',')) {
        if (!trim(part).empty()) parts.push_back(trim(part));
    }
    return parts;
}

// The classic adapter's menu: 13h, then the VBE modes in the order the probe lists them.
struct MenuMode {
    int width, height;
};
const MenuMode kMenu[] = {{320, 200}, {640, 400}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};

int menu_choice(int width, int height) {
    for (int i = 0; i < 6; ++i) {
        if (kMenu[i].width >= width && kMenu[i].height >= height) return i;
    }
    return 5;  // none holds it: the largest, and the picture is clipped to it
}

// The keys: the consent (no log) and two "Press any key", the file name, the mode; then
// Return at the command wait. A file that loops endlessly (a NETSCAPE loop sub-block with
// count 0) is stopped by a key timed to fall in the middle of its last frame's delay on
// the first pass, after the 3 s settle; with no delay on the last frame, a millisecond
// after the settle (a key due during the settle is discarded), which stops a one-frame
// loop with its frame complete. Any other file ends by itself: a key that came before the
// command wait would be taken at once, with no snapshot.
std::string script(const std::string& gif, int choice, const Ini& ini) {
    std::string s = "n  " + gif + "\n" + std::to_string(choice) + "\n";
    const std::vector<std::string> frames = split(ini.at("config").at("frames"));
    const std::string bytes = file_bytes(gif);
    const size_t netscape = bytes.find("NETSCAPE2.0");
    const bool endless = netscape != std::string::npos && netscape + 15 < bytes.size() &&
                         bytes[netscape + 12] == 1 && bytes[netscape + 13] == 0 && bytes[netscape + 14] == 0;
    if (endless && !frames.empty()) {
        double t = 3.0;
        for (size_t i = 0; i < frames.size(); ++i) {
            auto it = ini.find(frames[i]);
            double d = 0;
            if (it != ini.end() && it->second.count("delay")) d = std::atof(it->second.at("delay").c_str()) / 100.0;
            t += i + 1 < frames.size() ? d : d / 2;
            if (i + 1 == frames.size() && d == 0) t += 0.001;
        }
        char line[64];
        std::snprintf(line, sizeof line, "\x01" "at +%.3f\n\r", t);
        s += line;
    }
    s += "\r\n";
    return s;
}

// The console text after the last screen clear.
std::string last_screen(const std::string& out) {
    size_t ff = out.rfind('\f');
    return ff == std::string::npos ? out : out.substr(ff + 1);
}

// Views one test's file and compares the last snapshot with its expected final frame.
void check_test(const std::string& name) {
    const Ini ini = read_ini(kSuite + "/" + name + ".conf");
    ASSERT_TRUE(ini.count("config")) << "no [config]";
    const auto& config = ini.at("config");
    const int width = std::atoi(config.at("width").c_str());
    const int height = std::atoi(config.at("height").c_str());
    const std::vector<std::string> frames = split(config.at("frames"));
    const std::string gif = kSuite + "/" + config.at("input");

    const support::TempDir temp("palimar-conf");
    ASSERT_FALSE(temp.path.empty());
    const std::string& snaps = temp.path;
    support::PalimarRun run;
    run.args = {"--snapshots", snaps};
    run.input = script(gif, menu_choice(width, height), ini);
    run.timeout_seconds = 30;
    support::PalimarResult r = support::run_palimar(run);
    std::vector<fs::path> shots;
    for (const auto& e : fs::directory_iterator(snaps)) shots.push_back(e.path());
    std::sort(shots.begin(), shots.end());
    support::IndexedPng s;
    const bool have_shot = !shots.empty() && support::read_png(shots.back().string(), s);
    s.palette.resize(256);  // entries past the stored ones are black

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("EOJ"), std::string::npos) << "the program did not end normally";
    if (kDiffersByDesign.count(name)) return;
    if (frames.empty()) {
        EXPECT_NE(r.out.find("GIF file name: " + gif), std::string::npos);
        auto it = kNoFrames.find(name);
        ASSERT_NE(it, kNoFrames.end()) << "a test without frames that is not listed";
        if (*it->second.message != '\0') {
            EXPECT_NE(r.out.find(it->second.message), std::string::npos) << "want the message " << it->second.message;
            EXPECT_FALSE(have_shot) << "a rejected file shows no picture";
        }
        return;
    }
    const auto& last = ini.at(frames.back());
    ASSERT_TRUE(last.count("pixels"));
    const std::string rgba = file_bytes(kSuite + "/" + last.at("pixels"));
    ASSERT_EQ(rgba.size(), static_cast<size_t>(width) * height * 4) << "expected frame size";
    if (!have_shot) {
        // No image was shown: only an expectation with nothing drawn is met.
        bool blank = true;
        for (size_t e = 3; e < rgba.size(); e += 4) blank = blank && rgba[e] == 0;
        EXPECT_TRUE(blank) << "no snapshot; console:\n" << last_screen(r.out);
        return;
    }
    const std::string bytes = file_bytes(gif);
    const uint8_t background = bytes.size() > 11 ? static_cast<uint8_t>(bytes[11]) : 0;

    int wrong = 0;
    std::string first;
    for (int y = 0; y < std::min(height, s.height); ++y) {
        for (int x = 0; x < std::min(width, s.width); ++x) {
            const size_t e = (static_cast<size_t>(y) * width + x) * 4;
            const uint8_t index = s.at(x, y);
            bool ok;
            if (static_cast<uint8_t>(rgba[e + 3]) == 0) {
                // Nothing drawn there: index 0 of a fresh screen, or the background colour
                // a disposal filled in.
                ok = index == 0 || index == background;
            } else {
                ok = true;
                const support::Rgb have = s.palette[index];
                for (int c = 0; c < 3; ++c) {
                    const uint8_t channel = c == 0 ? have.red : c == 1 ? have.green : have.blue;
                    ok = ok && (channel >> 2) == (static_cast<uint8_t>(rgba[e + c]) >> 2);
                }
            }
            if (!ok && wrong++ == 0) {
                char text[160];
                std::snprintf(text, sizeof text, "(%d,%d): have index %d = %02x%02x%02x, want %02x%02x%02x%02x",
                              x, y, index, s.palette[index].red, s.palette[index].green,
                              s.palette[index].blue, static_cast<uint8_t>(rgba[e]),
                              static_cast<uint8_t>(rgba[e + 1]), static_cast<uint8_t>(rgba[e + 2]),
                              static_cast<uint8_t>(rgba[e + 3]));
                first = text;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << wrong << " pixels differ, first at " << first;
}

TEST(Conformance, Pygif) {
    if (!fs::exists(kSuite + "/TESTS")) GTEST_SKIP() << "the pygif suite is not at " << kSuite;
    std::ifstream list(kSuite + "/TESTS");
    std::string name;
    while (std::getline(list, name)) {
        name = trim(name);
        if (name.empty()) continue;
        SCOPED_TRACE(name);
        check_test(name);
    }
}

}  // namespace
