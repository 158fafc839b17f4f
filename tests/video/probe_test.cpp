// The adapter probe on every adapter profile: its console text byte for byte, the mode
// catalogue, the start-up mode and the fall back to mode 13h.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "video/adapter_machine.h"
#include "video/probe_texts.h"
#include "video/video.h"

namespace {

using probe_texts::Stored;

TEST(Probe, ConsoleTextAndCatalogueOfEveryProfile) {
    for (const probe_texts::Case& c : probe_texts::cases()) {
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
