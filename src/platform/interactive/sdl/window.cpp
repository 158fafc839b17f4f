// Graphics in an SDL2 window: display memory through the DAC at the mode's resolution,
// scaled to the 4:3 shape of a monitor (the nearest pixel at 1:1 and above, so whole
// multiples stay sharp; below 1:1 the average of each window pixel's area), presented at
// the emulated refresh when what it shows changed: the visible pixels, or a DAC register
// that one of them uses. The title names the file and the mode.
#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/interactive/display_parts.h"

namespace platform {
namespace {

constexpr double kEventPeriod = 0.010;  // seconds between looks at the window's events
// After kStillAfter without a change the picture is compared only every kStillPeriod
// (display_parts.h), so a program waiting at a still picture costs next to nothing; a
// change brings back the rate.
constexpr double kStillEventPeriod = 0.04;  // keys still arrive well within a glance
// A closed window gives Return again whenever the last one was taken and the program is
// still in graphics: the first may only have interrupted a drawing, a pause or the settle.
constexpr double kReturnRepeat = 0.5;
constexpr double kNever = std::numeric_limits<double>::infinity();
// The fastest a picture below 1:1 is presented: averaging it takes a few milliseconds.
constexpr double kSmallerPeriod = 1.0 / 30;

// A keystroke in the window as the PC keyboard gives it; false for keys it does not
// give (modifiers alone) and for characters, which arrive as text input.
bool window_key(const SDL_Keysym& sym, Key& key) {
    const bool numlock = (sym.mod & KMOD_NUM) != 0;
    switch (sym.scancode) {
    case SDL_SCANCODE_UP: key = {0, scan::Up}; return true;
    case SDL_SCANCODE_DOWN: key = {0, scan::Down}; return true;
    case SDL_SCANCODE_LEFT: key = {0, scan::Left}; return true;
    case SDL_SCANCODE_RIGHT: key = {0, scan::Right}; return true;
    case SDL_SCANCODE_HOME: key = {0, scan::Home}; return true;
    case SDL_SCANCODE_END: key = {0, scan::End}; return true;
    case SDL_SCANCODE_PAGEUP: key = {0, scan::PgUp}; return true;
    case SDL_SCANCODE_PAGEDOWN: key = {0, scan::PgDn}; return true;
    case SDL_SCANCODE_INSERT: key = {0, scan::Ins}; return true;
    case SDL_SCANCODE_DELETE: key = {0, scan::Del}; return true;
    case SDL_SCANCODE_F1: case SDL_SCANCODE_F2: case SDL_SCANCODE_F3: case SDL_SCANCODE_F4:
    case SDL_SCANCODE_F5: case SDL_SCANCODE_F6: case SDL_SCANCODE_F7: case SDL_SCANCODE_F8:
    case SDL_SCANCODE_F9: case SDL_SCANCODE_F10:
        key = {0, static_cast<uint8_t>(scan::F1 + (sym.scancode - SDL_SCANCODE_F1))};
        return true;
    case SDL_SCANCODE_F12: key = {0, scan::F12}; return true;
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: key = {13, 0}; return true;
    case SDL_SCANCODE_ESCAPE: key = {27, 0}; return true;
    case SDL_SCANCODE_BACKSPACE: key = {8, 0}; return true;
    case SDL_SCANCODE_TAB:
        key = (sym.mod & KMOD_SHIFT) ? Key{0, 15} : Key{9, 0};  // Shift+Tab is 0, 15 on the PC
        return true;
    default: break;
    }
    if (!numlock) {  // the keypad's second labels
        switch (sym.scancode) {
        case SDL_SCANCODE_KP_8: key = {0, scan::Up}; return true;
        case SDL_SCANCODE_KP_2: key = {0, scan::Down}; return true;
        case SDL_SCANCODE_KP_4: key = {0, scan::Left}; return true;
        case SDL_SCANCODE_KP_6: key = {0, scan::Right}; return true;
        case SDL_SCANCODE_KP_7: key = {0, scan::Home}; return true;
        case SDL_SCANCODE_KP_1: key = {0, scan::End}; return true;
        case SDL_SCANCODE_KP_9: key = {0, scan::PgUp}; return true;
        case SDL_SCANCODE_KP_3: key = {0, scan::PgDn}; return true;
        case SDL_SCANCODE_KP_0: key = {0, scan::Ins}; return true;
        case SDL_SCANCODE_KP_PERIOD: key = {0, scan::Del}; return true;
        default: break;
        }
    }
    const bool ctrl = (sym.mod & KMOD_CTRL) != 0, alt = (sym.mod & KMOD_ALT) != 0;
    if (ctrl && !alt && sym.sym >= SDLK_a && sym.sym <= SDLK_z) {
        key = {static_cast<uint8_t>(sym.sym - SDLK_a + 1), 0};
        return true;
    }
    return false;
}

// Text input is UTF-8; the program's keyboard gives ASCII characters.
void append_text(const char* text, std::deque<Key>& keys) {
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (*c >= 32 && *c < 127) keys.push_back({*c, 0});
    }
}

class WindowDisplay final : public Display {
public:
    ~WindowDisplay() override {
        shutdown();
        beeper_.tone.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (SDL_WasInit(0) == 0) SDL_Quit();  // also lets go of D-Bus, which SDL opened
    }

