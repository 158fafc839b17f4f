// The display cycle: the pause and disposal after an image, the command keys with the
// viewport, and the redisplay that walks the file again.
#include <algorithm>

#include "driver/program.h"
#include "text/text.h"

namespace view {

namespace {

void take_interrupt(ViewState& v, platform::Key k) {
    v.interrupt_key = k;
    v.interrupted = true;
}

// The pause after an image: a busy loop on the time of day, cut short by a key (which it
// keeps as the interrupt) or by the machine stopping. The times are single precision, and
// a reading below the start time means midnight has passed.
void pause(Program& p, uint16_t delay_time) {
    platform::Machine& m = p.machine;
    const float start = static_cast<float>(m.time_of_day());
    const float end = start + static_cast<float>(delay_time) * 0.01f;
    for (;;) {
        platform::Key k;
        if (m.poll_key(k)) {
            take_interrupt(p.view, k);
            return;
        }
        if (m.stopping()) return;
        float now = static_cast<float>(m.time_of_day());
        if (now < start) now += 86400.0f;
        if (now > end) return;
        m.idle(platform::WaitFor::Time);
    }
}

// Disposal methods 2 and 3: the image's rectangle, clipped to the screen, gets the
// background colour; nothing when it lies wholly off the screen.
void dispose(Program& p) {
    gif::ImageState& im = p.image;
    im.image_left = std::max<int32_t>(0, im.image_left);
    im.image_right = std::min(p.video.max_x, im.image_right);
    im.image_top = std::max<int32_t>(0, im.image_top);
    im.image_bottom = std::min(p.video.max_y, im.image_bottom);
    if (im.image_right >= im.image_left && im.image_bottom >= im.image_top)
        decode::fill_background(p);
}

}  // namespace

Step after_image(Program& p) {
    gif::GraphicControl& g = p.gce;
    if (g.gce_pending == 0) return Step::BlockLoop;
    g.gce_pending = 0;
    if (g.delay_time > 0) pause(p, g.delay_time);
    platform::Key k;
    if (!p.view.interrupted && p.machine.poll_key(k)) take_interrupt(p.view, k);
    if (p.view.interrupted) return Step::AwaitCommand;
    if (g.disposal_method == 2 || g.disposal_method == 3) dispose(p);
    return Step::BlockLoop;
}

int key_code(platform::Key k) { return k.ch != 0 ? k.ch : -static_cast<int>(k.scan); }

// Sums are 32-bit, so offsets and extents near 32767 (or up to 65535 + 65535) cannot
// overflow.
CommandResult command_for(int code, const ViewState& v, int32_t max_x, int32_t max_y) {
    CommandResult r;
    r.scroll_x = v.scroll_x;
    r.scroll_y = v.scroll_y;
    r.use_transparency = v.use_transparency;
    const int32_t step_x = (max_x + 1) / 2, step_y = (max_y + 1) / 2;
    const bool right_shown = v.scroll_x + max_x + 1 > v.extent_right;
    const bool bottom_shown = v.scroll_y + max_y + 1 > v.extent_bottom;
    bool move = true;
    switch (code) {
    case kReturn: r.command = Command::EndDisplay; return r;
    case kUpperT: r.use_transparency = 1; break;
    case kLowerT: r.use_transparency = 0; break;
    case kHome:
        move = v.scroll_x != 0 || v.scroll_y != 0;
        r.scroll_x = 0;
        r.scroll_y = 0;
        break;
    case kUp:
    case kPgUp:
        move = v.scroll_y != 0;
        r.scroll_y = std::max<int32_t>(0, v.scroll_y - step_y);
        break;
    case kLeft:
        move = v.scroll_x != 0;
        r.scroll_x = std::max<int32_t>(0, v.scroll_x - step_x);
        break;
    case kRight:
        move = !right_shown;
        r.scroll_x = std::min(v.scroll_x + step_x, v.extent_right - max_x);
        break;
    case kEnd:
        move = !(right_shown && bottom_shown);
        if (!right_shown) r.scroll_x = v.extent_right - max_x;
        if (!bottom_shown) r.scroll_y = v.extent_bottom - max_y;
        break;
    case kDown:
    case kPgDn:
        move = !bottom_shown;
        r.scroll_y = std::min(v.scroll_y + step_y, v.extent_bottom - max_y);
        break;
    default: move = false; break;
    }
    if (!move) {
        // No move: an interrupted display is drawn again as it was, a finished one waits
        // for the next key.
        r.scroll_x = v.scroll_x;
        r.scroll_y = v.scroll_y;
        r.command = v.interrupted ? Command::Redisplay : Command::BeepAgain;
        return r;
    }
    r.command = Command::Redisplay;
    return r;
}

Step await_command(Program& p) {
    platform::Machine& m = p.machine;
    m.beep();
    platform::Key k;
    if (!text::next_key(m, k)) return Step::EndFile;  // no more input: as Return
    const CommandResult r = command_for(key_code(k), p.view, p.video.max_x, p.video.max_y);
    switch (r.command) {
    case Command::EndDisplay: return Step::EndFile;
    case Command::BeepAgain: return Step::AwaitCommand;
    case Command::Redisplay: break;
    }
    p.view.scroll_x = r.scroll_x;
    p.view.scroll_y = r.scroll_y;
    p.view.use_transparency = r.use_transparency;
    return Step::Redisplay;
}

// Walks the file again from its first block. The whole screen gets the background colour
// first; while no image has been shown the screen is still in text mode, and the walk
// just repeats the report there.
Step redisplay(Program& p) {
    p.view.interrupted = false;
    p.view.interrupt_key = {};
    p.walk.display_pass = 2;
    p.log.logging_on = 0;
    // An extension left pending by an interrupted image or an image-less end of the walk
    // must not apply to the first image of the new walk.
    p.gce.gce_pending = 0;
    gif::set_file_position(p, p.walk.first_block_position);
    if (p.log.images_shown > 0) {
        p.image.image_left = 0;
        p.image.image_right = p.video.max_x;
        p.image.image_top = 0;
        p.image.image_bottom = p.video.max_y;
        decode::fill_background(p);
    }
    return Step::BlockLoop;
}

}  // namespace view
