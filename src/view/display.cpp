// The display cycle: the pause and disposal after an image, the command keys with the
// viewport, and the redisplay that walks the file again.
#include <algorithm>

#include "decode/decode.h"
#include "text/text.h"
#include "view/view.h"

namespace view {

namespace {

// The pause after an image: a busy loop on the time of day, cut short by a key (which it
// keeps as the interrupt) or by the machine stopping. The times are single precision, and
// a reading below the start time means midnight has passed.
void pause(platform::Machine& m, ViewState& v, uint16_t delay_time) {
    const float start = static_cast<float>(m.time_of_day());
    const float end = start + static_cast<float>(delay_time) * 0.01f;
    for (;;) {
        platform::Key k;
        if (m.poll_key(k)) {
            take_interrupt(v, k);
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
void dispose(platform::Machine& m, const gif::ImageState& im, video::VideoState& video, uint8_t background) {
    decode::Rect r;
    r.left = std::max<int32_t>(0, im.image_left);
    r.right = std::min(video.max_x, im.image_right);
    r.top = std::max<int32_t>(0, im.image_top);
    r.bottom = std::min(video.max_y, im.image_bottom);
    if (r.right >= r.left && r.bottom >= r.top) decode::fill_background(m, video, r, background);
}

}  // namespace

void reset_view(ViewState& v) {
    v.scroll_x = 0;
    v.scroll_y = 0;
    v.extent_right = 0;
    v.extent_bottom = 0;
    v.interrupt_key.reset();
    v.use_transparency = true;
}

void widen_extent(ViewState& v, int32_t right_edge, int32_t bottom_edge) {
    v.extent_right = std::max(v.extent_right, right_edge);
    v.extent_bottom = std::max(v.extent_bottom, bottom_edge);
}

void take_interrupt(ViewState& v, platform::Key k) {
    v.interrupt_key = k;
}

bool key_interrupts(platform::Machine& m, ViewState& v) {
    platform::Key k;
    if (!v.interrupt_key && m.poll_key(k)) take_interrupt(v, k);
    return v.interrupt_key.has_value();
}

const char* to_string(AfterImage a) {
    switch (a) {
    case AfterImage::NextBlock: return "NextBlock";
    case AfterImage::Interrupted: return "Interrupted";
    }
    return "?";
}

const char* to_string(Command c) {
    switch (c) {
    case Command::EndDisplay: return "EndDisplay";
    case Command::Redisplay: return "Redisplay";
    case Command::BeepAgain: return "BeepAgain";
    }
    return "?";
}

AfterImage after_image(platform::Machine& m, ViewState& v, const gif::GraphicControl& g,
                       const gif::ImageState& im, video::VideoState& video, uint8_t background) {
    if (g.gce_pending == 0) return AfterImage::NextBlock;
    if (g.delay_time > 0) pause(m, v, g.delay_time);
    if (key_interrupts(m, v)) return AfterImage::Interrupted;
    if (g.disposal_method == 2 || g.disposal_method == 3) dispose(m, im, video, background);
    return AfterImage::NextBlock;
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
    case kUpperT: r.use_transparency = true; break;
    case kLowerT: r.use_transparency = false; break;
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
        r.command = v.interrupt_key ? Command::Redisplay : Command::BeepAgain;
        return r;
    }
    r.command = Command::Redisplay;
    return r;
}

Command await_command(platform::Machine& m, ViewState& v, const video::VideoState& video) {
    m.waiting_for(text::kDoneStatus);
    m.beep();
    platform::Key k;
    if (!text::next_key(m, k)) return Command::EndDisplay;  // no more input: as Return
    const CommandResult r = command_for(key_code(k), v, video.max_x, video.max_y);
    if (r.command == Command::Redisplay) {
        v.scroll_x = r.scroll_x;
        v.scroll_y = r.scroll_y;
        v.use_transparency = r.use_transparency;
    }
    return r.command;
}

void redisplay(platform::Machine& m, ViewState& v, video::VideoState& video, uint8_t background,
               bool graphics_shown) {
    v.interrupt_key.reset();
    if (!graphics_shown) return;
    m.waiting_for(text::kDrawingStatus);
    decode::fill_background(m, video, {0, 0, video.max_x, video.max_y}, background);
}

}  // namespace view
