// What the adapter probe prints and stores on each adapter profile, shared by the
// in-process probe test and the end-to-end start-up test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace probe_texts {

// The three fields of a catalogue entry that the probe test compares. Element i of a want list is
// held against catalogue entry i + 1, since entry 0 is expected to be mode 13h at 320 x 200 on
// every profile.
struct Stored {
    uint16_t mode, width, height;
};

// Builds one line per mode in the order given, so the order must be that of the adapter's mode
// list. %X prints the number in upper-case hexadecimal without a prefix: 0x100 gives "Checking
// video mode 100: acceptable". Even an eight-digit number makes a line of 41 characters, well
// within buf.
inline std::string acceptable(const std::vector<unsigned>& modes) {
    std::string out;
    char buf[64];
    for (unsigned m : modes) {
        std::snprintf(buf, sizeof buf, "Checking video mode %X: acceptable\n", m);
        out += buf;
    }
    return out;
}

// The comparison is byte for byte, so the blank after "4" at the end of the bits-per-pixel lines
// counts. The modes marked acceptable here must stay the same as those in kClassicModes.
inline const std::string kClassicText =
    "Checking video mode 100: acceptable\n"
    "Checking video mode 101: acceptable\n"
    "Checking video mode 102: bits per pixel not 8 (256 color): 4 \n"
    "Checking video mode 103: acceptable\n"
    "Checking video mode 104: bits per pixel not 8 (256 color): 4 \n"
    "Checking video mode 105: acceptable\n"
    "Checking video mode 106: bits per pixel not 8 (256 color): 4 \n"
    "Checking video mode 107: acceptable\n"
    "Checking video mode 108: not a graphics mode\n";

// Also the want list of gran4k, splitwin and bigwin, so an edit here changes what four profiles
// expect.
inline const std::vector<Stored> kClassicModes = {
    {0x100, 640, 400}, {0x101, 640, 480}, {0x103, 800, 600}, {0x105, 1024, 768},
    {0x107, 1280, 1024}};

// One profile's expectations. The in-process test compares want_text with the whole console text,
// while the end-to-end test puts newlines and the video mode line around it.
struct Case {
    // Used both as the AdapterMachine profile and as the value of --adapter, so both must know the
    // name.
    const char* profile;
    std::string want_text;
    // At most nine entries: the catalogue holds ten and the first is mode 13h.
    std::vector<Stored> want_catalogue;  // entries 1.. (empty: fall back)
};

// Text and catalogue are separate expectations: "rejects" prints eleven lines and stores nothing,
// and "emptylist" prints nothing at all, yet both must fall back. The rows copy kClassicText and
// kClassicModes, so call this from a test body, when those globals have been constructed.
inline std::vector<Case> cases() {
    return {
        {"classic", kClassicText, kClassicModes},
        {"vga", "No SVGA support.\n", {}},
        {"vbe11", "VESA version 1.1 is below 1.2 - not supported.\n", {}},
        {"badsig", "Invalid VESA Signature - SVGA\n", {}},
        {"nomode03", "Cannot ascertain current video mode from SVGA function 03h.\n", {}},
        {"emptylist", "", {}},
        {"nulllist", "", {}},
        {"gran4k", acceptable({0x100, 0x101, 0x103, 0x105, 0x107}), kClassicModes},
        {"splitwin", acceptable({0x100, 0x101, 0x103, 0x105, 0x107}), kClassicModes},
        {"bigwin", acceptable({0x100, 0x101, 0x103, 0x105, 0x107}), kClassicModes},
        // Eleven acceptable modes: all reported, the first nine stored.
        {"many",
         acceptable({0x100, 0x101, 0x103, 0x105, 0x107, 0x120, 0x121, 0x122, 0x123, 0x124,
                     0x125}),
         {{0x100, 640, 400}, {0x101, 640, 480}, {0x103, 800, 600}, {0x105, 1024, 768},
          {0x107, 1280, 1024}, {0x120, 320, 240}, {0x121, 400, 300}, {0x122, 512, 384},
          {0x123, 320, 400}}},
        {"rejects",
         "Checking video mode 150: not supported\n"
         "Checking video mode 107: not supported in hardware\n"
         "Checking video mode 109: not a graphics mode\n"
         "Checking video mode 130: has no read window\n"
         "Checking video mode 131: no write window\n"
         "Checking video mode 132: window granularity is zero\n"
         "Checking video mode 133: window size is zero\n"
         "Checking video mode 134: window granularity > window size\n"
         "Checking video mode 102: bits per pixel not 8 (256 color): 4 \n"
         "Checking video mode 135: memory model type not = 4 (packed pixels):  3 \n"
         "Checking video mode 136: bytes per scan line (512) < X-Resolution (640)\n",
         {}},
        {"bench", acceptable({0x101, 0x105, 0x107, 0x120, 0x121, 0x122, 0x123, 0x124}),
         {{0x101, 640, 480}, {0x105, 1024, 768}, {0x107, 1280, 1024}, {0x120, 1600, 1200},
          {0x121, 2048, 2048}, {0x122, 4096, 3072}, {0x123, 4096, 4096},
          {0x124, 8192, 8192}}},
        };
}

}  // namespace probe_texts
