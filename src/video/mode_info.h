// Readers of the VBE records' fields (little-endian, at their VBE offsets) and the window
// rules shared by the probe and the mode change. Internal to video/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/video.h"

namespace video {

inline uint16_t word_at(const uint8_t* b, size_t offset) {
    return static_cast<uint16_t>(b[offset] | (b[offset + 1] << 8));
}

// VbeInfoBlock
inline uint16_t VbeVersion(const VbeInfoBlock& i) { return word_at(i.bytes.data(), 4); }
inline uint16_t VideoModePtrOffset(const VbeInfoBlock& i) { return word_at(i.bytes.data(), 14); }
inline uint16_t VideoModePtrSegment(const VbeInfoBlock& i) { return word_at(i.bytes.data(), 16); }

// ModeInfoBlock
inline uint16_t ModeAttributes(const ModeInfoBlock& m) { return word_at(m.bytes.data(), 0); }
inline uint8_t WinAAttributes(const ModeInfoBlock& m) { return m.bytes[2]; }
inline uint8_t WinBAttributes(const ModeInfoBlock& m) { return m.bytes[3]; }
inline uint16_t WinGranularity(const ModeInfoBlock& m) { return word_at(m.bytes.data(), 4); }
inline uint16_t WinSize(const ModeInfoBlock& m) { return word_at(m.bytes.data(), 6); }
inline uint16_t WinASegment(const ModeInfoBlock& m) { return word_at(m.bytes.data(), 8); }
inline uint16_t WinBSegment(const ModeInfoBlock& m) { return word_at(m.bytes.data(), 10); }
inline uint16_t BytesPerScanLine(const ModeInfoBlock& m) { return word_at(m.bytes.data(), 16); }
inline uint16_t XResolution(const ModeInfoBlock& m) { return word_at(m.bytes.data(), 18); }
inline uint16_t YResolution(const ModeInfoBlock& m) { return word_at(m.bytes.data(), 20); }
inline uint8_t BitsPerPixel(const ModeInfoBlock& m) { return m.bytes[25]; }
inline uint8_t MemoryModel(const ModeInfoBlock& m) { return m.bytes[27]; }

// The read and write windows of the mode in mode_info: a window counts when it exists and
// has a nonzero segment; window B takes a role over window A when both qualify.
inline void derive_windows(VideoState& v) {
    v.read_window = 255;
    v.write_window = 255;
    const uint8_t attributes[2] = {WinAAttributes(v.mode_info), WinBAttributes(v.mode_info)};
    const uint16_t segments[2] = {WinASegment(v.mode_info), WinBSegment(v.mode_info)};
    for (uint8_t w = 0; w < 2; ++w) {
        if (!(attributes[w] & 1) || segments[w] == 0) continue;
        if (attributes[w] & 2) {
            v.read_window = w;
            v.read_window_segment = segments[w];
        }
        if (attributes[w] & 4) {
            v.write_window = w;
            v.write_window_segment = segments[w];
        }
    }
}

}  // namespace video
