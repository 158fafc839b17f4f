// Entering and leaving the display mode, and the bank window over display memory.
#include <algorithm>

#include "video/mode_info.h"

namespace video {

namespace {

constexpr uint16_t kVgaSegment = 0xA000;
constexpr int32_t kVgaWindowBytes = 0x10000;
// A real-mode segment addresses 64 KB: of a larger window only that much is reachable.
constexpr int32_t kSegmentKb = 64;

// The usable window in KB: the window size, at most what its segment addresses.
int32_t usable_window_kb(const ModeInfoBlock& b) {
    return std::min<int32_t>(WinSize(b), kSegmentKb);
}

}  // namespace

void choose_display_mode(VideoState& v, uint16_t mode) { v.display_mode = mode; }

void set_display_mode(platform::Machine& m, VideoState& v, bool enter) {
    // Every mode set loads the default palette: nothing of the program's is in the DAC.
    v.dac_registers = 0;
    if (v.display_mode == 0x13) {
        if (enter) {
            v.max_x = 319;
            v.max_y = 199;
            v.bytes_per_line = 320;
            bios_set_mode(m, 0x0013);
            // A000h shows the whole of mode 13h: no window ever moves.
            v.window_start = 0;
            v.window_end = kVgaWindowBytes;
            v.window_base = m.real_memory(kVgaSegment, 0);
        } else if (v.startup_mode >= 0x100) {
            vbe_set_mode(m, v.startup_mode);  // the standard BIOS cannot set it
        } else {
            bios_set_mode(m, v.startup_mode);
        }
        return;
    }
    if (!enter) {
        vbe_set_mode(m, v.startup_mode);
        return;
    }
    const ModeInfoBlock& b = v.mode_info;
    v.bytes_per_line = BytesPerScanLine(b);
    v.max_x = XResolution(b) - 1;
    v.max_y = YResolution(b) - 1;
    derive_windows(v);
    v.window_bytes = usable_window_kb(b) * 1024;
    vbe_set_mode(m, v.display_mode);
    select_bank(m, v, 0);
}

// The window moves in steps of one whole usable window (at most the 64 KB its segment
// reaches), expressed in granularity units; when that size is not a multiple of the
// granularity such steps would skip offsets, so the position is then taken straight from
// the offset, in granularity units.
void select_bank(platform::Machine& m, VideoState& v, int32_t offset) {
    if (v.display_mode == 0x13) return;
    const int32_t granularity = WinGranularity(v.mode_info);
    const int32_t size = usable_window_kb(v.mode_info);
    if (granularity == 0 || v.window_bytes <= 0 || offset < 0) return;
    int32_t position;
    if (size % granularity == 0)
        position = offset / v.window_bytes * (size / granularity);
    else
        position = offset / (granularity * 1024);
    vbe_set_window(m, v.write_window, static_cast<int16_t>(position));
    v.window_start = position * granularity * 1024;
    v.window_end = v.window_start + v.window_bytes;
    v.window_base = m.real_memory(v.write_window_segment, 0);
}

}  // namespace video
