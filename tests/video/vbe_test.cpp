// The VBE call layer: registers in, the status turned into 0 or the raw AX, and the
// records copied back from the BIOS's buffers.
#include <gtest/gtest.h>

#include "video/adapter_machine.h"
#include "video/video.h"

namespace {

TEST(VbeLayer, StatusOfEachCallOnEachKindOfBios) {
    struct Case {
        const char* profile;
        uint16_t want_info, want_mode_info_101, want_set_101, want_get_mode, want_window;
    };
    const Case cases[] = {
        // No VBE BIOS: AX comes back as the function number.
        {"vga", 0x4F00, 0x4F01, 0x4F02, 0x4F03, 0x4F05},
        {"classic", 0, 0, 0, 0, 0},
        // Function 03h fails with AL = 4Fh, AH = 01h.
        {"nomode03", 0, 0, 0, 0x014F, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        AdapterMachine m(c.profile);
        video::VbeInfoBlock info;
        video::ModeInfoBlock mode_info;
        uint16_t mode = 0x1234;
        EXPECT_EQ(video::vbe_get_info(m, info), c.want_info);
        EXPECT_EQ(video::vbe_get_mode_info(m, 0x101, mode_info), c.want_mode_info_101);
        EXPECT_EQ(video::vbe_set_mode(m, 0x101), c.want_set_101);
        EXPECT_EQ(video::vbe_get_mode(m, mode), c.want_get_mode);
        EXPECT_EQ(video::vbe_set_window(m, 0, 2), c.want_window);
        // BX is stored even when the call fails; with VBE working it is the mode in force.
        EXPECT_NE(mode, 0x1234);
        if (c.want_get_mode == 0) {
            EXPECT_EQ(mode, 0x101);
        }
    }
}

TEST(VbeLayer, FailedCallsAreNonzero) {
    AdapterMachine m("classic");
    video::ModeInfoBlock mode_info;
    EXPECT_EQ(video::vbe_get_mode_info(m, 0x150, mode_info), 0x014F) << "unknown mode";
    EXPECT_EQ(video::vbe_set_window(m, 0, 0), 0x014F) << "no window in text mode";
    ASSERT_EQ(video::vbe_set_mode(m, 0x101), 0);
    EXPECT_EQ(video::vbe_set_window(m, 1, 0), 0x014F) << "mode 101h has no window B";
    EXPECT_EQ(video::vbe_set_window(m, 0, -1), 0x014F) << "beyond display memory";
}

TEST(VbeLayer, RecordsAreCopiedFromTheBiosBuffers) {
    AdapterMachine m("classic");
    video::VbeInfoBlock info;
    video::ModeInfoBlock mode_info;
    ASSERT_EQ(video::vbe_get_info(m, info), 0);
    ASSERT_EQ(video::vbe_get_mode_info(m, 0x105, mode_info), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.bytes.data()), 4), "VESA");
    EXPECT_EQ(info.bytes[4], 0x02);
    EXPECT_EQ(info.bytes[5], 0x01);
    EXPECT_EQ(mode_info.bytes[18] | (mode_info.bytes[19] << 8), 1024);
    EXPECT_EQ(mode_info.bytes[20] | (mode_info.bytes[21] << 8), 768);
    // The BIOS was handed the program's buffers.
    ASSERT_GE(m.calls.size(), 2u);
    EXPECT_EQ(m.calls[0].es, video::kInfoBlockSegment);
    EXPECT_EQ(m.calls[1].es, video::kModeInfoSegment);
    EXPECT_EQ(m.calls[1].cx, 0x105);
}

TEST(StandardBios, GetAndSetModeAndDacBlock) {
    AdapterMachine m("vga");
    EXPECT_EQ(video::bios_get_mode(m), 3);
    video::bios_set_mode(m, 0x13);
    EXPECT_EQ(video::bios_get_mode(m), 0x13);
    EXPECT_TRUE(m.adapter.graphics());
    const uint8_t values[6] = {1, 2, 3, 61, 62, 63};
    video::bios_set_dac_block(m, 254, 2, values);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.adapter.dac()[254 * 3 + i], values[i]);
    const platform::Registers& r = m.calls.back();
    EXPECT_EQ(r.ax, 0x1012);
    EXPECT_EQ(r.es, video::kPaletteSegment);
    EXPECT_EQ(r.dx, 0);
}

}  // namespace
