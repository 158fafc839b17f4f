// A scripted machine in the test process: keystrokes from a string (the bytes a terminal
// sends, with "\x01at +N\n" lines to schedule), the console text, the trace lines and the
// emulated adapter read back by the test.
//
//   support::Scripted s("foo\n\x1b[A");
//   std::string line;
//   s.machine().read_line(line);          // "foo", echoed
//   s.console();                          // "foo\n"
//   s.adapter().mode();                   // 3
//
// Mind C++'s hex escapes: write the marker as "\x01" "at +2\n" ("\x01at" is one byte, 0x1A).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/adapter.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"

namespace support {

class Scripted {
public:
    // options.trace_file is ignored: the trace is collected in memory.
    explicit Scripted(const std::string& input, platform::MachineOptions options = {});
    ~Scripted();
    Scripted(const Scripted&) = delete;
    Scripted& operator=(const Scripted&) = delete;

    platform::Machine& machine() { return *machine_; }
    platform::Adapter& adapter() { return *platform::scripted_adapter(*machine_); }
    std::string console();  // everything printed so far
    std::string trace();    // the trace lines so far

    // Runs the whole program on this machine; returns its exit status.
    int run_program();

private:
    std::string input_;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    std::FILE* trace_ = nullptr;
    char* out_buffer_ = nullptr;
    size_t out_size_ = 0;
    char* trace_buffer_ = nullptr;
    size_t trace_size_ = 0;
    std::unique_ptr<platform::Machine> machine_;
};

}  // namespace support
