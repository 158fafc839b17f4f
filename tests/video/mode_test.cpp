// Mode setting, the bank window and palette loading against the emulated adapter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "video/adapter_machine.h"
#include "video/video.h"

namespace {

// Fetches the mode's information and enters it, as the decoder does before an image.
void enter(AdapterMachine& m, video::VideoState& v, uint16_t mode) {
    v.display_mode = mode;
    video::vbe_get_mode_info(m, mode, v.mode_info);
    video::set_display_mode(m, v, true);
}

// Writes one byte at a linear display offset the way the pixel writer does: a bank switch
// only when the offset falls outside the window.
void put(AdapterMachine& m, video::VideoState& v, int32_t offset, uint8_t value) {
    if (offset < v.window_start || offset >= v.window_end) video::select_bank(m, v, offset);
    v.window_base[offset - v.window_start] = value;
}

std::vector<std::string> window_events(const AdapterMachine& m) {
    std::vector<std::string> out;
    for (const std::string& e : m.adapter.events)
        if (e.rfind("window", 0) == 0) out.push_back(e);
    return out;
}

uint8_t pattern(int32_t offset) { return static_cast<uint8_t>(offset * 7 + (offset >> 16) * 3); }

// Mode 101h: a 64 KiB window moved by whole windows, in units of the granularity (64 KiB
// on the classic adapter and bigwin, 4 KiB on gran4k).
TEST(SelectBank, Mode101MovesByWholeWindows) {
    struct Case {
        const char* profile;
        int32_t offset;
        int32_t want_start;  // position x 64 KiB
        const char* want_event;
    };
    const Case cases[] = {
        {"classic", 0, 0, "window 0 pos=0"},
        // Row 102 starts in bank 0 and reaches bank 1 at column 256.
        {"classic", 640 * 102, 0, "window 0 pos=0"},
        {"classic", 640 * 102 + 255, 0, "window 0 pos=0"},
        {"classic", 640 * 102 + 256, 65536, "window 0 pos=1"},
        {"classic", 131071, 65536, "window 0 pos=1"},
        {"classic", 131072, 131072, "window 0 pos=2"},
        {"classic", 307199, 4 * 65536, "window 0 pos=4"},        // the last pixel of 640 x 480
        // 4 KiB granularity: sixteen units per window.
        {"gran4k", 65535, 0, "window 0 pos=0"},
        {"gran4k", 65536, 65536, "window 0 pos=16"},           // bank 1
        {"gran4k", 65536 + 40000, 65536, "window 0 pos=16"},   // still bank 1, whole windows
        {"gran4k", 131072 + 4096, 131072, "window 0 pos=32"},
        // A 128 KB window: its segment reaches 64 KiB of it, so it moves by 64 KiB.
        {"bigwin", 65535, 0, "window 0 pos=0"},
        {"bigwin", 65536, 65536, "window 0 pos=1"},
        {"bigwin", 131072 + 4096, 131072, "window 0 pos=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " offset " + std::to_string(c.offset));
        AdapterMachine m(c.profile);
        video::VideoState v;
        enter(m, v, 0x101);
        m.adapter.events.clear();
        video::select_bank(m, v, c.offset);
        EXPECT_EQ(v.window_start, c.want_start);
        EXPECT_EQ(v.window_end, c.want_start + 65536);
        EXPECT_EQ(window_events(m), std::vector<std::string>{c.want_event});
    }
}

// Writing a whole screen in raster order moves the window once per window's worth of bytes
// and puts every byte at its linear offset, through whichever window is writable.
TEST(SelectBank, RasterPatternLandsAtLinearOffsets) {
    struct Case {
        const char* profile;
        uint16_t mode;
        std::vector<std::string> want_moves;
    };
    const Case cases[] = {
        {"classic", 0x101,
         {"window 0 pos=0", "window 0 pos=1", "window 0 pos=2", "window 0 pos=3",
          "window 0 pos=4"}},
        {"gran4k", 0x101,
         {"window 0 pos=0", "window 0 pos=16", "window 0 pos=32", "window 0 pos=48",
          "window 0 pos=64"}},
        {"bigwin", 0x101,
         {"window 0 pos=0", "window 0 pos=1", "window 0 pos=2", "window 0 pos=3",
          "window 0 pos=4"}},
        // Window A is read-only: every move goes to window B, writes use its segment.
        {"splitwin", 0x101,
         {"window 1 pos=0", "window 1 pos=1", "window 1 pos=2", "window 1 pos=3",
          "window 1 pos=4"}},
        {"classic", 0x103,
         {"window 0 pos=0", "window 0 pos=1", "window 0 pos=2", "window 0 pos=3",
          "window 0 pos=4", "window 0 pos=5", "window 0 pos=6", "window 0 pos=7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " mode " + std::to_string(c.mode));
        AdapterMachine m(c.profile);
        video::VideoState v;
        enter(m, v, c.mode);
        const int32_t size = v.bytes_per_line * (v.max_y + 1);
        for (int32_t offset = 0; offset < size; ++offset) put(m, v, offset, pattern(offset));
        EXPECT_EQ(window_events(m), c.want_moves);
        const uint8_t* memory = m.adapter.display_memory();
        int32_t wrong = 0, first_wrong = -1;
        for (int32_t offset = 0; offset < size; ++offset)
            if (memory[offset] != pattern(offset) && wrong++ == 0) first_wrong = offset;
        EXPECT_EQ(wrong, 0) << "first wrong byte at " << first_wrong;
        EXPECT_EQ(memory[size], 0) << "nothing written past the screen";
    }
}

// When the window size is not a multiple of the granularity, the window is placed from the
// offset itself, so it always shows the offset asked for.
TEST(SelectBank, WindowSizeNotMultipleOfGranularityNeverMissesAnOffset) {
    AdapterMachine m("classic");
    video::VideoState v;
    enter(m, v, 0x101);
    // Pretend a 24 KB granularity under the 64 KB window.
    v.mode_info.bytes[4] = 24;
    v.mode_info.bytes[5] = 0;
    for (int32_t offset = 0; offset < 640 * 480; offset += 997) {
        m.calls.clear();
        video::select_bank(m, v, offset);
        ASSERT_EQ(m.calls.size(), 1u);
        const int32_t position = static_cast<int16_t>(m.calls[0].dx);
        EXPECT_EQ(v.window_start, position * 24 * 1024);
        EXPECT_LE(v.window_start, offset);
        EXPECT_LT(offset, v.window_end) << "offset " << offset << " outside the window";
        EXPECT_EQ(v.window_end - v.window_start, 65536);
    }
}

TEST(SetDisplayMode, VbeModeGeometryAndWindow) {
    AdapterMachine m("splitwin");
    video::VideoState v;
    enter(m, v, 0x105);
    EXPECT_EQ(v.max_x, 1023);
    EXPECT_EQ(v.max_y, 767);
    EXPECT_EQ(v.bytes_per_line, 1024);
    EXPECT_EQ(v.write_window, 1);
    EXPECT_EQ(v.write_window_segment, 0xA000);
    EXPECT_EQ(v.window_bytes, 65536);
    EXPECT_EQ(v.window_start, 0);
    EXPECT_EQ(v.window_end, 65536);
    EXPECT_EQ(m.adapter.mode(), 0x105);
    EXPECT_EQ(m.adapter.events, (std::vector<std::string>{"mode 105", "window 1 pos=0"}));
}

TEST(SetDisplayMode, Mode13hNeverMovesAWindow) {
    AdapterMachine m("classic");
    video::VideoState v;
    v.display_mode = 0x13;
    video::vbe_get_mode_info(m, 0x13, v.mode_info);
    video::set_display_mode(m, v, true);
    EXPECT_EQ(v.max_x, 319);
    EXPECT_EQ(v.max_y, 199);
    for (int32_t offset = 0; offset < 320 * 200; ++offset) put(m, v, offset, pattern(offset));
    EXPECT_EQ(m.adapter.events, std::vector<std::string>{"mode 13"});
    for (const platform::Registers& r : m.calls) EXPECT_NE(r.ax, 0x4F05);
    const uint8_t* memory = m.adapter.display_memory();
    for (int32_t offset = 0; offset < 320 * 200; offset += 331)
        EXPECT_EQ(memory[offset], pattern(offset)) << "offset " << offset;
}

// Which call returns the screen to the start-up mode.
TEST(SetDisplayMode, ReturnToTheStartupMode) {
    struct Case {
        const char* name;
        uint16_t display_mode;
        uint16_t startup_mode;
        uint16_t want_ax;  // the last int 10h call
        uint16_t want_bx;
        uint16_t want_mode;
    };
    const Case cases[] = {
        {"13h back to text mode 3 through the standard BIOS", 0x13, 3, 0x0003, 0, 3},
        {"a VBE mode back to text mode 3 through function 02h", 0x101, 3, 0x4F02, 3, 3},
        {"13h back to a VBE start-up mode through function 02h", 0x13, 0x101, 0x4F02, 0x101,
         0x101},
        {"a VBE mode back to a VBE start-up mode", 0x105, 0x101, 0x4F02, 0x101, 0x101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdapterMachine m("classic");
        video::VideoState v;
        v.startup_mode = c.startup_mode;
        enter(m, v, c.display_mode);
        m.calls.clear();
        video::set_display_mode(m, v, false);
        ASSERT_EQ(m.calls.size(), 1u);
        EXPECT_EQ(m.calls[0].ax, c.want_ax);
        if (c.want_ax == 0x4F02) {
            EXPECT_EQ(m.calls[0].bx, c.want_bx);
        }
        EXPECT_EQ(m.adapter.mode(), c.want_mode);
    }
}

// Entering a mode clears display memory and starts from the default palette.
TEST(SetDisplayMode, EnteringClearsDisplayMemory) {
    AdapterMachine m("classic");
    video::VideoState v;
    enter(m, v, 0x101);
    for (int32_t offset = 0; offset < 640 * 480; ++offset) put(m, v, offset, 0x55);
    video::set_display_mode(m, v, false);
    enter(m, v, 0x101);
    const uint8_t* memory = m.adapter.display_memory();
    int32_t left = 0;
    for (int32_t offset = 0; offset < 640 * 480; ++offset) left += memory[offset] != 0;
    EXPECT_EQ(left, 0) << "bytes left from the previous display";
}

TEST(LoadPalette, TheDacHoldsWhatWasLoaded) {
    AdapterMachine m("classic");
    video::VideoState v;
    enter(m, v, 0x101);
    std::vector<uint8_t> values(768);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>((i * 37) % 64);
    video::load_palette(m, v, 0, 256, values.data());
    EXPECT_EQ(std::vector<uint8_t>(m.adapter.dac(), m.adapter.dac() + 768), values);

    // A block of 32 registers from 64 changes those and no others (the fade's slices).
    std::vector<uint8_t> before(m.adapter.dac(), m.adapter.dac() + 768);
    std::vector<uint8_t> slice(96, 0);
    video::load_palette(m, v, 64, 32, slice.data());
    for (size_t i = 0; i < 768; ++i) {
        const uint8_t want = i >= 64 * 3 && i < 96 * 3 ? 0 : before[i];
        ASSERT_EQ(m.adapter.dac()[i], want) << "DAC byte " << i;
    }
    EXPECT_EQ(m.adapter.events.back(), "palette first=64 count=32");
    const platform::Registers& call = m.calls.back();
    EXPECT_EQ(call.ax, 0x1012);
    EXPECT_EQ(call.bx, 64);
    EXPECT_EQ(call.cx, 32);
}

// The record of loaded registers (what the fade dims) follows the DAC: loads from
// register 0 set it, later loads inside it change their registers, a smaller table
// leaves the registers above it as they are, and a mode set empties it.
TEST(LoadPalette, TheRecordFollowsTheDac) {
    AdapterMachine m("classic");
    video::VideoState v;
    enter(m, v, 0x101);
    EXPECT_EQ(v.dac_registers, 0);
    std::vector<uint8_t> values(768);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>((i * 37) % 64);
    const auto expect_record_is_dac = [&](int registers) {
        ASSERT_EQ(v.dac_registers, registers);
        for (int i = 0; i < 3 * registers; ++i)
            ASSERT_EQ(v.dac_values[static_cast<size_t>(i)], m.adapter.dac()[i]) << "DAC byte " << i;
    };
    video::load_palette(m, v, 0, 16, values.data());
    expect_record_is_dac(16);
    video::load_palette(m, v, 0, 256, values.data());
    expect_record_is_dac(256);
    const std::vector<uint8_t> two = {63, 0, 0, 0, 63, 0};
    video::load_palette(m, v, 0, 2, two.data());
    expect_record_is_dac(256);
    const std::vector<uint8_t> slice(96, 1);
    video::load_palette(m, v, 224, 32, slice.data());
    expect_record_is_dac(256);
    video::set_display_mode(m, v, false);
    EXPECT_EQ(v.dac_registers, 0);
    enter(m, v, 0x101);
    EXPECT_EQ(v.dac_registers, 0);
}

}  // namespace