    void update(const Adapter& adapter, double now, std::deque<Key>& keys) override {
        if (!adapter.graphics()) {
            // A Return given for a closed window that the program did not need (the window
            // was closed during the fade, say) would end the program at its next prompt.
            if (dismissed_ && !keys.empty() && keys.back().ch == 13 && keys.back().scan == 0) {
                keys.pop_back();
            }
            close_window();
            dismissed_ = false;
            return;
        }
        if (window_ == nullptr || adapter.mode() != mode_) {
            if (dismissed_ && adapter.mode() == mode_) return;
            dismissed_ = false;
            if (!open_window(adapter)) return;
        }
        if (dismissed_) {
            if (keys.empty() && (now - last_return_ >= kReturnRepeat || now < last_return_)) {
                keys.push_back({13, 0});
                last_return_ = now;
            }
            return;
        }
        if (now < next_events_ - 1.0 || now >= next_events_ || events_waiting()) {
            const size_t before = keys.size();
            last_return_ = now;  // a close found now gives its first Return now
            pump_events(keys);
            if (keys.size() != before) last_change_ = now;  // typing: answer at once
            next_events_ = now + (now - last_change_ > kStillAfter ? kStillEventPeriod : kEventPeriod);
            if (dismissed_) return;
        }
        frame_due_ = !frame_due(now, adapter.refresh_hz(), smaller_ ? kSmallerPeriod : 0.0, last_change_, next_frame_);
        if (frame_due_) return;  // an update came before the next frame's time
        const bool pixels = take_picture(adapter);
        if (pixels) note_colours_in_use();
        if (pixels || colours_changed(adapter)) {
            convert(adapter);
            repaint_ = true;
            last_change_ = now;
        }
        if (repaint_) present();
    }

    void catch_up(const Adapter& adapter, double now, std::deque<Key>& keys) override {
        if (!frame_due_) return;
        next_frame_ = now;
        update(adapter, now, keys);
    }

    double next_due(double now) override {
        if (window_ == nullptr) return kNever;
        if (dismissed_) return last_return_ + kReturnRepeat;
        // Events the display server sent while the picture was presented wait in a queue
        // that the descriptor does not show.
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return now;
        if (frame_due_ || repaint_) return next_frame_;
        return events_fd_ >= 0 ? kNever : next_events_;
    }

    int event_fd() const override { return window_ != nullptr ? events_fd_ : -1; }

    bool beep() override { return beeper_.beep(); }

    void shutdown() override { close_window(); }

    void viewing(const std::string& file) override {
        file_ = file;
        if (window_ != nullptr) SDL_SetWindowTitle(window_, title().c_str());
    }

