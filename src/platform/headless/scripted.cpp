// The scripted machine (palimar --headless): console text as plain text, keystrokes from
// a script in the bytes a terminal sends, a virtual clock, snapshots and an event trace.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "platform/signals.h"

namespace platform {

namespace {

// Virtual time runs in whole microseconds, so that a long run adds up exactly.
using Micros = int64_t;
constexpr Micros kPollCost = 1;         // a keyboard poll that finds no key
constexpr int64_t kMaxQuietPolls = int64_t{1} << 40;
constexpr Micros kIdleCost = 50;        // one turn of a loop waiting for time or the retrace
constexpr Micros kBeepLength = static_cast<Micros>(kBeepSeconds * 1e6 + 0.5);
constexpr Micros kDay = 86400LL * 1000000;
// A keystroke that is not scheduled reaches the program at its keyboard polls too once it
// has gone this long without waiting for a key, reading a line or taking a key: an endless
// animation never waits, and a script with keys left must still end.
constexpr Micros kUnwaitedKeyAfter = 30LL * 1000000;

Micros to_micros(double seconds) {
    if (!(seconds > 0)) return 0;
    if (seconds > 1e9) seconds = 1e9;
    return std::llround(seconds * 1e6);
}

// One keystroke of the script, and when it may be taken.
struct ScriptKey {
    Key key;
    bool scheduled = false;  // after a "\x01at +N" line
    Micros delay = 0;        // N, from the time the keystroke before it was taken
};

class ScriptedMachine final : public Machine {
public:
    ScriptedMachine(const MachineOptions& options, std::FILE* in, std::FILE* out,
                    std::FILE* trace, bool own_trace)
        : adapter_(options.adapter), in_(in), out_(out), trace_(trace),
          own_trace_(own_trace), trace_name_(options.trace_file), snapshots_dir_(options.snapshots_dir),
          start_(to_micros(options.start_time) % kDay) {
        adapter_.record_events = trace_ != nullptr;
    }

    ~ScriptedMachine() override {
        std::fflush(out_);
        end_outputs();
        if (trace_ != nullptr && own_trace_) std::fclose(trace_);
    }

    // Writes the rest of the trace; false, said once on standard error, when the trace or
    // a snapshot could not be written.
    bool end_outputs() {
        if (trace_ != nullptr && !trace_failed_ && (std::fflush(trace_) != 0 || std::ferror(trace_))) {
            trace_failed_ = true;
            std::fprintf(stderr, "palimar: cannot write the trace file %s: %s\n",
                         screen_safe(trace_name_).c_str(), std::strerror(errno));
        }
        return !trace_failed_ && !snapshot_failed_;
    }

    Adapter& adapter() { return adapter_; }

    // Console.
    void clear_screen() override {
        write_out("\f");
        column_ = 1;
    }
    void print(std::string_view text) override {
        write_out(text);
        column_ = column_after(column_, text);
    }
    void end_line() override {
        write_out("\n");
        column_ = 1;
    }
    void show_cursor(bool) override {}
    int cursor_column() override { return column_; }
    void set_cursor_column(int column) override {
        if (column < 1) column = 1;
        std::string move;
        append_column_move(move, column_, column);
        write_out(move);
        column_ = column;
    }

    bool read_line(std::string& line) override {
        settle();
        last_wait_ = now_;
        std::fflush(out_);
        line.clear();
        bool got_any = false;
        for (;;) {
            Key key;
            if (!take_for_wait(key)) break;
            got_any = true;
            if (key.ch == 13) break;
            if (key.ch == 8) {
                if (!line.empty()) line.pop_back();
            } else if (key.ch != 0 && key.ch != 27) {
                line.push_back(static_cast<char>(key.ch));
            }
        }
        if (!got_any) {
            stopping_ = true;
            return false;
        }
        // The echo, as a terminal in line mode would show it; the line keeps its bytes.
        print(screen_safe(line));
        end_line();
        return true;
    }

