// The palette fade that ends a display, and the end of the display.
#include <algorithm>

#include "view/view.h"

namespace view {

namespace {

constexpr uint16_t kInputStatus = 0x3DA;  // VGA input status register 1
constexpr uint8_t kRetrace = 0x08;        // bit 3: vertical retrace in progress
constexpr int kBlockBytes = 96;           // 32 colour registers per reload

// Waits for the start of a vertical retrace, then for its end, so that the next block's
// wait runs into the next frame. Leaves early when the machine is stopping.
void wait_retrace(platform::Machine& m) {
    while ((m.port_in(kInputStatus) & kRetrace) == 0) {
        if (m.stopping()) return;
        m.idle(platform::WaitFor::Retrace);
    }
    while ((m.port_in(kInputStatus) & kRetrace) != 0) {
        if (m.stopping()) return;
        m.idle(platform::WaitFor::Retrace);
    }
}

}  // namespace

// Lowers every non-zero byte of the DAC registers the file loaded by one per pass, starting
// from their values as they stand in the DAC, and reloads, one block per retrace, only the
// blocks that changed; a pass that lowers nothing ends the fade. The palette's owner is
// told that it is black once the fade is over (end_file's result).
void fade_out(platform::Machine& m, video::VideoState& video) {
    std::array<uint8_t, 768> palette = video.dac_values;
    const int bytes = 3 * std::clamp(video.dac_registers, 0, static_cast<int>(palette.size() / 3));
    int fade_changes;
    do {
        fade_changes = 0;
        for (int s = 0; s < bytes; s += kBlockBytes) {
            const int n = std::min(kBlockBytes, bytes - s);
            int lowered = 0;
            for (int i = s; i < s + n; ++i) {
                uint8_t& c = palette[static_cast<size_t>(i)];
                if (c > 0) {
                    --c;
                    ++lowered;
                }
            }
            if (lowered == 0) continue;  // neither waited for nor reloaded
            fade_changes += lowered;
            wait_retrace(m);
            video::load_palette(m, video, s / 3, n / 3, &palette[static_cast<size_t>(s)]);
        }
    } while (fade_changes != 0);
}

bool end_file(platform::Machine& m, ViewState& v, video::VideoState& video, bool graphics_shown) {
    v.interrupt_key.reset();
    m.waiting_for("");
    if (!graphics_shown) return false;
    // Every register an image of the file loaded fades, also those that the last image's
    // table does not reach; with nothing loaded the adapter's palette stays as it is.
    const bool fade = video.dac_registers > 0;
    if (fade) fade_out(m, video);
    video::set_display_mode(m, video, false);
    // The fade cannot be interrupted: a key pressed again meanwhile ("nothing happens")
    // must not answer the prompt that follows.
    m.drop_typed_keys();
    return fade;
}

}  // namespace view
