// The adapter profiles selectable with --adapter: a classic SVGA card and variants that
// exercise every answer the probe can meet.
#include "platform/adapter_profiles.h"

namespace platform {

namespace {

// Builds the fixed table of adapters that the emulated video BIOS can pose as. Small builders make
// mode records, classic() combines them into a base profile, and the variants copy that base and
// change what sets them apart. The table is built on first use and stays constant, and lookups by
// name or mode number hand out references and pointers into it. The mode list and the mode records
// are separate data, so a profile that replaces its modes must also set its list.
constexpr uint16_t kA000 = 0xA000;
constexpr uint8_t kWinReadWrite = 0x07;
constexpr uint8_t kWinRead = 0x03;
constexpr uint8_t kWinWrite = 0x05;

// A 256-colour packed-pixel mode behind one 64 KB read/write window A at A000h.
AdapterMode packed(uint16_t number, uint16_t width, uint16_t height) {
    AdapterMode m;
    m.number = number;
    // Bits 0, 1, 3 and 4: supported, extended info, colour, graphics. Bit 0 lets function 02h set
    // the mode, and bit 4 makes the adapter treat it as graphics.
    m.ModeAttributes = 0x1B;
    m.WinAAttributes = kWinReadWrite;
    m.WinGranularity = 64;
    m.WinSize = 64;
    m.WinASegment = kA000;
    // One byte per pixel, so the stride equals the width. Planes, depth and memory model keep the
    // record's defaults: 1, 8 and 4.
    m.BytesPerScanLine = width;
    m.XResolution = width;
    m.YResolution = height;
    return m;
}

// A 16-colour mode: four bit planes, 4 bits per pixel.
AdapterMode planar16(uint16_t number, uint16_t width, uint16_t height) {
    AdapterMode m = packed(number, width, height);
    // Each plane holds one bit per pixel: 800 pixels take 100 bytes a line.
    m.BytesPerScanLine = static_cast<uint16_t>(width / 8);
    m.NumberOfPlanes = 4;
    m.BitsPerPixel = 4;
    m.MemoryModel = 3;
    return m;
}

// A VBE text mode, its window at B800h.
AdapterMode text(uint16_t number, uint16_t columns, uint16_t rows) {
    AdapterMode m;
    m.number = number;
    // Bit 4 stays clear, so the adapter multiplies the resolution by the character size to get
    // pixels.
    m.ModeAttributes = 0x0F;
    m.WinAAttributes = kWinReadWrite;
    m.WinGranularity = 32;
    m.WinSize = 32;
    m.WinASegment = 0xB800;
    // Two bytes per cell, character and attribute: 80 columns take 160 bytes.
    m.BytesPerScanLine = static_cast<uint16_t>(columns * 2);
    m.XResolution = columns;
    m.YResolution = rows;
    m.XCharSize = 8;
    // 60 rows of 8 lines give 480 pixels, 25 rows of 16 give 400.
    m.YCharSize = rows > 25 ? 8 : 16;
    m.NumberOfPlanes = 4;
    m.BitsPerPixel = 4;
    m.MemoryModel = 0;
    return m;
}

std::vector<AdapterMode> classic_modes() {
    return {packed(0x100, 640, 400),   packed(0x101, 640, 480),  planar16(0x102, 800, 600),
            packed(0x103, 800, 600),   planar16(0x104, 1024, 768), packed(0x105, 1024, 768),
            planar16(0x106, 1280, 1024), packed(0x107, 1280, 1024), text(0x108, 80, 60)};
}

// Keeps the table's order. The closing FFFFh is not added here, as the adapter writes it behind
// the list in its ROM.
std::vector<uint16_t> numbers(const std::vector<AdapterMode>& modes) {
    std::vector<uint16_t> out;
    for (const AdapterMode& m : modes) out.push_back(m.number);
    return out;
}

AdapterProfile classic() {
    AdapterProfile p;
    p.name = "classic";
    p.description = "VBE 1.2, 256-colour modes 100h-107h, 16-colour and text modes (default)";
    p.modes = classic_modes();
    p.mode_list = numbers(p.modes);
    return p;
}

AdapterProfile variant(const char* name, const char* description) {
    // Starts from a full copy, mode list included, so a caller that changes only p.modes would
    // still advertise the classic numbers.
    AdapterProfile p = classic();
    p.name = name;
    p.description = description;
    return p;
}

// The classic 256-colour modes with their windows changed by `shape`.
template <typename Shape>
AdapterProfile reshaped(const char* name, const char* description, Shape shape) {
    AdapterProfile p = variant(name, description);
    p.modes.clear();
    for (AdapterMode m : classic_modes()) {
        // Drops the 4-bit planar and text modes, which leaves 100h, 101h, 103h, 105h and 107h.
        if (m.BitsPerPixel != 8) continue;
        // m is a copy, so the change reaches the profile only through the push_back after it.
        shape(m);
        p.modes.push_back(m);
    }
    p.mode_list = numbers(p.modes);
    return p;
}

AdapterProfile many() {
    AdapterProfile p = variant("many", "eleven acceptable 256-colour modes");
    p.modes = {packed(0x100, 640, 400),  packed(0x101, 640, 480),  packed(0x103, 800, 600),
               packed(0x105, 1024, 768), packed(0x107, 1280, 1024), packed(0x120, 320, 240),
               packed(0x121, 400, 300),  packed(0x122, 512, 384),  packed(0x123, 320, 400),
               packed(0x124, 360, 480),  packed(0x125, 1152, 864)};
    p.mode_list = numbers(p.modes);
    return p;
}

// One mode of every kind the probe turns down, in the order of its tests.
AdapterProfile rejects() {
    AdapterProfile p = variant("rejects", "one mode of each kind the probe rejects");
    AdapterMode unsupported = packed(0x107, 1280, 1024);
    // 1Bh without bit 0: function 01h still describes the mode, but function 02h refuses to set
    // it.
    unsupported.ModeAttributes = 0x1A;
    AdapterMode no_read = packed(0x130, 640, 480);
    no_read.WinAAttributes = kWinWrite;
    AdapterMode no_write = packed(0x131, 640, 480);
    no_write.WinAAttributes = kWinRead;
    AdapterMode gran_zero = packed(0x132, 640, 480);
    gran_zero.WinGranularity = 0;
    AdapterMode size_zero = packed(0x133, 640, 480);
    // Granularity is kept nonzero so that the window size is the only zero here.
    size_zero.WinGranularity = 4;
    size_zero.WinSize = 0;
    AdapterMode gran_large = packed(0x134, 640, 480);
    // The granularity stays 64 KB, twice the window, so window positions would skip memory.
    gran_large.WinSize = 32;
    AdapterMode planar8 = packed(0x135, 320, 240);  // unchained 256 colours, mode X style
    // Depth stays 8 bits, so only the memory model and plane count tell this from a packed mode. A
    // line is 320 / 4 = 80 bytes in each plane.
    planar8.MemoryModel = 3;
    planar8.NumberOfPlanes = 4;
    planar8.BytesPerScanLine = 80;
    AdapterMode short_lines = packed(0x136, 640, 480);
    // Shorter than the 640 bytes that one line of pixels needs.
    short_lines.BytesPerScanLine = 512;
    p.modes = {unsupported, text(0x109, 132, 25), no_read, no_write, gran_zero, size_zero,
               gran_large, planar16(0x102, 800, 600), planar8, short_lines};
    // 150h is listed but function 01h knows nothing about it.
    p.mode_list = {0x150, 0x107, 0x109, 0x130, 0x131, 0x132, 0x133, 0x134, 0x102, 0x135, 0x136};
    return p;
}

AdapterProfile bench() {
    AdapterProfile p = variant("bench", "large 256-colour modes up to 8192x8192, 64 MiB");
    p.modes = {packed(0x101, 640, 480),   packed(0x105, 1024, 768),  packed(0x107, 1280, 1024),
               packed(0x120, 1600, 1200), packed(0x121, 2048, 2048), packed(0x122, 4096, 3072),
               packed(0x123, 4096, 4096), packed(0x124, 8192, 8192)};
    p.mode_list = numbers(p.modes);
    // 64 MiB, exactly what 8192x8192 takes at one byte per pixel. Function 02h refuses a mode only
    // when it needs more than the memory, so this one just fits; the default 4 MiB would already
    // fail 4096x3072.
    p.memory_bytes = 8192u * 8192u;
    return p;
}

std::vector<AdapterProfile> make_profiles() {
    std::vector<AdapterProfile> all;
    // Must stay first: find_adapter_profile falls back to the front of the table.
    all.push_back(classic());
    AdapterProfile vga = variant("vga", "plain VGA, no VBE BIOS");
    // Int 10h then returns on AH = 4Fh with AX unchanged, before any other VBE field is looked at.
    vga.vbe = false;
    vga.modes.clear();
    vga.mode_list.clear();
    all.push_back(vga);
    AdapterProfile vbe11 = variant("vbe11", "VBE version 1.1");
    vbe11.version = 0x0101;
    all.push_back(vbe11);
    AdapterProfile badsig = variant("badsig", "info block signature \"SVGA\"");
    // Four plain characters without a terminator; function 00h copies exactly four bytes.
    badsig.signature[0] = 'S';
    badsig.signature[1] = 'V';
    badsig.signature[2] = 'G';
    badsig.signature[3] = 'A';
    all.push_back(badsig);
    AdapterProfile nomode03 = variant("nomode03", "VBE function 03h fails");
    nomode03.mode03_fails = true;
    all.push_back(nomode03);
    AdapterProfile emptylist = variant("emptylist", "the mode list is empty (FFFFh first)");
    // The mode records stay, so functions 01h and 02h still accept the classic numbers.
    emptylist.mode_list.clear();
    all.push_back(emptylist);
    AdapterProfile nulllist = variant("nulllist", "the mode list pointer is 0");
    // Function 00h then leaves the pointer's bytes zero, though the list itself is still in ROM.
    nulllist.null_list = true;
    all.push_back(nulllist);
    // Positions count in 4 KB steps, so moving on by a whole window takes 16 steps instead of 1.
    all.push_back(reshaped("gran4k", "4 KB window granularity, 64 KB window",
                           [](AdapterMode& m) { m.WinGranularity = 4; }));
    all.push_back(reshaped("splitwin", "window A read-only, window B write-only, both at A000h",
                           [](AdapterMode& m) {
                               // The two windows have separate positions. As both share a segment,
                               // real_memory picks the writable one, so a pointer to A000h follows
                               // window B.
                               m.WinAAttributes = kWinRead;
                               m.WinBAttributes = kWinWrite;
                               m.WinBSegment = kA000;
                           }));
    all.push_back(reshaped("bigwin", "128 KB window at A000h, 64 KB granularity",
                           [](AdapterMode& m) { m.WinSize = 128; }));
    all.push_back(many());
    all.push_back(rejects());
    all.push_back(bench());
    return all;
}

}  // namespace

const std::vector<AdapterProfile>& adapter_profiles() {
    // Built once and never changed, because each adapter keeps pointers to its profile and current
    // mode record.
    static const std::vector<AdapterProfile> all = make_profiles();
    return all;
}

bool adapter_profile_known(std::string_view name) {
    for (const AdapterProfile& p : adapter_profiles())
        if (p.name == name) return true;
    return false;
}

const AdapterProfile& find_adapter_profile(std::string_view name) {
    for (const AdapterProfile& p : adapter_profiles())
        if (p.name == name) return p;
    return adapter_profiles().front();
}

const AdapterMode* find_adapter_mode(const AdapterProfile& profile, uint16_t number) {
    // The result points into profile.modes and is valid only while that vector is left alone. The
    // number is compared whole, so flag bits must be masked off first.
    for (const AdapterMode& m : profile.modes)
        if (m.number == number) return &m;
    return nullptr;
}

}  // namespace platform