    // Keyboard.
    bool poll_key(Key& key) override {
        settle();
        // After a termination signal the script counts as ended: the program winds down
        // at once rather than going on to the lines and files still in it.
        if (termination_signal() != 0) {
            now_ += kPollCost;
            return false;
        }
        if (keys_.empty()) release_due();
        if (!keys_.empty()) {
            key = keys_.front();
            keys_.pop_front();
            last_taken_ = now_;
            return true;
        }
        now_ += kPollCost;
        if (!next_ && script_done_) {
            // The program waits for a key that will never come: the screen it waits on
            // is still snapshot.
            snapshot_if_due();
            stopping_ = true;
        }
        grant_quiet_polls();
        return false;
    }
    // The script's keys arrive at the program's waits and polls: none is typed meanwhile.
    void drop_typed_keys() override {}
    int64_t take_quiet_polls() override { return std::exchange(quiet_polls_, 0); }
    void give_back_quiet_polls(int64_t unused) override { quiet_polls_ = unused; }

    // Clock and beeper.
    double time_of_day() override {
        settle();
        return static_cast<double>((start_ + now_) % kDay) / 1e6;
    }
    void wait_seconds(double s) override {
        settle();
        char text[48];
        std::snprintf(text, sizeof text, "wait %.3f", s);
        event(text);
        now_ += to_micros(s);
    }
    void beep() override {
        settle();
        event("beep");
        now_ += kBeepLength;
        snapshot_due_ = true;
    }
    void idle(WaitFor what) override {
        const bool after_read = retrace_read_;
        settle();
        if (what != WaitFor::Key) {
            idle_event(what);
            now_ += kIdleCost;
            retrace_turned_ = what == WaitFor::Retrace && after_read;
            return;
        }
        last_wait_ = now_;
        snapshot_if_due();
        idle_event(what);
        std::fflush(out_);
        if (!keys_.empty()) return;
        if (!next_key()) {
            stopping_ = true;
            return;
        }
        if (next_->scheduled) now_ = std::max(now_, last_taken_ + next_->delay);
        keys_.push_back(next_->key);
        next_.reset();
    }
    bool stopping() override {
        const bool read = retrace_read_, turned = retrace_turned_;
        settle();
        retrace_read_ = read;  // a waiting loop looks here between its turns
        retrace_turned_ = turned;
        return stopping_ || termination_signal() != 0;
    }

    // Video hardware.
    void int10(Registers& regs) override {
        settle();
        adapter_.int10(regs);
        if (!adapter_.events.empty()) {
            for (const std::string& e : adapter_.events) event(e);
            adapter_.events.clear();
        }
        if (adapter_.take_text_screen_cleared()) clear_screen();
    }
    uint8_t port_in(uint16_t port) override {
        const bool turned = retrace_turned_;
        settle();
        uint8_t value = adapter_.port_in(port, static_cast<double>(start_ + now_) / 1e6);
        if (port != 0x3DA) return value;
        // A loop waiting for the retrace read this port, took one turn and reads the same:
        // it would go on turning while it does, so those turns are taken at once, up to
        // the first read that differs.
        if (turned && value == last_retrace_read_) {
            now_ += kIdleCost * turns_to_retrace_change();
            value = adapter_.port_in(port, static_cast<double>(start_ + now_) / 1e6);
        }
        last_retrace_read_ = value;
        retrace_read_ = true;
        return value;
    }
    uint8_t* real_memory(uint16_t segment, uint16_t offset) override {
        return adapter_.real_memory(segment, offset);
    }

private:
    void write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }

    // The turns of kIdleCost from now up to the first at which port 3DAh reads otherwise
    // than now.
    Micros turns_to_retrace_change() {
        auto reads = [this](Micros t) { return adapter_.port_in(0x3DA, static_cast<double>(start_ + t) / 1e6); };
        const uint8_t now_reads = reads(now_);
        const double until = adapter_.until_retrace_edge(static_cast<double>(start_ + now_) / 1e6);
        Micros turns = std::max<Micros>(1, static_cast<Micros>(until * 1e6) / kIdleCost);
        // The estimate from the edge's time, made exact with the port's own reads.
        while (turns > 1 && reads(now_ + (turns - 1) * kIdleCost) != now_reads) --turns;
        while (reads(now_ + turns * kIdleCost) == now_reads) ++turns;
        return turns;
    }

    // Trace: one line per event; a run of idle turns of one kind is one event.
    void event(std::string_view text) {
        last_idle_ = std::nullopt;
        if (trace_ == nullptr) return;
        std::fprintf(trace_, "%.6f %.*s\n", time_of_day(), static_cast<int>(text.size()),
                     text.data());
    }
    void idle_event(WaitFor what) {
        if (last_idle_ == what) return;
        event(what == WaitFor::Key ? "idle key" : what == WaitFor::Time ? "idle time"
                                                                       : "idle retrace");
        last_idle_ = what;
    }

