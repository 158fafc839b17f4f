// The back ends that provide a Machine: the scripted (headless) one and the interactive
// one (terminal for text, SDL2 window or terminal for graphics).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/adapter.h"
#include "platform/machine.h"

namespace platform {

struct MachineOptions {
    std::string adapter = "classic";  // adapter profile (adapter.h)
    // Scripted machine only.
    std::string snapshots_dir;        // --snapshots DIR: indexed PNG at each command wait
    std::string trace_file;           // --trace FILE: one line per machine event
    double start_time = 0.0;          // --clock SECONDS: virtual time of day at start
    // Interactive machine only: "auto", "window" or "terminal".
    std::string display = "auto";
};

// Keystrokes from `in` in the bytes a terminal sends, console text to `out` as plain text,
// a virtual clock. The machine does not own the streams. Returns null, with a message on
// standard error, when the trace file cannot be created.
//
// A line "\x01at +N\n" of the input schedules the one keystroke after it: it becomes
// available N virtual seconds after the previous keystroke was taken (or after start),
// whatever the program is doing then. Every other keystroke is released when the program
// waits for a key or reads a line.
std::unique_ptr<Machine> make_scripted_machine(const MachineOptions& options, std::FILE* in,
                                               std::FILE* out);
// The same, with the trace written to `trace` (not owned; null for none) instead of
// options.trace_file.
std::unique_ptr<Machine> make_scripted_machine(const MachineOptions& options, std::FILE* in,
                                               std::FILE* out, std::FILE* trace);
// The emulated adapter of a scripted machine (for tests); null for any other machine.
Adapter* scripted_adapter(Machine& machine);

// Writes the visible screen of `adapter` as an indexed PNG: width x height of the mode,
// display memory as the indices, the DAC expanded to 8 bits as the palette.
bool write_snapshot(const Adapter& adapter, const std::string& path, std::string& error);

// The terminal the program was started from; graphics in a window or in the terminal.
// Returns null with a message in `error` when the terminal cannot be used.
std::unique_ptr<Machine> make_interactive_machine(const MachineOptions& options,
                                                  std::string& error);

// SIGINT, SIGTERM and SIGHUP only set a flag from now on; the machines' stopping() turns
// true once one arrived. The interactive machine installs this itself.
void catch_termination_signals();
// The termination signal that arrived (SIGINT, SIGTERM or SIGHUP), 0 when none; the
// program then exits with 128 + it.
int termination_signal();

}  // namespace platform
