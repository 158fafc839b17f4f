// The adapter probe on every adapter profile: its console text byte for byte, the mode
// catalogue, the start-up mode and the fall back to mode 13h.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "video/adapter_machine.h"
#include "video/video.h"

namespace {

struct Stored {
    uint16_t mode, width, height;
};

std::string acceptable(const std::vector<unsigned>& modes) {
    std::string out;
    char buf[64];
    for (unsigned m : modes) {
        std::snprintf(buf, sizeof buf, "Checking video mode %X: acceptable\n", m);
        out += buf;
    }
    return out;
}

const std::string kClassicText =
    "Checking video mode 100: acceptable\n"
    "Checking video mode 101: acceptable\n"
    "Checking video mode 102: bits per pixel not 8 (256 color): 4 \n"
    "Checking video mode 103: acceptable\n"
    "Checking video mode 104: bits per pixel not 8 (256 color): 4 \n"
    "Checking video mode 105: acceptable\n"
    "Checking video mode 106: bits per pixel not 8 (256 color): 4 \n"
    "Checking video mode 107: acceptable\n"
    "Checking video mode 108: not a graphics mode\n";

const std::vector<Stored> kClassicModes = {
    {0x100, 640, 400}, {0x101, 640, 480}, {0x103, 800, 600}, {0x105, 1024, 768},
    {0x107, 1280, 1024}};

struct Case {
    const char* profile;
    std::string want_text;
    std::vector<Stored> want_catalogue;  // entries 1.. (empty: fall back)
};

TEST(Probe, ConsoleTextAndCatalogueOfEveryProfile) {
    const Case cases[] = {
        {"classic", kClassicText, kClassicModes},
        {"vga", "No SVGA support.\n", {}},
        {"vbe11", "VESA version 1.1 is below 1.2 - not supported.\n", {}},
        {"badsig", "Invalid VESA Signature - SVGA\n", {}},
        {"nomode03", "Cannot ascertain current video mode from SVGA function 03h.\n", {}},
        {"emptylist", "", {}},
        {"nulllist", "", {}},
        {"gran4k", acceptable({0x100, 0x101, 0x103, 0x105, 0x107}), kClassicModes},
        {"splitwin", acceptable({0x100, 0x101, 0x103, 0x105, 0x107}), kClassicModes},
        // Eleven acceptable modes: all reported, the first nine stored.
        {"many",
         acceptable({0x100, 0x101, 0x103, 0x105, 0x107, 0x120, 0x121, 0x122, 0x123, 0x124,
                     0x125}),
         {{0x100, 640, 400}, {0x101, 640, 480}, {0x103, 800, 600}, {0x105, 1024, 768},
          {0x107, 1280, 1024}, {0x120, 320, 240}, {0x121, 400, 300}, {0x122, 512, 384},
          {0x123, 320, 400}}},
        {"rejects",
         "Checking video mode 150: not supported\n"
         "Checking video mode 107: not supported in hardware\n"
         "Checking video mode 109: not a graphics mode\n"
         "Checking video mode 130: has no read window\n"
         "Checking video mode 131: no write window\n"
         "Checking video mode 132: window granularity is zero\n"
         "Checking video mode 133: window size is zero\n"
         "Checking video mode 134: window granularity > window size\n"
         "Checking video mode 102: bits per pixel not 8 (256 color): 4 \n"
         "Checking video mode 135: memory model type not = 4 (packed pixels):  3 \n"
         "Checking video mode 136: bytes per scan line (512) < X-Resolution (640)\n",
         {}},
        {"bench", acceptable({0x101, 0x105, 0x107, 0x120, 0x121, 0x122, 0x123, 0x124}),
         {{0x101, 640, 480}, {0x105, 1024, 768}, {0x107, 1280, 1024}, {0x120, 1600, 1200},
          {0x121, 2048, 2048}, {0x122, 4096, 3072}, {0x123, 4096, 4096},
          {0x124, 8192, 8192}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        AdapterMachine m(c.profile);
        video::VideoState v;
        v.display_mode = 0x105;  // the probe touches it only when it falls back
        video::probe_adapter(m, v);
        EXPECT_EQ(m.text, c.want_text) << "have the text above, want the text below";
        EXPECT_EQ(v.vesa_mode_count, static_cast<int>(c.want_catalogue.size()));
        EXPECT_EQ(v.startup_mode, 3) << "text mode 3 is in force at start-up";
        EXPECT_EQ(v.display_mode, c.want_catalogue.empty() ? 0x13 : 0x105);
        EXPECT_EQ(v.mode_catalogue[0].mode, 0x13);
        EXPECT_EQ(v.mode_catalogue[0].width, 320);
        EXPECT_EQ(v.mode_catalogue[0].height, 200);
        for (size_t i = 0; i < c.want_catalogue.size(); ++i) {
            const video::ModeEntry& have = v.mode_catalogue[i + 1];
            const Stored& want = c.want_catalogue[i];
            EXPECT_EQ(have.mode, want.mode) << "entry " << i + 1;
            EXPECT_EQ(have.width, want.width) << "entry " << i + 1;
            EXPECT_EQ(have.height, want.height) << "entry " << i + 1;
        }
        // The probe only asks; it never changes the mode in force.
        EXPECT_EQ(m.adapter.mode(), 3);
    }
}

// A fall back takes the start-up mode from the standard BIOS (AH = 0Fh), whatever mode
// that is; with VBE working, function 03h supplies it.
TEST(Probe, StartupModeComesFromTheBiosInForce) {
    struct Mode13Case {
        const char* profile;
        bool vbe_used;
    };
    const Mode13Case cases[] = {{"vga", false}, {"vbe11", false}, {"classic", true}};
    for (const Mode13Case& c : cases) {
        SCOPED_TRACE(c.profile);
        AdapterMachine m(c.profile);
        platform::Registers r;
        r.ax = 0x0013;
        m.adapter.int10(r);
        video::VideoState v;
        video::probe_adapter(m, v);
        EXPECT_EQ(v.startup_mode, 0x13);
        bool asked_0f = false;
        for (const platform::Registers& call : m.calls) asked_0f |= call.ax == 0x0F00;
        EXPECT_EQ(asked_0f, !c.vbe_used) << "function 0Fh asked only on a fall back";
    }
}

TEST(Probe, SplitWindowsAreAcceptedWithReadAAndWriteB) {
    AdapterMachine m("splitwin");
    video::VideoState v;
    EXPECT_EQ(video::check_mode(m, v, 0x101), 0) << "have text \"" << m.text << "\"";
    EXPECT_EQ(m.text, "");
    EXPECT_EQ(v.read_window, 0);
    EXPECT_EQ(v.read_window_segment, 0xA000);
    EXPECT_EQ(v.write_window, 1);
    EXPECT_EQ(v.write_window_segment, 0xA000);
    EXPECT_EQ(v.window_bytes, 65536);
}

// A mode list with no end mark stops at the end of its segment instead of running on.
TEST(Probe, ModeListWithoutEndMarkStopsAtItsSegment) {
    AdapterMachine m("classic");
    // A run of 101h from the ROM's list to the end of segment C000h.
    uint8_t* rom_list = m.real_memory(0xC000, 0x0100);
    for (size_t i = 0; i < 0x10000 - 0x100; i += 2) {
        rom_list[i] = 0x01;
        rom_list[i + 1] = 0x01;
    }
    video::VideoState v;
    video::probe_adapter(m, v);
    EXPECT_EQ(v.vesa_mode_count, 9);
    const size_t lines = static_cast<size_t>(std::count(m.text.begin(), m.text.end(), '\n'));
    EXPECT_EQ(lines, (0x10000 - 0x100) / 2) << "one line per list entry up to the segment end";
}

}  // namespace
