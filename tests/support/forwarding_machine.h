// A Machine that passes every call on to another one (a scripted machine, mostly), for
// tests that watch or disturb what the program asks of its machine. Each call first tells
// on_call which call it is; a test overrides on_call, or overrides a call itself and
// forwards it with ForwardingMachine::call(...).
//
//   struct BeepCounter : support::ForwardingMachine {
//       using ForwardingMachine::ForwardingMachine;
//       int beeps = 0;
//       void beep() override { ++beeps; ForwardingMachine::beep(); }
//   };
//
// It gives no poll budget, so every key poll of the program reaches it (and the machine
// behind it, which then counts each poll itself).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace support {

class ForwardingMachine : public platform::Machine {
public:
    enum class Call {
        ClearScreen, Print, EndLine, ShowCursor, CursorColumn, SetCursorColumn, ReadLine,
        PollKey, DropTypedKeys, TimeOfDay, WaitSeconds, Beep, Idle, Stopping, Int10, PortIn, RealMemory,
    };

    // `inner` must outlive this machine; a test that builds it itself passes it later
    // through forward_to, before the program runs.
    explicit ForwardingMachine(platform::Machine* inner = nullptr) : inner_(inner) {}

    platform::Machine& inner() { return *inner_; }

    void clear_screen() override { on_call(Call::ClearScreen); inner_->clear_screen(); }
    void print(std::string_view text) override { on_call(Call::Print); inner_->print(text); }
    void end_line() override { on_call(Call::EndLine); inner_->end_line(); }
    void show_cursor(bool visible) override {
        on_call(Call::ShowCursor);
        inner_->show_cursor(visible);
    }
    int cursor_column() override {
        on_call(Call::CursorColumn);
        return inner_->cursor_column();
    }
    void set_cursor_column(int column) override {
        on_call(Call::SetCursorColumn);
        inner_->set_cursor_column(column);
    }
    bool read_line(std::string& line) override {
        on_call(Call::ReadLine);
        return inner_->read_line(line);
    }
    bool poll_key(platform::Key& key) override {
        on_call(Call::PollKey);
        return inner_->poll_key(key);
    }
    void drop_typed_keys() override {
        on_call(Call::DropTypedKeys);
        inner_->drop_typed_keys();
    }
    double time_of_day() override {
        on_call(Call::TimeOfDay);
        return inner_->time_of_day();
    }
    void wait_seconds(double s) override { on_call(Call::WaitSeconds); inner_->wait_seconds(s); }
    void beep() override { on_call(Call::Beep); inner_->beep(); }
    void idle(platform::WaitFor what) override { on_call(Call::Idle); inner_->idle(what); }
    bool stopping() override {
        on_call(Call::Stopping);
        return inner_->stopping();
    }
    void int10(platform::Registers& regs) override { on_call(Call::Int10); inner_->int10(regs); }
    uint8_t port_in(uint16_t port) override {
        on_call(Call::PortIn);
        return inner_->port_in(port);
    }
    uint8_t* real_memory(uint16_t segment, uint16_t offset) override {
        on_call(Call::RealMemory);
        return inner_->real_memory(segment, offset);
    }

protected:
    void forward_to(platform::Machine& inner) { inner_ = &inner; }
    // Told before each call is passed on.
    virtual void on_call(Call call) { (void)call; }

private:
    platform::Machine* inner_;
};

}  // namespace support
