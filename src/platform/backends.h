// The back ends that provide a Machine: the scripted (headless) one and the interactive
// one (terminal for text, SDL2 window or terminal for graphics).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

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
// a virtual clock. The machine does not own the streams.
std::unique_ptr<Machine> make_scripted_machine(const MachineOptions& options, std::FILE* in,
                                               std::FILE* out);

// The terminal the program was started from; graphics in a window or in the terminal.
// Returns null with a message in `error` when the terminal cannot be used.
std::unique_ptr<Machine> make_interactive_machine(const MachineOptions& options,
                                                  std::string& error);

}  // namespace platform
