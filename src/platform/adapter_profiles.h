// The adapter profiles: which VBE BIOS answers, and the modes it offers.
// Internal to platform/; the program sees them only through int 10h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One mode of the adapter's table, as function 01h reports it.
struct AdapterMode {
    uint16_t number = 0;
    uint16_t ModeAttributes = 0;  // bit 0 supported, 1 extended info, 3 colour, 4 graphics
    uint8_t WinAAttributes = 0;   // bit 0 exists, 1 readable, 2 writable
    uint8_t WinBAttributes = 0;
    uint16_t WinGranularity = 0;  // KB
    uint16_t WinSize = 0;         // KB
    uint16_t WinASegment = 0;
    uint16_t WinBSegment = 0;
    uint16_t BytesPerScanLine = 0;
    uint16_t XResolution = 0;     // pixels, or characters in a text mode
    uint16_t YResolution = 0;
    uint8_t XCharSize = 8;
    uint8_t YCharSize = 16;
    uint8_t NumberOfPlanes = 1;
    uint8_t BitsPerPixel = 8;
    uint8_t MemoryModel = 4;      // 0 text, 3 planar, 4 packed pixel
};

struct AdapterProfile {
    std::string name;
    std::string description;
    bool vbe = true;                // false: no VBE BIOS answers AH = 4Fh
    char signature[4] = {'V', 'E', 'S', 'A'};
    uint16_t version = 0x0102;
    bool mode03_fails = false;      // function 03h answers 014Fh
    bool null_list = false;         // the mode list pointer is 0
    std::vector<uint16_t> mode_list;  // the ROM's list, FFFFh added behind it
    std::vector<AdapterMode> modes;   // what function 01h knows
    uint32_t memory_bytes = 4u << 20;
};

const std::vector<AdapterProfile>& adapter_profiles();
bool adapter_profile_known(std::string_view name);
// The named profile, the classic one when the name is unknown.
const AdapterProfile& find_adapter_profile(std::string_view name);
// The mode's record in the profile's table, null when it has none.
const AdapterMode* find_adapter_mode(const AdapterProfile& profile, uint16_t number);

}  // namespace platform
