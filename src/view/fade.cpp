// The palette fade that ends a display, and the end-of-file steps.
#include <algorithm>

#include "driver/program.h"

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

// Lowers every non-zero palette byte by one per pass and reloads, one block per retrace,
// only the blocks that changed; a pass that lowers nothing ends the fade.
void fade_out(Program& p) {
    gif::PaletteState& pal = p.palette;
    const int bytes = std::clamp(pal.palette_bytes, 0, static_cast<int>(pal.current_palette.size()));
    int fade_changes;
    do {
        fade_changes = 0;
        for (int s = 0; s < bytes; s += kBlockBytes) {
            const int n = std::min(kBlockBytes, bytes - s);
            int lowered = 0;
            for (int i = s; i < s + n; ++i) {
                uint8_t& c = pal.current_palette[static_cast<size_t>(i)];
                if (c > 0) {
                    --c;
                    ++lowered;
                }
            }
            if (lowered == 0) continue;  // neither waited for nor reloaded
            fade_changes += lowered;
            wait_retrace(p.machine);
            video::load_palette(p.machine, s / 3, n / 3, &pal.current_palette[static_cast<size_t>(s)]);
        }
    } while (fade_changes != 0);
}

// Ends a display: fade and the start-up mode when an image was shown (the screen is in
// graphics then), then the closing actions.
Step end_file(Program& p) {
    p.view.interrupted = false;
    p.view.interrupt_key = {};
    if (p.log.images_shown > 0) {
        if (p.palette.palette_entries > 0) fade_out(p);
        video::set_display_mode(p.machine, p.video, false);
    }
    return Step::CloseFile;
}

// Closes the GIF file and the file's log record; every file leaves through here.
Step close_file(Program& p) {
    if (p.file.open) {
        platform::close_input(p.file.image_file);
        p.file.open = false;
    }
    gif::finish_log(p);
    return Step::Done;
}

}  // namespace view