    // The first key wait after a beep in a graphics mode shows a finished picture.
    void snapshot_if_due() {
        if (!snapshot_due_) return;
        snapshot_due_ = false;
        if (adapter_.graphics() && !snapshots_dir_.empty()) take_snapshot();
    }

    void take_snapshot() {
        char name[32];
        std::snprintf(name, sizeof name, "/%03d.png", ++snapshot_count_);
        const std::string path = snapshots_dir_ + name;
        std::string error;
        if (!write_snapshot(adapter_, path, error)) {
            std::fprintf(stderr, "palimar: cannot write the snapshot %s: %s\n",
                         screen_safe(path).c_str(), error.c_str());
            snapshot_failed_ = true;
        }
        event("snapshot " + path);
    }

    // When the script's next keystroke joins the keyboard buffer without a wait: a scheduled
    // one at its time, any other once the program has polled kUnwaitedKeyAfter without
    // waiting for a key or taking one.
    Micros due_at_poll() const {
        if (next_->scheduled) return last_taken_ + next_->delay;
        return std::max(last_wait_, last_taken_) + kUnwaitedKeyAfter;
    }

    // After a poll that found no key (the buffer is empty): the polls that will find none
    // either, each taking kPollCost, until the script's next keystroke is due. The code loop
    // counts them down; the ones it used are accounted here at the next call.
    void grant_quiet_polls() {
        Micros quiet = kMaxQuietPolls;
        if (next_) quiet = std::clamp<Micros>((due_at_poll() - now_) / kPollCost, 0, kMaxQuietPolls);
        quiet_polls_ = quiet;
        granted_polls_ = quiet;
    }
    void settle() {
        retrace_read_ = retrace_turned_ = false;  // any other call ends a retrace wait's pattern
        now_ += (granted_polls_ - quiet_polls_) * kPollCost;
        granted_polls_ = 0;
        quiet_polls_ = 0;
    }

    // The script's next keystroke joins the keyboard buffer at a poll once it is due
    // (due_at_poll) and every keystroke before it was taken.
    void release_due() {
        if (!next_key() || now_ < due_at_poll()) return;
        keys_.push_back(next_->key);
        next_.reset();
    }

    // A keystroke for a prompt or a key wait: buffered first, then the script's next one
    // (the clock moving on to a scheduled one). False when the script has nothing left.
    bool take_for_wait(Key& key) {
        if (termination_signal() != 0) return false;  // as at the end of the script
        if (keys_.empty()) {
            if (!next_key()) return false;
            if (next_->scheduled) now_ = std::max(now_, last_taken_ + next_->delay);
            keys_.push_back(next_->key);
            next_.reset();
        }
        key = keys_.front();
        keys_.pop_front();
        last_taken_ = now_;
        return true;
    }

    // The script's next keystroke, read when first needed. False at the end of the script.
    bool next_key() {
        if (next_) return true;
        while (!script_done_) {
            if (!fill(1)) {
                script_done_ = true;
                break;
            }
            if (pending_[0] == 0x01 && read_schedule()) continue;
            Key key;
            size_t used = 0;
            KeyDecode d;
            for (;;) {
                d = decode_key(reinterpret_cast<const uint8_t*>(pending_.data()),
                               pending_.size(), at_end_ || pending_.size() >= 32, key, used);
                if (d != KeyDecode::NeedMore) break;
                fill(pending_.size() + 1);  // at the end, the next turn decodes what is there
            }
            pending_.erase(0, used);
            if (d == KeyDecode::Skip) continue;
            next_ = ScriptKey{key, schedule_ != std::nullopt, schedule_.value_or(0)};
            schedule_.reset();
            return true;
        }
        return false;
    }

    // pending_ starts with 0x01: a line "\x01at +N\n" sets the schedule of the next
    // keystroke. Anything else leaves the byte to be a key (Ctrl-A).
    bool read_schedule() {
        size_t end;
        while ((end = pending_.find('\n')) == std::string::npos) {
            if (pending_.size() > 64 || !fill(pending_.size() + 1)) return false;
        }
        const std::string text = pending_.substr(1, end - 1);
        if (text.compare(0, 4, "at +") != 0) return false;
        const char* digits = text.c_str() + 4;
        if (*digits == '\0' || std::strchr("0123456789.", *digits) == nullptr) return false;
        char* stop = nullptr;
        errno = 0;
        const double seconds = std::strtod(digits, &stop);
        if (errno != 0 || stop == digits || *stop != '\0' || !std::isfinite(seconds)) return false;
        schedule_ = to_micros(seconds);
        pending_.erase(0, end + 1);
        return true;
    }

