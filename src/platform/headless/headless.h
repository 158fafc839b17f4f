// The scripted machine (--headless): console text to a stream as plain text, keystrokes
// from a script in the bytes a terminal sends, a virtual clock, PNG snapshots (libpng) and
// an event trace. Tests, the benchmark and the fuzz target run the program on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/adapter.h"
#include "platform/machine.h"

namespace platform {

// Keystrokes from `in` in the bytes a terminal sends, console text to `out` as plain text,
// a virtual clock. The machine does not own the streams. Makes the snapshot folder when it
// does not exist yet. Returns null, with a message on standard error, when the snapshot
// folder or the trace file cannot be created.
//
// A line "\x01at +N\n" of the input schedules the one keystroke after it: it becomes
// available N virtual seconds after the previous keystroke was taken (or after start),
// whatever the program is doing then. Every other keystroke is released when the program
// waits for a key or reads a line, or at a keyboard poll once the program has gone 30
// virtual seconds without waiting for a key, reading a line or taking a key (an endless
// animation never waits).
//
// Its poll budget: after a poll that found no key, every poll until the script's next
// keystroke is due (one microsecond of virtual time each).
std::unique_ptr<Machine> make_scripted_machine(const MachineOptions& options, std::FILE* in,
                                               std::FILE* out);
// The same, with the trace written to `trace` (not owned; null for none) instead of
// options.trace_file.
std::unique_ptr<Machine> make_scripted_machine(const MachineOptions& options, std::FILE* in,
                                               std::FILE* out, std::FILE* trace);
// Writes the rest of a scripted machine's trace; false, said on standard error, when the
// trace or a snapshot could not be written whole (a snapshot cut short is removed). True
// for any other machine.
bool end_scripted_outputs(Machine& machine);
// The emulated adapter of a scripted machine (for tests); null for any other machine.
Adapter* scripted_adapter(Machine& machine);

// The machine of the report walk (--report): the emulated adapter of `adapter_profile` and
// nothing else. Its console shows nothing (the report is written by the log channel), no
// key is ever pressed, its clock stands and a wait takes no time, so a walk decodes every
// image at the decoder's own speed. Its poll budget: every poll, since no key will ever
// come.
std::unique_ptr<Machine> make_report_machine(const std::string& adapter_profile);

// Writes the visible screen of `adapter` as an indexed PNG: width x height of the mode,
// display memory as the indices, the adapter's 8-bit colours as the palette.
bool write_snapshot(const Adapter& adapter, const std::string& path, std::string& error);
// Writes width x height RGBA pixels (4 bytes each, row by row) as a PNG at `path`; false
// with the reason in `error`.
bool write_rgba_png(const std::string& path, int width, int height, const uint8_t* rgba, std::string& error);

}  // namespace platform
