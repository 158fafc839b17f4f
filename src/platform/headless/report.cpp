// The report walk's machine: an adapter, a silent console, no keys, a clock that stands.
#include <cstdint>

#include "platform/headless/headless.h"

namespace platform {

namespace {

// The adapter is the only state: console, key and clock calls return constants or do nothing, and
// only int10(), port_in() and real_memory() reach it.
class ReportMachine final : public Machine {
public:
    explicit ReportMachine(const std::string& profile) : adapter_(profile) {}

    void clear_screen() override {}
    void print(std::string_view) override {}
    void end_line() override {}
    void show_cursor(bool) override {}
    int cursor_column() override { return 1; }
    void set_cursor_column(int) override {}
    // Empties the line so that the caller keeps no stale text. The false return is the only sign
    // that input has ended, since stopping() stays false.
    bool read_line(std::string& line) override {
        line.clear();
        return false;
    }

    // No key will come: every poll may be answered without asking.
    bool poll_key(Key&) override { return false; }
    void drop_typed_keys() override {}
    // Each call grants the full budget again, so nothing is counted and polls handed back can be
    // ignored.
    int64_t take_quiet_polls() override { return kNoKeyEver; }
    void give_back_quiet_polls(int64_t) override {}

    double time_of_day() override { return 0.0; }
    void wait_seconds(double) override {}
    void beep() override {}
    void idle(WaitFor) override {}
    bool stopping() override { return false; }

    void int10(Registers& regs) override { adapter_.int10(regs); }
    // The time passed is the same 0.0 that time_of_day() returns, so waiting never advances what a
    // port reads.
    uint8_t port_in(uint16_t port) override { return adapter_.port_in(port, 0.0); }
    uint8_t* real_memory(uint16_t segment, uint16_t offset) override {
        return adapter_.real_memory(segment, offset);
    }

private:
    // Half the maximum leaves headroom: two such budgets still add up without overflowing int64_t.
    static constexpr int64_t kNoKeyEver = INT64_MAX / 2;
    Adapter adapter_;
};

}  // namespace

std::unique_ptr<Machine> make_report_machine(const std::string& adapter_profile) {
    return std::make_unique<ReportMachine>(adapter_profile);
}

}  // namespace platform
