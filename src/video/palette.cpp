// Loading the DAC colour registers.
#include <algorithm>
#include <cstring>

#include "video/video.h"

namespace video {

void load_palette(platform::Machine& m, VideoState& v, int first, int count, const uint8_t* values) {
    bios_set_dac_block(m, first, count, values);
    // The record grows only where it stays one run of registers from 0: every load starts
    // at register 0 or inside what was loaded before.
    const int registers = static_cast<int>(v.dac_values.size() / 3);
    if (first < 0 || first > v.dac_registers || count <= 0) return;
    const int n = std::min(count, registers - first);
    if (n <= 0) return;
    std::memmove(&v.dac_values[static_cast<size_t>(3 * first)], values, static_cast<size_t>(3 * n));
    v.dac_registers = std::max(v.dac_registers, first + n);
}

}  // namespace video
