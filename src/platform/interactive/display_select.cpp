// Chooses the presentation of graphics: the SDL2 window, the terminal as fallback, or
// nowhere, said once.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/console.h"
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

namespace {

// No place for graphics: the first graphics mode gets one line on standard error saying
// so and how to get the pictures; keys, beeps and timing go on as elsewhere.
class NoGraphicsDisplay final : public Display {
public:
    explicit NoGraphicsDisplay(std::string reason) : reason_(std::move(reason)) {}

    void update(const Adapter& adapter, double, std::deque<Key>&) override {
        if (said_ || !adapter.graphics()) return;
        said_ = true;
        const std::string line = "palimar: graphics cannot be shown here (" + reason_ +
                                 "); run with --headless --snapshots DIR to get each picture as a PNG file\n";
        ssize_t ignored = ::write(2, line.data(), line.size());
        (void)ignored;
    }
    double next_due(double) override { return std::numeric_limits<double>::infinity(); }
    bool beep() override { return beeper_.beep(); }
    void shutdown() override {}

private:
    std::string reason_;
    bool said_ = false;
    Beeper beeper_;
};

}  // namespace

std::unique_ptr<Display> make_display(const std::string& kind, bool terminal_output, std::string& error) {
    if (kind == "window") return make_window_display(error);
    if (kind != "auto" && kind != "terminal") {
        error = "unknown display \"" + kind + "\" (auto, window or terminal)";
        return nullptr;
    }
    std::string no_window;
    if (kind == "auto") {
        std::unique_ptr<Display> window = make_window_display(no_window);
        if (window) return window;
        no_window = "no window can be opened, and ";
    }
    if (terminal_output && terminal_has_graphics()) return make_terminal_display(1);
    const char* term = std::getenv("TERM");
    const std::string why = !terminal_output               ? "standard output is not a terminal"
                            : term == nullptr || *term == 0 ? "TERM is not set"
                                                            : "TERM=" + screen_safe(term);
    return std::make_unique<NoGraphicsDisplay>(no_window + why);
}

#ifndef PALIMAR_HAVE_SDL
std::unique_ptr<Tone> make_tone() { return nullptr; }

std::unique_ptr<Display> make_window_display(std::string& error) {
    error = "cannot open a window: this palimar was built without SDL2";
    return nullptr;
}
#endif

}  // namespace platform
