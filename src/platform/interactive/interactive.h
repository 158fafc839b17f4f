// The interactive machine: text and keys in the terminal the program was started from
// (termios), a real clock, graphics presented by a Display: an SDL2 window (sdl/), or
// half-block characters in the terminal.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/adapter.h"
#include "platform/machine.h"

namespace platform {

// The terminal the program was started from; graphics in a window or in the terminal.
// Returns null with a message in `error` when the terminal cannot be used. It catches the
// termination signals itself (the terminal is put back when a second one ends the
// process), crashes and Ctrl-Z.
//
// Its poll budget: 1023 polls after one that found no key (the clock, the terminal and the
// window are looked at about every millisecond). Waiting for a key it sleeps in poll() on
// the terminal and the display's events until one comes or the display has a frame due.
std::unique_ptr<Machine> make_interactive_machine(const MachineOptions& options,
                                                  std::string& error);

class Display {
public:
    virtual ~Display() = default;
    // Called from the machine's key polls and waiting loops, at most about every
    // millisecond. Opens the window when a graphics mode is entered and closes it when
    // text mode returns; presents display memory through the DAC when it changed, at most
    // at the adapter's refresh rate. Keys typed in the window are appended to `keys`
    // (closing the window appends Return).
    virtual void update(const Adapter& adapter, double now, std::deque<Key>& keys) = 0;
    // The machine is about to sleep until input comes: a frame that update() held back
    // for the refresh rate is shown now.
    virtual void catch_up(const Adapter& adapter, double now, std::deque<Key>& keys) {
        (void)adapter, (void)now, (void)keys;
    }
    // For a machine about to wait for input: when update() next has something to do if no
    // key and no event comes (a frame held back by the refresh rate, a closed window's next
    // Return), in seconds on the clock `now` is on; infinity when nothing is due. It may
    // take the display server's queued events in, to be read by the next update().
    virtual double next_due(double now) { return now + 0.1; }
    // A descriptor that turns readable when the display has events for update() (the
    // window's connection to its display server); -1 when there is none.
    virtual int event_fd() const { return -1; }
    // Sounds the 800 Hz beep of about 0.44 s; false when there is no audio device.
    virtual bool beep() = 0;
    // Leaves graphics for good (program end, signal): window closed, terminal text restored.
    virtual void shutdown() = 0;
    // Ctrl-Z: the terminal's own screen back while the program is stopped; the next
    // update after the resume shows the whole picture again.
    virtual void suspend() {}
    // The machine tells the display whether the text cursor is shown, so that leaving
    // graphics in the terminal gives it back as it was (visible until told otherwise).
    virtual void text_cursor(bool visible) { (void)visible; }
    // The file being viewed (its name as shown on the screen; empty between files), for
    // the window's title.
    virtual void viewing(const std::string& file) { (void)file; }
    // What the program waits for (empty: nothing), beside the picture: in the window's
    // title, on the terminal's row below the picture in its default colours.
    virtual void waiting_for(const std::string& words) { (void)words; }
};

// kind is "auto", "window" or "terminal". "auto" tries the window and falls back to the
// terminal; where the terminal cannot draw (standard output not a terminal,
// `terminal_output` false; TERM unset or dumb) graphics go nowhere, said once on standard
// error at the first graphics mode. Returns null with a one-line reason in `error` when
// the kind cannot be had.
std::unique_ptr<Display> make_display(const std::string& kind, bool terminal_output, std::string& error);

// What the terminal can show, from the environment: the colour depth (24-bit where
// COLORTERM says truecolor or 24bit, else 256 where TERM names it, else 16), the block
// symbols (sextants where the terminal draws them itself: kitty, foot, WezTerm, contour;
// only blocks and halves on the Linux console, whose fonts have no quadrants; else
// quadrants too), kitty or sixel images where libchafa's terminal database says the
// terminal speaks them.
struct TerminalGraphics {
    enum class Pixels { Symbols, Sixels, Kitty };
    enum class Colours { Direct, Indexed256, Indexed16 };
    enum class Shapes { Halves, Quadrants, Sextants };
    Pixels pixels = Pixels::Symbols;
    Colours colours = Colours::Direct;
    Shapes shapes = Shapes::Quadrants;
};
TerminalGraphics terminal_graphics();
// False for a terminal that cannot show graphics at all: TERM unset, empty or "dumb".
bool terminal_has_graphics();

// The terminal back end alone, drawing the picture to `fd` (a terminal) with libchafa as
// `graphics` allows, or as terminal_graphics() finds.
std::unique_ptr<Display> make_terminal_display(int fd, const TerminalGraphics& graphics);
std::unique_ptr<Display> make_terminal_display(int fd);

// The key combination that toggles the window between windowed and fullscreen; the
// program never receives it. For --help and the manual.
constexpr const char* kFullscreenKeys = "F11 or Alt+Enter";

}  // namespace platform
