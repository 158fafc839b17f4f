// Helpers of the display tests: driving the emulated adapter through int 10h, and the
// colours the screen shows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/adapter.h"
#include "support/gif_builder.h"
#include "support/pseudo_terminal.h"

namespace display_test {

// int 10h with AX (and BX): 0013h, 0003h, 4F02h with the VBE mode in BX.
inline void set_mode(platform::Adapter& a, uint16_t ax, uint16_t bx = 0) {
    platform::Registers r;
    r.ax = ax;
    r.bx = bx;
    a.int10(r);
}

// Loads DAC registers from `first` on with 6-bit r, g, b triples (int 10h, 1012h), the
// table passed in conventional memory at 2000:0000.
inline void load_dac(platform::Adapter& a, int first, const std::vector<uint8_t>& rgb) {
    std::memcpy(a.real_memory(0x2000, 0), rgb.data(), rgb.size());
    platform::Registers r;
    r.ax = 0x1012;
    r.bx = static_cast<uint16_t>(first);
    r.cx = static_cast<uint16_t>(rgb.size() / 3);
    r.es = 0x2000;
    r.dx = 0;
    a.int10(r);
}

// The 8-bit colour 0xRRGGBB that a 6-bit DAC value shows.
inline uint32_t shown(uint8_t r, uint8_t g, uint8_t b) {
    auto e = [](uint8_t v) { return uint32_t((v << 2) | (v >> 4)); };
    return e(r) << 16 | e(g) << 8 | e(b);
}

// The colour shown for entry `index` of a GIF colour table: 8 bits cut to the DAC's 6.
inline uint32_t shown(const support::Bytes& table, int index) {
    const uint8_t* c = table.data() + 3 * index;
    return shown(uint8_t(c[0] >> 2), uint8_t(c[1] >> 2), uint8_t(c[2] >> 2));
}

inline std::string hex(uint32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06X", c);
    return buf;
}

// From palimar's start-up (no TEMP or TMP: two notices to pass) to the display of
// samples/`name` in the default mode; false with what was on the terminal in `why`.
inline bool open_sample(support::Pty& term, const std::string& name, std::string& why) {
    const char* expected[] = {"Press any key to continue", "Press any key to continue", "Filename: ",
                              "Enter your choice"};
    const std::string answers[] = {" ", " ", "samples/" + name + "\r", "\r"};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (!term.wait_for(expected[i], 20, at)) {
            why = std::string("no \"") + expected[i] + "\" in:\n" + term.output;
            return false;
        }
        at = term.output.find(expected[i], at) + 1;
        term.type(answers[i]);
    }
    return true;
}

}  // namespace display_test
