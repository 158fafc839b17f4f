// What the window and the terminal display share of a frame: when it is due, and the
// picture's rows it shows.
#include <algorithm>
#include <cstring>

#include "platform/adapter.h"
#include "platform/interactive/display_parts.h"

namespace platform {

bool frame_due(double now, double refresh_hz, double least, double last_change, double& next_frame) {
    if (now < next_frame - 1.0) next_frame = now;  // the clock went back (midnight)
    if (now < next_frame) return false;
    double period = std::max(1.0 / (refresh_hz > 1.0 ? refresh_hz : 70.0), least);
    if (now - last_change > kStillAfter) period = std::max(period, kStillPeriod);
    next_frame = (now - next_frame < period) ? next_frame + period : now + period;
    return true;
}

bool copy_visible_rows(const Adapter& adapter, size_t width, size_t height, uint8_t* shadow) {
    const uint8_t* memory = adapter.display_memory();
    const size_t size = adapter.display_memory_size(), stride = adapter.bytes_per_line();
    bool changed = false;
    for (size_t y = 0; y < height; ++y) {
        const size_t at = y * stride;
        const size_t n = at < size ? std::min(width, size - at) : 0;
        uint8_t* row = shadow + y * width;
        if (n > 0 && std::memcmp(row, memory + at, n) != 0) {
            std::memcpy(row, memory + at, n);
            changed = true;
        }
    }
    return changed;
}

}  // namespace platform
