// Loading the DAC colour registers.
#include "video/video.h"

namespace video {

void load_palette(platform::Machine& m, int first, int count, const uint8_t* values) {
    bios_set_dac_block(m, first, count, values);
}

}  // namespace video