    // Reads from the script until `pending_` holds n bytes. False when it cannot.
    bool fill(size_t n) {
        while (pending_.size() < n) {
            if (at_end_) return false;
            const int c = std::getc(in_);
            if (c == EOF) {
                at_end_ = true;
                return false;
            }
            pending_.push_back(static_cast<char>(c));
        }
        return true;
    }

    Adapter adapter_;
    std::FILE* in_;
    std::FILE* out_;
    std::FILE* trace_;
    bool own_trace_;
    std::string trace_name_;      // as given, for the message when it cannot be written
    bool trace_failed_ = false;
    bool snapshot_failed_ = false;
    std::string snapshots_dir_;
    int snapshot_count_ = 0;
    bool snapshot_due_ = false;
    std::optional<WaitFor> last_idle_;

    Micros start_;           // time of day at start
    Micros now_ = 0;         // virtual time since start
    Micros last_taken_ = 0;  // when the last keystroke was taken out of the buffer
    Micros last_wait_ = 0;   // when the program last waited for a key or read a line
    int64_t quiet_polls_ = 0;    // the poll budget not taken or handed back
    int64_t granted_polls_ = 0;  // quiet_polls_ as grant_quiet_polls set it
    int column_ = 1;
    bool stopping_ = false;
    // A retrace wait in progress: port 3DAh was read (last_retrace_read_), then maybe one
    // idle turn for the retrace, with nothing but stopping() in between.
    bool retrace_read_ = false;
    bool retrace_turned_ = false;
    uint8_t last_retrace_read_ = 0;

    std::deque<Key> keys_;               // the keyboard buffer
    std::optional<ScriptKey> next_;      // the script's next keystroke, once read
    std::optional<Micros> schedule_;     // from a "\x01at +N" line, for the next keystroke
    std::string pending_;                // script bytes read but not yet decoded
    bool at_end_ = false;                // the script stream has ended
    bool script_done_ = false;           // ... and every keystroke of it was read
};

}  // namespace

// The folder for --snapshots, made when it does not exist yet; false with a message on
// standard error when it cannot be made or is no folder.
static bool make_snapshots_dir(const std::string& dir) {
    if (dir.empty()) return true;
    if (mkdir(dir.c_str(), 0777) == 0) return true;
    int error = errno;
    if (error == EEXIST) {
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0) error = errno;
        else if (S_ISDIR(st.st_mode)) return true;
        else error = ENOTDIR;
    }
    std::fprintf(stderr, "palimar: cannot create the snapshot folder %s: %s\n",
                 screen_safe(dir).c_str(), std::strerror(error));
    return false;
}

std::unique_ptr<Machine> make_scripted_machine(const MachineOptions& options, std::FILE* in,
                                               std::FILE* out, std::FILE* trace) {
    if (!make_snapshots_dir(options.snapshots_dir)) return nullptr;
    return std::make_unique<ScriptedMachine>(options, in, out, trace, false);
}

std::unique_ptr<Machine> make_scripted_machine(const MachineOptions& options, std::FILE* in,
                                               std::FILE* out) {
    if (!make_snapshots_dir(options.snapshots_dir)) return nullptr;
    std::FILE* trace = nullptr;
    if (!options.trace_file.empty()) {
        trace = std::fopen(options.trace_file.c_str(), "w");
        if (trace == nullptr) {
            const int failure = errno;
            std::fprintf(stderr, "palimar: cannot create the trace file %s: %s\n",
                         screen_safe(options.trace_file).c_str(), std::strerror(failure));
            return nullptr;
        }
    }
    return std::make_unique<ScriptedMachine>(options, in, out, trace, true);
}

bool end_scripted_outputs(Machine& machine) {
    auto* scripted = dynamic_cast<ScriptedMachine*>(&machine);
    return scripted == nullptr || scripted->end_outputs();
}

Adapter* scripted_adapter(Machine& machine) {
    auto* scripted = dynamic_cast<ScriptedMachine*>(&machine);
    return scripted != nullptr ? &scripted->adapter() : nullptr;
}

}  // namespace platform
