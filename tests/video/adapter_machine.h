// A minimal Machine over the emulated adapter for the video tests: console text captured
// as "\n"-ended lines, every int 10h call recorded, a clock the test sets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/adapter.h"
#include "platform/machine.h"

struct AdapterMachine : platform::Machine {
    explicit AdapterMachine(std::string_view profile = "classic") : adapter(profile) {
        adapter.record_events = true;
    }

    platform::Adapter adapter;
    std::string text;                          // console output
    std::vector<platform::Registers> calls;    // int 10h registers on entry
    double now = 0;

    void clear_screen() override { text += "\f"; }
    void print(std::string_view t) override { text += t; }
    void end_line() override { text += "\n"; }
    void show_cursor(bool) override {}
    int cursor_column() override { return 1; }
    void set_cursor_column(int) override {}
    bool read_line(std::string&) override { return false; }
    bool poll_key(platform::Key&) override { return false; }
    void drop_typed_keys() override {}
    double time_of_day() override { return now; }
    void wait_seconds(double s) override { now += s; }
    void beep() override {}
    void idle(platform::WaitFor) override { now += 50e-6; }
    bool stopping() override { return true; }
    void int10(platform::Registers& regs) override {
        calls.push_back(regs);
        adapter.int10(regs);
    }
    uint8_t port_in(uint16_t port) override { return adapter.port_in(port, now); }
    uint8_t* real_memory(uint16_t segment, uint16_t offset) override {
        return adapter.real_memory(segment, offset);
    }
};