    void waiting_for(const std::string& words) override {
        words_ = words;
        if (window_ != nullptr) SDL_SetWindowTitle(window_, title().c_str());
    }

private:
    // "Palimar - bounce.gif - 13h 320 x 200 - drawing - any key interrupts": the program,
    // the file, the mode and its size, what the program waits for.
    std::string title() const {
        std::string t = "Palimar";
        if (!file_.empty()) t += " - " + file_;
        if (width_ > 0) {
            char mode[48];
            std::snprintf(mode, sizeof mode, " - %Xh %d x %d", mode_, width_, height_);
            t += mode;
        }
        if (!words_.empty()) t += " - " + words_;
        return t;
    }

    bool open_window(const Adapter& adapter) {
        const int width = adapter.width(), height = adapter.height();
        if (width <= 0 || height <= 0) return false;
        mode_ = adapter.mode();
        if (window_ == nullptr) {
            SDL_Rect usable{0, 0, 1024, 768};
            SDL_GetDisplayUsableBounds(0, &usable);
            // The first whole multiple of the 4:3 picture that leaves a margin on the desktop.
            Placement size = place_picture(width, height, usable.w * 9 / 10, usable.h * 9 / 10);
            Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
            if (fullscreen_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
            window_ = SDL_CreateWindow("Palimar", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       std::max(size.w, 1), std::max(size.h, 1), flags);
            if (window_ == nullptr) return false;
            renderer_ = SDL_CreateRenderer(window_, -1, 0);
            if (renderer_ != nullptr && software_opengl(renderer_)) {
                // OpenGL drawn by the CPU (Mesa's llvmpipe, as under Xvfb) spends several
                // times the CPU of SDL's own renderer, which scales the picture straight
                // into the window's shared-memory image: a fade in a window of 1920 x 1200,
                // 26-29% of a core against 7-8%.
                SDL_DestroyRenderer(renderer_);
                renderer_ = nullptr;
            }
            if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
            if (renderer_ == nullptr) {
                close_window();
                return false;
            }
            SDL_RaiseWindow(window_);
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            events_fd_ = -1;
            if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11)
                events_fd_ = ConnectionNumber(info.info.x11.display);
        } else if (!fullscreen_) {
            SDL_Rect usable{0, 0, 1024, 768};
            SDL_GetDisplayUsableBounds(0, &usable);
            Placement size = place_picture(width, height, usable.w * 9 / 10, usable.h * 9 / 10);
            SDL_SetWindowSize(window_, std::max(size.w, 1), std::max(size.h, 1));
        }
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, width, height);
        if (texture_ == nullptr) {
            close_window();
            return false;
        }
        opaque(texture_);
        width_ = width;
        height_ = height;
        shadow_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        scaled_w_ = scaled_h_ = 0;
        SDL_SetWindowTitle(window_, title().c_str());
        fresh_ = true;  // draw the first frame whatever it holds
        next_frame_ = 0.0;
        last_change_ = 0.0;
        return true;
    }

    // An OpenGL renderer whose OpenGL is drawn by the CPU (llvmpipe, softpipe, swrast), unless
    // the user chose the renderer (SDL_RENDER_DRIVER).
    static bool software_opengl(SDL_Renderer* renderer) {
        if (SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr) return false;
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr ||
            std::strncmp(info.name, "opengl", 6) != 0)
            return false;
        using GetString = const unsigned char* (*)(unsigned);
        const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const unsigned kRenderer = 0x1F01;  // GL_RENDERER
        const char* name = get_string != nullptr ? reinterpret_cast<const char*>(get_string(kRenderer)) : nullptr;
        if (name == nullptr) return false;
        for (const char* part : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
            if (std::strstr(name, part) != nullptr) return true;
        return false;
    }

