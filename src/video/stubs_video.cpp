// Temporary stand-ins until the video services land.
#include "video/video.h"

namespace video {
uint16_t vbe_get_mode_info(platform::Machine&, uint16_t, ModeInfoBlock&) { return 0x4F01; }
void probe_adapter(platform::Machine&, VideoState&) {}
void set_display_mode(platform::Machine&, VideoState&, bool) {}
void select_bank(platform::Machine&, VideoState&, int32_t) {}
void load_palette(platform::Machine&, int, int, const uint8_t*) {}
}  // namespace video
