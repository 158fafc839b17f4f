// Video services: the VBE call layer, the adapter probe and mode catalogue, mode setting,
// the bank window and palette loading. Works on the machine's int 10h and display memory.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine.h"
#include "text/text.h"

namespace video {

// VBE function 00h record, 256 bytes: signature at 0 ("VESA"), version word at 4,
// far pointer to the mode list at 14 (offset word, then segment word).
struct VbeInfoBlock {
    std::array<uint8_t, 256> bytes{};
};

// VBE function 01h record, 256 bytes. The fields the program reads, little-endian:
// ModeAttributes 0 (word), WinAAttributes 2, WinBAttributes 3, WinGranularity 4 (KB),
// WinSize 6 (KB), WinASegment 8, WinBSegment 10, BytesPerScanLine 16, XResolution 18,
// YResolution 20, BitsPerPixel 25, MemoryModel 27.
struct ModeInfoBlock {
    std::array<uint8_t, 256> bytes{};
};

struct ModeEntry {
    uint16_t mode = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

// Where the program's buffers handed to the BIOS by ES:DI / ES:DX live in real-mode memory.
constexpr uint16_t kInfoBlockSegment = 0x1000;
constexpr uint16_t kModeInfoSegment = 0x1010;
constexpr uint16_t kPaletteSegment = 0x1020;

struct VideoState {
    VbeInfoBlock vbe_info;
    ModeInfoBlock mode_info;

    // Run-long: set by the probe.
    std::array<ModeEntry, 10> mode_catalogue{};  // entry 0 is always 13h 320 x 200
    int vesa_mode_count = 0;                      // 0..9
    uint16_t startup_mode = 3;
    uint16_t display_mode = 0x13;

    // Window parameters derived from the ModeInfoBlock by check_mode / set_display_mode.
    uint8_t read_window = 255;   // 0 = A, 1 = B, 255 = none
    uint16_t read_window_segment = 0;
    uint8_t write_window = 255;
    uint16_t write_window_segment = 0;
    int32_t window_bytes = 0;    // window size in bytes; in the mode in use at most the
                                 // 64 KiB its segment reaches

    // Geometry of the mode in use.
    int32_t max_x = 319;         // width - 1
    int32_t max_y = 199;         // height - 1
    int32_t bytes_per_line = 320;
    int32_t window_start = 0;    // linear offset of the first byte the write window shows
    int32_t window_end = 0;      // window_start + window_bytes
    uint8_t* window_base = nullptr;  // host pointer to write_window_segment:0 (A000:0 in 13h)
    // The window shows all of window_start..window_end at once and is never moved: an
    // image's raster on the inspection roads, not the adapter's display memory.
    bool whole_window = false;

    // The DAC as the program loaded it since the mode was entered: registers 0 up to
    // dac_registers - 1 hold dac_values (r, g, b per register, each 0..63); the others hold
    // what the mode set put there.
    int dac_registers = 0;  // 0..256
    std::array<uint8_t, 768> dac_values{};
    // The colour table loaded last: None after the first image's mode set.
    text::PaletteSource loaded_palette = text::PaletteSource::None;
};

// VBE call layer: 0 on success (AX = 004Fh), else AX unchanged.
uint16_t vbe_get_info(platform::Machine& m, VbeInfoBlock& block);
uint16_t vbe_get_mode_info(platform::Machine& m, uint16_t mode, ModeInfoBlock& block);
uint16_t vbe_set_mode(platform::Machine& m, uint16_t mode);
uint16_t vbe_get_mode(platform::Machine& m, uint16_t& mode);  // stores BX before the status test
uint16_t vbe_set_window(platform::Machine& m, uint8_t window, int16_t position);
// Standard BIOS services (no status).
uint8_t bios_get_mode(platform::Machine& m);                  // AH = 0Fh, returns AL
void bios_set_mode(platform::Machine& m, uint16_t ax);        // AH = 00h
void bios_set_dac_block(platform::Machine& m, int first, int count, const uint8_t* values);

// Probe: prints its findings, fills the catalogue, sets startup_mode (and display_mode on
// a fall back). check_mode returns 0 for an acceptable mode, -1 after printing the reason.
void probe_adapter(platform::Machine& m, VideoState& v);
int check_mode(platform::Machine& m, VideoState& v, uint16_t mode);

// Mode setting and banked writes. choose_display_mode takes the mode chosen for a file's
// first image; set_display_mode enters it (enter) or returns to startup_mode.
void choose_display_mode(VideoState& v, uint16_t mode);
void set_display_mode(platform::Machine& m, VideoState& v, bool enter);
void select_bank(platform::Machine& m, VideoState& v, int32_t offset);
// Sets DAC registers first .. first + count - 1 from 3 bytes per register, and keeps them
// in the record of what was loaded.
void load_palette(platform::Machine& m, VideoState& v, int first, int count, const uint8_t* values);

}  // namespace video