    // The picture's pixels are opaque: copied over what lies beneath, not blended with it
    // (SDL blends a texture with an alpha channel by default, which the software renderer
    // does pixel by pixel).
    static void opaque(SDL_Texture* texture) { SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE); }

    void close_window() {
        if (small_ != nullptr) SDL_DestroyTexture(small_);
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        small_ = nullptr;
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            SDL_PumpEvents();  // lets the window's destruction reach the display server
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        }
    }

    void pump_events(std::deque<Key>& keys) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
            case SDL_QUIT: dismiss(keys); break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) dismiss(keys);
                else repaint_ = true;  // exposed, resized, restored: paint again
                break;
            case SDL_KEYDOWN: key_down(event.key.keysym, keys); break;
            case SDL_TEXTINPUT: append_text(event.text.text, keys); break;
            default: break;
            }
            if (dismissed_) return;
        }
    }

    void key_down(const SDL_Keysym& sym, std::deque<Key>& keys) {
        const bool alt = (sym.mod & KMOD_ALT) != 0;
        if (sym.scancode == SDL_SCANCODE_F11 ||
            (alt && (sym.scancode == SDL_SCANCODE_RETURN || sym.scancode == SDL_SCANCODE_KP_ENTER))) {
            fullscreen_ = !fullscreen_;
            SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            repaint_ = true;
            return;
        }
        const bool ctrl = (sym.mod & KMOD_CTRL) != 0;
        if (ctrl && !alt && sym.sym == SDLK_c) {  // Ctrl+C in the window, as in the terminal
            std::raise(SIGINT);
            return;
        }
        Key key;
        if (window_key(sym, key)) keys.push_back(key);
    }

    // Closing the window is Return: the command wait ends, a display is interrupted.
    void dismiss(std::deque<Key>& keys) {
        keys.push_back({13, 0});
        dismissed_ = true;
        if (window_ != nullptr) SDL_HideWindow(window_);
    }

    // The display server has events that update() has not taken yet.
    bool events_waiting() const {
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
        if (events_fd_ < 0) return false;
        pollfd p{events_fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    // Copies the visible area when it changed since the last frame (or the window is new).
    bool take_picture(const Adapter& adapter) {
        const bool fresh = std::exchange(fresh_, false);
        const bool copied = copy_visible_rows(adapter, static_cast<size_t>(width_), static_cast<size_t>(height_),
                                              shadow_.data());
        return fresh || copied;
    }

    // The colour indices the picture uses: a DAC change elsewhere changes nothing shown.
    void note_colours_in_use() {
        in_use_.fill(false);
        for (uint8_t v : shadow_) in_use_[v] = true;
    }

    bool colours_changed(const Adapter& adapter) const {
        for (int i = 0; i < 256; ++i) {
            if (in_use_[static_cast<size_t>(i)] &&
                shown_colours_[static_cast<size_t>(i)] != (0xFF000000u | adapter.colour(static_cast<uint8_t>(i))))
                return true;
        }
        return false;
    }

    void convert(const Adapter& adapter) {
        uint32_t* colours = shown_colours_.data();
        for (int i = 0; i < 256; ++i)
            colours[i] = 0xFF000000u | adapter.colour(static_cast<uint8_t>(i));
        rgb_.resize(shadow_.size());
        for (size_t i = 0; i < shadow_.size(); ++i) rgb_[i] = colours[shadow_[i]];
        scaled_w_ = scaled_h_ = 0;  // the smaller picture is made again
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
        for (int y = 0; y < height_; ++y) {
            std::memcpy(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch,
                        rgb_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_),
                        static_cast<size_t>(width_) * 4);
        }
        SDL_UnlockTexture(texture_);
    }

    // The picture at w x h below 1:1, averaged by area in a texture of that size; false
    // when no texture can be had.
    bool make_smaller(int w, int h) {
        if (small_ != nullptr && w == scaled_w_ && h == scaled_h_) return true;
        int have_w = 0, have_h = 0;
        if (small_ != nullptr) SDL_QueryTexture(small_, nullptr, nullptr, &have_w, &have_h);
        if (small_ == nullptr || have_w != w || have_h != h) {
            if (small_ != nullptr) SDL_DestroyTexture(small_);
            small_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
            if (small_ == nullptr) return false;
            opaque(small_);
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(small_, nullptr, &pixels, &pitch) != 0) return false;
        scale_by_area(rgb_.data(), width_, height_, static_cast<uint32_t*>(pixels), w, h,
                      static_cast<size_t>(pitch) / 4);
        SDL_UnlockTexture(small_);
        scaled_w_ = w;
        scaled_h_ = h;
        return true;
    }

    void present() {
        repaint_ = false;
        int out_w = 0, out_h = 0;
        if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0) return;
        Placement p = place_picture(width_, height_, out_w, out_h);
        SDL_Rect dest{p.x, p.y, p.w, p.h};
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        // Whole multiples and other sizes above 1:1 sample the nearest pixel and stay
        // sharp; below 1:1 in either direction every pixel's area counts.
        smaller_ = p.w < width_ || p.h < height_;
        SDL_RenderCopy(renderer_, smaller_ && make_smaller(p.w, p.h) ? small_ : texture_, nullptr, &dest);
        SDL_RenderPresent(renderer_);
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;  // the picture at the mode's size
    SDL_Texture* small_ = nullptr;    // the picture below 1:1, scaled_w_ x scaled_h_
    int scaled_w_ = 0, scaled_h_ = 0;  // 0: small_ does not show the picture as it is
    bool smaller_ = false;             // the window shows the picture below 1:1
    std::vector<uint32_t> rgb_;        // the picture through the DAC, width_ x height_
    uint16_t mode_ = 0;
    std::string file_;  // the file being viewed, for the title
    std::string words_;  // what the program waits for, for the title
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> shadow_;  // the visible area as last presented, width_ x height_
    std::array<bool, 256> in_use_{};            // the colour indices shadow_ holds
    std::array<uint32_t, 256> shown_colours_{};  // the DAC as last presented, 0xAARRGGBB
    bool fresh_ = false;      // a new window: the first frame is drawn whatever it holds
    bool frame_due_ = false;  // an update came before the next frame's time
    int events_fd_ = -1;      // the connection to the X server, -1 elsewhere
    double next_frame_ = 0.0, next_events_ = 0.0;
    double last_change_ = 0.0;  // when the picture last changed or a key was typed
    bool repaint_ = false;
    bool dismissed_ = false;   // closed by the user; stays away until the next mode set
    double last_return_ = 0.0;  // when the closed window last gave Return
    bool fullscreen_ = false;  // kept for the windows of later files
    Beeper beeper_;
};

