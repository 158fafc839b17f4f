// Chooses the presentation of graphics: the SDL2 window, or the terminal as fallback.
#include <algorithm>

#include "platform/interactive/interactive.h"
#include "platform/interactive/display_parts.h"

namespace platform {

Placement place_picture(int width, int height, int area_w, int area_h) {
    Placement p;
    if (width <= 0 || height <= 0 || area_w <= 0 || area_h <= 0) return p;
    // The monitor is 4:3 whatever the mode, so the picture's height is 3/4 of its width.
    int fit_w = std::min(area_w, area_h * 4 / 3);
    int multiple = fit_w / width;
    p.w = multiple >= 1 ? multiple * width : fit_w;
    p.h = std::min(area_h, (p.w * 3 + 2) / 4);
    p.x = (area_w - p.w) / 2;
    p.y = (area_h - p.h) / 2;
    return p;
}

std::unique_ptr<Display> make_display(const std::string& kind, std::string& error) {
    if (kind == "terminal") return make_terminal_display(1);
    if (kind == "window") return make_window_display(error);
    if (kind == "auto") {
        std::string ignored;
        std::unique_ptr<Display> window = make_window_display(ignored);
        if (window) return window;
        return make_terminal_display(1);
    }
    error = "unknown display \"" + kind + "\" (auto, window or terminal)";
    return nullptr;
}

#ifndef PALIMAR_HAVE_SDL
std::unique_ptr<Tone> make_tone() { return nullptr; }

std::unique_ptr<Display> make_window_display(std::string& error) {
    error = "cannot open a window: this palimar was built without SDL2";
    return nullptr;
}
#endif

}  // namespace platform
