// The adapter probe: VBE presence, version and signature, the start-up mode, and the walk
// of the adapter's mode list that builds the mode catalogue.
#include <string>

#include "text/text.h"
#include "video/mode_info.h"

namespace video {

namespace {

constexpr uint16_t kEndOfList = 0xFFFF;

// Prints the reason of a rejection as the rest of the line; -1.
int reject(platform::Machine& m, const std::string& reason) {
    text::print_line(m, reason);
    return -1;
}

// Mode 13h alone, and the start-up mode from the standard BIOS.
void fall_back(platform::Machine& m, VideoState& v) {
    v.display_mode = 0x13;
    v.vesa_mode_count = 0;
    v.startup_mode = bios_get_mode(m);
}

// Walks the mode list behind the info block's far pointer up to FFFFh (or the end of its
// segment, should the end mark be missing), reporting and storing each mode.
void walk_mode_list(platform::Machine& m, VideoState& v) {
    const uint16_t segment = VideoModePtrSegment(v.vbe_info);
    const uint16_t first = VideoModePtrOffset(v.vbe_info);
    for (uint32_t offset = first; offset + 1 <= 0xFFFF; offset += 2) {
        const uint16_t lo = *m.real_memory(segment, static_cast<uint16_t>(offset));
        const uint16_t hi = *m.real_memory(segment, static_cast<uint16_t>(offset + 1));
        const uint16_t mode = static_cast<uint16_t>(lo | (hi << 8));
        if (mode == kEndOfList) return;
        m.print("Checking video mode " + text::hex_text(mode) + ": ");
        if (check_mode(m, v, mode) != 0) continue;
        text::print_line(m, "acceptable");
        if (v.vesa_mode_count < 9) {
            ++v.vesa_mode_count;
            v.mode_catalogue[static_cast<size_t>(v.vesa_mode_count)] = {
                mode, XResolution(v.mode_info), YResolution(v.mode_info)};
        }
    }
}

}  // namespace

void probe_adapter(platform::Machine& m, VideoState& v) {
    v.mode_catalogue[0] = {0x13, 320, 200};
    v.vesa_mode_count = 0;
    if (vbe_get_info(m, v.vbe_info) != 0) {
        text::print_line(m, "No SVGA support.");
        fall_back(m, v);
        return;
    }
    if (vbe_get_mode(m, v.startup_mode) != 0) {
        text::print_line(m, "Cannot ascertain current video mode from SVGA function 03h.");
        fall_back(m, v);
        return;
    }
    const std::string signature(reinterpret_cast<const char*>(v.vbe_info.bytes.data()), 4);
    if (signature != "VESA") {
        text::print_line(m, "Invalid VESA Signature - " + signature);
        fall_back(m, v);
        return;
    }
    const uint16_t version = VbeVersion(v.vbe_info);
    if (version < 0x0102) {
        text::print_line(m, "VESA version" + text::number_text(version / 256) + "." +
                   std::to_string(version % 256) + " is below 1.2 - not supported.");
        fall_back(m, v);
        return;
    }
    if (VideoModePtrOffset(v.vbe_info) != 0 || VideoModePtrSegment(v.vbe_info) != 0)
        walk_mode_list(m, v);
    if (v.vesa_mode_count == 0) fall_back(m, v);
}

int check_mode(platform::Machine& m, VideoState& v, uint16_t mode) {
    v.read_window = 255;
    v.write_window = 255;
    const ModeInfoBlock& b = v.mode_info;
    if (vbe_get_mode_info(m, mode, v.mode_info) != 0) return reject(m, "not supported");
    if (!(ModeAttributes(b) & 0x01)) return reject(m, "not supported in hardware");
    if (!(ModeAttributes(b) & 0x10)) return reject(m, "not a graphics mode");
    derive_windows(v);
    if (v.read_window == 255) return reject(m, "has no read window");
    if (v.write_window == 255) return reject(m, "no write window");
    if (WinGranularity(b) == 0) return reject(m, "window granularity is zero");
    if (WinSize(b) == 0) return reject(m, "window size is zero");
    v.window_bytes = int32_t{WinSize(b)} * 1024;
    if (WinGranularity(b) > WinSize(b)) return reject(m, "window granularity > window size");
    if (BitsPerPixel(b) != 8)
        return reject(m, "bits per pixel not 8 (256 color):" + text::number_text(BitsPerPixel(b)) + " ");
    if (MemoryModel(b) != 4)
        return reject(m, "memory model type not = 4 (packed pixels): " +
                      text::number_text(MemoryModel(b)) + " ");
    if (BytesPerScanLine(b) < XResolution(b))
        return reject(m, "bytes per scan line (" + std::to_string(BytesPerScanLine(b)) +
                      ") < X-Resolution (" + std::to_string(XResolution(b)) + ")");
    return 0;
}

}  // namespace video
