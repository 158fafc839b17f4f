// The PC as the program sees it: console, keyboard, clock, beeper and the video hardware.
// Everything above platform/ reaches the machine only through this interface. Two back
// ends implement it: the scripted machine (platform/headless) and the interactive one
// (platform/interactive); both share the emulated adapter, files and key decoding of
// platform/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The registers of an int 10h call. Only the 16-bit registers the program uses are kept;
// the byte halves are reached through the accessors.
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, di = 0, es = 0;

    uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx & 0xFF); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
};

// One key from the BIOS keyboard buffer: a character (ch != 0), or an extended key
// (ch == 0) with its PC scan code in scan.
struct Key {
    uint8_t ch = 0;
    uint8_t scan = 0;
};

// PC scan codes of the extended keys the program and the back ends know.
namespace scan {
constexpr uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66,
                  F9 = 67, F10 = 68, F11 = 133, F12 = 134;
constexpr uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80,
                  PgDn = 81, Ins = 82, Del = 83;
}  // namespace scan

// What a waiting loop waits for; told to the machine at every turn of the loop.
enum class WaitFor {
    Key,      // a keystroke (prompts, "Press any key", the command wait)
    Time,     // time to pass (the delay after an image), keys may still cut it short
    Retrace,  // a change of the vertical retrace bit of port 3DAh
};

// The beep: the PC speaker's tone for eight clock ticks.
constexpr double kBeepHz = 800.0;
constexpr double kBeepSeconds = 0.44;

// What the command line chooses about the machine.
struct MachineOptions {
    std::string adapter = "classic";  // adapter profile (adapter.h)
    // Scripted machine only.
    std::string snapshots_dir;        // --snapshots DIR: indexed PNG at each command wait
    std::string trace_file;           // --trace FILE: one line per machine event
    double start_time = 0.0;          // --clock SECONDS: virtual time of day at start
    // Interactive machine only: "auto", "window" or "terminal".
    std::string display = "auto";
};

class Machine {
public:
    virtual ~Machine() = default;

    // Console. Columns count from 1.
    virtual void clear_screen() = 0;                 // empty screen, cursor top left
    virtual void print(std::string_view text) = 0;   // text at the cursor, no line end
    virtual void end_line() = 0;                     // cursor to the start of the next line
    virtual void show_cursor(bool visible) = 0;
    virtual int cursor_column() = 0;
    virtual void set_cursor_column(int column) = 0;  // within the current row
    // Reads one typed line (echoed, ended by Return) as raw text, without the line end.
    // Returns false when no input is left (the program then winds down).
    virtual bool read_line(std::string& line) = 0;

    // Keyboard: takes one key out of the buffer; false when none is waiting. Never blocks;
    // called after every LZW code, so it must stay cheap.
    virtual bool poll_key(Key& key) = 0;
    // Drops every key typed so far and not yet taken, also those still on their way (the
    // terminal's input, the window's events), so that a prompt after a stretch without
    // key polls (the fade, a mode set) starts empty. A machine whose keys reach the
    // program only at its waits has nothing to drop.
    virtual void drop_typed_keys() = 0;

    // The poll budget. After a poll_key that found no key, a machine may promise that the
    // next n polls would find none either. A loop that polls after every step (the code
    // loop) takes that n with take_quiet_polls(), counts its polls down itself and asks
    // poll_key only when none are left. Before it calls the machine for anything else it
    // hands back what it did not use (give_back_quiet_polls), and takes it again after.
    // The machine counts the used ones as polls that found no key. A machine without a
    // budget (these defaults) answers every poll itself.
    virtual int64_t take_quiet_polls() { return 0; }  // n; the machine then holds none
    virtual void give_back_quiet_polls(int64_t unused) { (void)unused; }

    // Clock and beeper.
    virtual double time_of_day() = 0;         // seconds since midnight, back to 0 at midnight
    virtual void wait_seconds(double s) = 0;  // returns when s seconds have passed
    virtual void beep() = 0;                  // kBeepHz; returns kBeepSeconds later
    // One turn of a waiting loop: the interactive machine sleeps (waiting for a key, until
    // input or a frame of the window is due; for the retrace, until the bit changes; for
    // time, about a millisecond), the scripted one advances its virtual clock and decides
    // when the next scripted keystroke arrives.
    virtual void idle(WaitFor what) = 0;
    // True once the program should wind down: the scripted input is exhausted, or a
    // termination signal (Ctrl-C, SIGTERM, SIGHUP) arrived. Waiting loops then stop waiting.
    virtual bool stopping() = 0;

    // Video hardware (the emulated SVGA adapter of adapter.h).
    virtual void int10(Registers& regs) = 0;
    virtual uint8_t port_in(uint16_t port) = 0;
    // Host pointer to real-mode memory at segment:offset, valid up to the end of that
    // 64 KiB segment. At the write window's segment it points into display memory at the
    // window's current position; a window move invalidates earlier pointers.
    virtual uint8_t* real_memory(uint16_t segment, uint16_t offset) = 0;

    // The file being viewed, by its name as the screen shows it (empty between files): a
    // window names it in its title.
    virtual void viewing(std::string_view file) { (void)file; }
    // What the program waits for while a picture is shown, in a few words (empty: nothing
    // to say). Beside the picture, never in it: a window's title, the row below the picture
    // in the terminal. The scripted machine shows none.
    virtual void waiting_for(std::string_view words) { (void)words; }
};

}  // namespace platform