bool invisible_driver(const char* name) {
    return name == nullptr || std::strcmp(name, "offscreen") == 0 ||
           std::strcmp(name, "dummy") == 0 || std::strcmp(name, "evdev") == 0;
}

}  // namespace

std::unique_ptr<Display> make_window_display(std::string& error) {
    // Without a display server SDL would try each of its drivers, some of which complain on
    // the terminal, and settle on its invisible offscreen one.
    auto unset = [](const char* name) { return std::getenv(name) == nullptr || *std::getenv(name) == 0; };
    if (unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("SDL_VIDEODRIVER")) {
        error = "cannot open a window: no display server (DISPLAY and WAYLAND_DISPLAY are not set)";
        return nullptr;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");       // the machine handles Ctrl-C
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");  // a viewer waiting at a prompt
    // The software renderer draws into the window's own image (X11 shared memory), not
    // into an OpenGL texture that SDL would put in between.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    int failed = 0;
    {
        QuietStderr quiet;
        failed = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (failed != 0) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (invisible_driver(driver)) {
        // SDL settles on its invisible driver when no display server answers.
        std::string where;
        if (!unset("DISPLAY")) where += std::string(" DISPLAY=") + std::getenv("DISPLAY");
        if (!unset("WAYLAND_DISPLAY")) where += std::string(" WAYLAND_DISPLAY=") + std::getenv("WAYLAND_DISPLAY");
        error = "cannot open a window: no display server answers" +
                (where.empty() ? std::string(" (SDL chose its \"") + (driver ? driver : "none") + "\" video driver)"
                               : " (" + where.substr(1) + ")");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return std::make_unique<WindowDisplay>();
}

}  // namespace platform
