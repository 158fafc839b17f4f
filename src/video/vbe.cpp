// The VBE call layer and the standard video BIOS services: registers in, int 10h, registers
// out. The records handed to the BIOS live at fixed segments of real-mode memory.
#include <algorithm>
#include <cstring>

#include "video/video.h"

namespace video {

namespace {

constexpr uint16_t kVbeOk = 0x004F;
constexpr size_t kBlockBytes = 256;

uint16_t status(const platform::Registers& r) { return r.ax == kVbeOk ? 0 : r.ax; }

}  // namespace

// Return VBE controller information into the block (through its buffer at ES:DI).
uint16_t vbe_get_info(platform::Machine& m, VbeInfoBlock& block) {
    platform::Registers r;
    r.ax = 0x4F00;
    r.es = kInfoBlockSegment;
    r.di = 0;
    m.int10(r);
    std::memcpy(block.bytes.data(), m.real_memory(kInfoBlockSegment, 0), kBlockBytes);
    return status(r);
}

// Return VBE mode information for `mode` into the block.
uint16_t vbe_get_mode_info(platform::Machine& m, uint16_t mode, ModeInfoBlock& block) {
    platform::Registers r;
    r.ax = 0x4F01;
    r.cx = mode;
    r.es = kModeInfoSegment;
    r.di = 0;
    m.int10(r);
    std::memcpy(block.bytes.data(), m.real_memory(kModeInfoSegment, 0), kBlockBytes);
    return status(r);
}

// Set a VBE mode; bit 15 of `mode` keeps display memory.
uint16_t vbe_set_mode(platform::Machine& m, uint16_t mode) {
    platform::Registers r;
    r.ax = 0x4F02;
    r.bx = mode;
    m.int10(r);
    return status(r);
}

// Return the current VBE mode. BX is stored whatever the status says.
uint16_t vbe_get_mode(platform::Machine& m, uint16_t& mode) {
    platform::Registers r;
    r.ax = 0x4F03;
    m.int10(r);
    mode = r.bx;
    return status(r);
}

// Set the position of a window (0 = A, 1 = B) in granularity units.
uint16_t vbe_set_window(platform::Machine& m, uint8_t window, int16_t position) {
    platform::Registers r;
    r.ax = 0x4F05;
    r.bx = window;  // BH = 00h: set the position
    r.dx = static_cast<uint16_t>(position);
    m.int10(r);
    return status(r);
}

// Get the current video mode from the standard BIOS: AL.
uint8_t bios_get_mode(platform::Machine& m) {
    platform::Registers r;
    r.ax = 0x0F00;
    m.int10(r);
    return r.al();
}

// Set a video mode through the standard BIOS: AH = 00h, AL = the mode.
void bios_set_mode(platform::Machine& m, uint16_t ax) {
    platform::Registers r;
    r.ax = ax;
    m.int10(r);
}

// Set a block of DAC registers: 3 bytes (red, green, blue, 0..63) per register, copied to
// the palette buffer that ES:DX points at.
void bios_set_dac_block(platform::Machine& m, int first, int count, const uint8_t* values) {
    if (count <= 0 || first < 0) return;
    const size_t bytes = static_cast<size_t>(std::min(count, 256)) * 3;
    std::memcpy(m.real_memory(kPaletteSegment, 0), values, bytes);
    platform::Registers r;
    r.ax = 0x1012;
    r.bx = static_cast<uint16_t>(first);
    r.cx = static_cast<uint16_t>(count);
    r.es = kPaletteSegment;
    r.dx = 0;
    m.int10(r);
}

}  // namespace video
