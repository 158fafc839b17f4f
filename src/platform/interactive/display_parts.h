// The pieces make_display puts together: the SDL2 window and the SDL2 tone, which exist
// only in builds with SDL2 (PALIMAR_HAVE_SDL).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/interactive/interactive.h"

namespace platform {

// Standard error sent to /dev/null while it lives: the audio and video libraries behind
// SDL print their failed probes there, which is the user's terminal.
class QuietStderr {
public:
    QuietStderr() : saved_(::dup(2)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

// Plays the beep. Opens the audio side and its device for each tone, so that nothing runs while
// the program waits.
class Tone {
public:
    virtual ~Tone() = default;
    // 800 Hz for about 0.44 s, returning when it has been played; false when no audio
    // device can be opened.
    virtual bool play() = 0;
};

// Null when the build has no SDL2 or there is no audio at all.
std::unique_ptr<Tone> make_tone();

// The beep of both displays: the audio side is opened at the first beep, not at start-up.
struct Beeper {
    std::unique_ptr<Tone> tone;
    bool tried = false;

    bool beep() {
        if (!tried) {
            tone = make_tone();
            tried = true;
        }
        return tone && tone->play();
    }
};

// The SDL2 window; null with a one-line reason in `error` when no window can be opened
// (no display server, SDL's offscreen or dummy driver, a build without SDL2).
std::unique_ptr<Display> make_window_display(std::string& error);

// The displays' frame pacing: while the picture changes, a frame a refresh of the mode
// apart (refresh_hz; 70 where it gives none) and at least `least` seconds apart; once it
// has not changed for kStillAfter seconds (since last_change), every kStillPeriod. True when
// a frame is due at `now`; `next_frame` then moves on to the next one's time. A clock that
// went back (midnight) makes one due at once.
constexpr double kStillAfter = 1.0;
constexpr double kStillPeriod = 0.1;
bool frame_due(double now, double refresh_hz, double least, double last_change, double& next_frame);

// Copies the picture's rows from display memory (bytes_per_line apart) into `shadow`
// (width x height) where they differ from it; true when any did. Rows past the end of
// display memory keep what `shadow` holds.
bool copy_visible_rows(const Adapter& adapter, size_t width, size_t height, uint8_t* shadow);

// The cells the terminal display draws in: the terminal's cols x rows cells of cell_w x
// cell_h pixels as it reports them (10 x 20 where it reports no pixels), cut to at most
// kTerminalPixels pixels across and down and centred (left, top: the area's first cell,
// from 0). A terminal may report 65535 of either; no picture is drawn larger, and none may
// take the memory that would.
constexpr int kTerminalPixels = 4096;
struct TerminalArea {
    int cols = 80, rows = 24;
    int cell_w = 10, cell_h = 20;  // unknown: a cell as tall as two square pixels
    int left = 0, top = 0;
};
TerminalArea terminal_area(int cols, int rows, int xpixel, int ypixel);

// The 4:3 picture of a width x height mode inside an area of area_w x area_h device
// pixels: a whole multiple of the mode's width where one fits, else the largest 4:3
// rectangle; centred. Used by the window and by its tests.
struct Placement {
    int x = 0, y = 0, w = 0, h = 0;
};
Placement place_picture(int width, int height, int area_w, int area_h);

// Scales the in_w x in_h picture (0xAARRGGBB) to out_w x out_h, each output pixel the
// average of the area it covers (for sizes below 1:1, where sampling would drop rows and
// columns); `out_stride` pixels from one output row to the next. The output is opaque.
void scale_by_area(const uint32_t* in, int in_w, int in_h, uint32_t* out, int out_w, int out_h,
                   size_t out_stride);

}  // namespace platform
