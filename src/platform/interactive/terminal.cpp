// The interactive machine: text and keys in the terminal the program was started from,
// a real clock, graphics through a Display (a window or the terminal itself).
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <limits>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/interactive/interactive.h"
#include "platform/interactive/line_editor.h"
#include "platform/interactive/signals.h"
#include "platform/keys.h"
#include "platform/signals.h"

namespace platform {

namespace {

constexpr double kServiceInterval = 0.001;  // input and display looked at about every ms
constexpr int kPollsPerService = 1024;      // key polls between two looks at the clock
constexpr double kEscapeTimeout = 0.030;    // a lone ESC: no more bytes within this time
constexpr double kSlice = 0.001;            // longest sleep of one turn waiting for time
// A wait for the retrace sleeps until the bit's next change and this much beyond it.
constexpr double kPastEdge = 20e-6;
constexpr double kForever = std::numeric_limits<double>::infinity();

class TerminalMachine final : public Machine {
public:
    explicit TerminalMachine(const MachineOptions& options) : adapter_(options.adapter) {
        in_tty_ = isatty(kIn) == 1;
        out_tty_ = isatty(kOut) == 1;
        start_ = std::chrono::steady_clock::now();
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        day_offset_ = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    }

    // Takes the terminal and opens the display; false with a reason when it cannot.
    bool start(const MachineOptions& options, std::string& error) {
        catch_terminal_signals();
        catch_job_control_signals();
        if (in_tty_ && tcgetattr(kIn, &saved_) == 0) {
            have_saved_ = true;
            raw_ = saved_;
            raw_.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
            raw_.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
            raw_.c_cc[VMIN] = 0;
            raw_.c_cc[VTIME] = 0;
            // Typed lines: the terminal's own editing and echo, whatever state it was in.
            cooked_ = saved_;
            cooked_.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG;
            cooked_.c_iflag |= ICRNL;
            set_emergency_terminal(kIn, &saved_, out_tty_ ? kOut : -1);
            // libedit learns the terminal's own modes here, before raw mode.
            if (out_tty_) editor_ = std::make_unique<LineEditor>(kIn, kOut);
            if (editor_ && !editor_->ready()) editor_.reset();
            enter_raw();
        }
        // Terminal graphics need a terminal: with output redirected, only a window will do.
        if (!out_tty_ && options.display == "terminal") {
            error = "--display terminal needs standard output to be a terminal";
            return false;
        }
        display_ = make_display(options.display, out_tty_, error);
        if (!display_ && options.display == "window") return false;
        error.clear();
        return true;
    }

    ~TerminalMachine() override {
        flush();
        if (display_) display_->shutdown();
        if (cursor_hidden_) write_escape("\x1b[?25h");
        flush();
        if (have_saved_) tcsetattr(kIn, TCSANOW, &saved_);
        set_emergency_terminal(kIn, nullptr, -1);
    }

    // Console.
    void clear_screen() override {
        out_ += out_tty_ ? "\x1b[H\x1b[2J" : "\f";
        column_ = 1;
        row_.clear();
    }
    void print(std::string_view text) override {
        out_ += text;
        for (char c : text) {
            if (c == '\n') row_.clear();
            else if (c != '\r' && c != '\b') put_on_row(c, column_);
            column_ = column_after(column_, std::string_view(&c, 1));
        }
    }
    void end_line() override {
        out_ += '\n';
        column_ = 1;
        row_.clear();
    }
    void show_cursor(bool visible) override {
        cursor_hidden_ = !visible;
        write_escape(visible ? "\x1b[?25h" : "\x1b[?25l");
        if (display_) display_->text_cursor(visible);
    }
    void viewing(std::string_view file) override {
        if (display_) display_->viewing(std::string(file));
    }
    void waiting_for(std::string_view words) override {
        if (display_) display_->waiting_for(std::string(words));
    }
    int cursor_column() override { return column_; }
    void set_cursor_column(int column) override {
        if (column < 1) column = 1;
        if (row_.size() < static_cast<size_t>(column - 1)) row_.resize(static_cast<size_t>(column - 1), ' ');
        if (out_tty_) out_ += "\x1b[" + std::to_string(column) + "G";
        else append_column_move(out_, column_, column);
        column_ = column;
    }

    bool read_line(std::string& line) override {
        if (editor_) return read_edited_line(line);
        line.clear();
        // Bytes typed in raw mode were not echoed: take them before the terminal echoes.
        std::string typed = take_typed_ahead('\n');  // bytes of the line: typed ahead, then the rest
        size_t end = typed.find_first_of("\r\n");
        const bool typed_ahead = end != std::string::npos;  // the whole line was waiting
        const bool reading = !typed_ahead && !input_closed_;
        // The terminal echoes from here on; the prompt goes out only now, so that nothing
        // typed in answer to it misses the echo.
        if (reading) set_modes(cooked_);
        // What was typed ahead is on no screen yet: show it, as the echo would have (its
        // characters only, no byte of it a control for the terminal).
        if (in_tty_) print(screen_safe(printable(typed.substr(0, end))));
        // The cursor shows where the typing goes, whether or not the program hid it.
        if (reading && cursor_hidden_) write_escape("\x1b[?25h");
        flush();
        if (reading) read_rest(typed, end);
        if (reading && cursor_hidden_) write_escape("\x1b[?25l");
        if (termination_signal() != 0) return false;
        if (end != std::string::npos) {
            in_bytes_ = typed.substr(end + 1);
            typed.resize(end);
        } else if (typed.empty()) {
            return false;  // nothing typed and no more input
        }
        line = printable(typed);
        // The terminal echoed what was typed in canonical mode; anything else is echoed here.
        if (!in_tty_) print(screen_safe(line));
        if (!in_tty_ || typed_ahead) end_line();
        column_ = 1;
        flush();
        return true;
    }

    // Keyboard. Called after every LZW code: the poll budget lets kPollsPerService polls
    // go by before the clock is looked at again.
    bool poll_key(Key& key) override {
        const double now = seconds();
        if (now - last_service_ >= kServiceInterval) service(now);
        if (keys_.empty()) {
            quiet_polls_ = kPollsPerService - 1;
            return false;
        }
        key = keys_.front();
        keys_.pop_front();
        return true;
    }
    void drop_typed_keys() override {
        service(seconds());  // the window's keys and the terminal's bytes into the buffer
        take_typed_ahead('\r');
    }
    // The budget is time-based: polls used need no accounting.
    int64_t take_quiet_polls() override { return std::exchange(quiet_polls_, 0); }
    void give_back_quiet_polls(int64_t unused) override { quiet_polls_ = unused; }

    // Clock and beeper.
    double time_of_day() override { return std::fmod(day_offset_ + seconds(), 86400.0); }
    void wait_seconds(double s) override { pause(s); }
    void beep() override {
        flush();
        if (display_ && display_->beep()) return;
        if (out_tty_) {
            out_ += '\a';
            flush();
        }
        pause(kBeepSeconds);
    }
    void idle(WaitFor what) override {
        quiet_polls_ = 0;
        const double now = seconds();
        service(now);
        // Waiting for a key costs nothing: the machine sleeps until the terminal or the
        // window has input, or the display has a frame due.
        if (what == WaitFor::Key) {
            if (display_) display_->catch_up(adapter_, now, keys_);
            wait_for_input(kForever);
        }
        else if (what == WaitFor::Retrace) wait_for_input(adapter_.until_retrace_edge(now) + kPastEdge);
        else sleep_for(kSlice);
    }
    bool stopping() override { return termination_signal() != 0 || input_closed_; }

    // Video hardware.
    void int10(Registers& regs) override {
        const uint16_t call = regs.ax;
        adapter_.int10(regs);
        // A mode set reaches the display at once, so that text printed before it stays on
        // the text screen and text printed after it (the prompt) is not drawn over.
        if (display_ && ((call >> 8) == 0x00 || call == 0x4F02)) {
            flush();
            display_->update(adapter_, seconds(), keys_);
        }
        if (adapter_.take_text_screen_cleared()) clear_into_scrollback();
    }
    uint8_t port_in(uint16_t port) override {
        const double now = seconds();
        const uint8_t value = adapter_.port_in(port, now);
        return port == 0x3DA ? retrace_as_seen(value, now) : value;
    }
    uint8_t* real_memory(uint16_t segment, uint16_t offset) override {
        return adapter_.real_memory(segment, offset);
    }

private:
    static constexpr int kIn = 0;
    static constexpr int kOut = 1;

    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

    // A text mode set empties the screen, as on the PC. Every row is scrolled off into the
    // terminal's scrollback (many terminals drop what an erase removes); redirected output
    // gets a form feed.
    void clear_into_scrollback() {
        winsize ws{};
        if (!out_tty_ || ioctl(kOut, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) {
            clear_screen();
            return;
        }
        out_ += "\x1b[" + std::to_string(ws.ws_row) + ";1H" + std::string(ws.ws_row, '\n') + "\x1b[H";
        column_ = 1;
    }

    // Escape sequences reach the terminal only; redirected output gets plain text.
    void write_escape(const char* sequence) {
        if (out_tty_) out_ += sequence;
    }

    void flush() {
        size_t done = 0;
        while (done < out_.size()) {
            const ssize_t n = write(kOut, out_.data() + done, out_.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{kOut, POLLOUT, 0};
                if (::poll(&p, 1, 1000) <= 0) break;
            } else {
                break;  // the terminal is gone: the text has nowhere to go
            }
        }
        out_.clear();
    }

    // The program's modes of the terminal: raw_ for key polls, cooked_ while a line is
    // typed; a resume after Ctrl-Z takes back the one that was active.
    void set_modes(const termios& modes) {
        active_modes_ = &modes;
        if (have_saved_) tcsetattr(kIn, TCSANOW, &modes);
    }
    void enter_raw() { set_modes(raw_); }

    // Ctrl-Z: the terminal as the shell gave it (its modes, the normal screen, the cursor),
    // then stop; on resume the program's modes again, and the display shows everything anew.
    void job_control() {
        if (take_suspend_request()) suspend();
        if (take_continued()) resumed();
    }
    void suspend() {
        flush();
        if (display_) display_->suspend();
        if (cursor_hidden_) write_escape("\x1b[?25h");
        flush();
        if (have_saved_) tcsetattr(kIn, TCSANOW, &saved_);
        suspend_process();
    }
    void resumed() {
        set_modes(*active_modes_);
        if (cursor_hidden_ && active_modes_ != &cooked_) write_escape("\x1b[?25l");
        flush();
    }

    // Port 3DAh as a program that polls it without pause sees it: a sleep that ran over a
    // whole retrace would have made the program miss it, so a read that finds the bit
    // clear in a later frame than a read that found it clear reports that retrace, once.
    uint8_t retrace_as_seen(uint8_t value, double now) {
        const auto frame = static_cast<int64_t>(std::floor(now * adapter_.refresh_hz()));
        const bool missed = (value & 0x08) == 0 && !last_read_retrace_ && frame > last_read_frame_;
        if (missed) value = 0x09;
        last_read_retrace_ = (value & 0x08) != 0;
        last_read_frame_ = frame;
        return value;
    }

    // Sleeps in poll() until the terminal or the display has input, the display has a frame
    // due, a lone ESC's time is up, `limit` seconds have passed or a signal comes.
    void wait_for_input(double limit) {
        if (!keys_.empty()) return;
        const double now = seconds();
        double until = limit;
        if (display_) until = std::min(until, display_->next_due(now) - now);
        if (!in_bytes_.empty()) until = std::min(until, first_byte_ + kEscapeTimeout - now);
        if (until <= 0) return;
        pollfd fds[2];
        nfds_t n = 0;
        if (!input_closed_) fds[n++] = {kIn, POLLIN, 0};
        const int events = display_ ? display_->event_fd() : -1;
        if (events >= 0) fds[n++] = {events, POLLIN, 0};
        timespec t{};
        if (until < kForever) {
            until = std::min(until, 86400.0);
            t.tv_sec = static_cast<time_t>(until);
            t.tv_nsec = static_cast<long>((until - static_cast<double>(t.tv_sec)) * 1e9);
        }
        // The signals that end or stop the wait are let in only inside ppoll(), so that one
        // arriving just before it cannot leave it sleeping.
        const sigset_t before = block_wait_signals();
        const bool suspend_due = take_suspend_request(), continued = take_continued();
        if (termination_signal() == 0 && !suspend_due && !continued)
            ::ppoll(fds, n, until < kForever ? &t : nullptr, &before);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (suspend_due) suspend();
        if (continued) resumed();
    }

    // Input, the display and job control, about every millisecond.
    void service(double now) {
        last_service_ = now;
        job_control();
        read_input(now);
        flush();
        if (display_) display_->update(adapter_, now, keys_);
    }

    // The bytes waiting on the terminal, decoded into the keyboard buffer.
    void read_input(double now) {
        read_available(now);
        decode_input(input_closed_ || now - first_byte_ >= kEscapeTimeout);
    }

    // Appends what the terminal has for us to in_bytes_, without waiting. True when it
    // had something.
    bool read_available(double now) {
        if (input_closed_) return false;
        pollfd p{kIn, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char buffer[256];
        const ssize_t n = read(kIn, buffer, sizeof buffer);
        if (n > 0) {
            if (in_bytes_.empty()) first_byte_ = now;
            in_bytes_.append(buffer, static_cast<size_t>(n));
            return true;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) input_closed_ = true;
        return false;
    }

    void decode_input(bool complete) {
        in_bytes_.erase(0, decode_keys(in_bytes_, complete, keys_));
    }

    // Reads the rest of a typed line into `typed` (the terminal in canonical mode) until a
    // line end, whose position goes to `end`; stops early when input ends or the program
    // is stopping. Raw mode again afterwards.
    void read_rest(std::string& typed, size_t& end) {
        bool ended = false;
        while (!ended && !stopping()) {
            job_control();
            if (display_) display_->update(adapter_, seconds(), keys_);
            pollfd p{kIn, POLLIN, 0};
            const int ready = ::poll(&p, 1, 10);
            if (ready <= 0) continue;
            char buffer[256];
            const ssize_t n = read(kIn, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                input_closed_ = true;
                break;
            }
            const size_t before = typed.size();
            typed.append(buffer, static_cast<size_t>(n));
            end = typed.find_first_of("\r\n", before);
            ended = end != std::string::npos;
        }
        enter_raw();
        // Keys typed in the window meanwhile are not part of the line.
        keys_.clear();
    }

    // The characters of a line: escape sequences and control bytes are dropped, Backspace
    // takes back the character before it.
    static std::string printable(const std::string& bytes) {
        std::deque<Key> keys;
        decode_keys(bytes, true, keys);
        std::string text;
        for (const Key& key : keys) {
            if (key.ch == 8) {
                if (!text.empty()) text.pop_back();
            } else if (key.ch >= 32 && key.ch != 127) {
                text += static_cast<char>(key.ch);
            }
        }
        return text;
    }

    // What was typed before a line is read, as the bytes of the line: the keyboard
    // buffer's characters (Return as `line_end`), then the bytes not decoded yet.
    std::string take_typed_ahead(char line_end) {
        while (read_available(seconds())) {
        }
        std::string typed;
        for (const Key& k : keys_) {
            if (k.ch == 13) typed += line_end;
            else if (k.ch == 8) typed += '\b';
            else if (k.ch >= 32 && k.ch != 127) typed += static_cast<char>(k.ch);
        }
        keys_.clear();
        typed += in_bytes_;
        in_bytes_.clear();
        return typed;
    }

    // The row's text as the terminal shows it, for the line editor's prompt.
    void put_on_row(char c, int column) {
        const size_t at = static_cast<size_t>(column - 1);
        if (row_.size() <= at) row_.resize(at + 1, ' ');
        row_[at] = c;
    }

    // A typed line through libedit: what was typed ahead goes first, the text left of the
    // cursor is its prompt; libedit's modes while it edits, raw mode again after.
    bool read_edited_line(std::string& line) {
        std::string typed = take_typed_ahead('\r');
        const std::string prompt = row_.substr(0, std::min(row_.size(), static_cast<size_t>(column_ - 1)));
        // Raw mode stays until libedit takes the terminal (with the modes it learnt at
        // start-up), so that nothing typed meanwhile is echoed or edited by the terminal.
        // The cursor shows where the typing goes, whether or not the program hid it.
        if (cursor_hidden_) write_escape("\x1b[?25h");
        flush();
        const LineRead got = editor_->read(prompt, typed, saved_, line);
        if (cursor_hidden_) write_escape("\x1b[?25l");
        enter_raw();
        keys_.clear();  // keys typed in the window meanwhile are not part of the line
        in_bytes_ = typed;  // typed after the line's end
        first_byte_ = seconds();
        column_ = 1;
        row_.clear();
        if (got == LineRead::Ended) input_closed_ = true;
        return got == LineRead::Line;
    }

    // Sleeps up to `s` seconds, waking early when a key arrives.
    void sleep_for(double s) {
        if (s <= 0) return;
        const timespec t{0, static_cast<long>(s * 1e9)};
        pollfd p{kIn, POLLIN, 0};
        if (input_closed_ || !in_bytes_.empty()) ::ppoll(nullptr, 0, &t, nullptr);
        else ::ppoll(&p, 1, &t, nullptr);
    }

    // Time passing with the display kept up to date and keys gathered; a termination
    // signal cuts it short.
    void pause(double s) {
        const double end = seconds() + s;
        for (double now = seconds(); now < end && !stopping(); now = seconds()) {
            service(now);
            sleep_for(std::min(kSlice, end - now));
        }
    }

    Adapter adapter_;
    std::unique_ptr<Display> display_;
    std::unique_ptr<LineEditor> editor_;  // typed lines, when both sides are a terminal
    bool in_tty_ = false;
    bool out_tty_ = false;
    bool have_saved_ = false;
    termios saved_{};   // as the program found the terminal
    termios raw_{};     // key polls: no echo, no line editing, reads return at once
    termios cooked_{};  // typed lines
    const termios* active_modes_ = &raw_;
    std::string out_;
    std::string in_bytes_;  // bytes read but not decoded yet (a sequence may go on)
    double first_byte_ = 0;
    bool input_closed_ = false;
    std::deque<Key> keys_;  // the keyboard buffer, fed by the terminal and the window
    int column_ = 1;
    std::string row_;  // the text of the cursor's row as printed
    bool cursor_hidden_ = false;
    double last_service_ = -1;
    bool last_read_retrace_ = true;  // port 3DAh's last read: the retrace bit, its frame
    int64_t last_read_frame_ = 0;
    int64_t quiet_polls_ = 0;  // the poll budget not taken or handed back
    std::chrono::steady_clock::time_point start_;
    double day_offset_ = 0;  // time of day at start
};

}  // namespace

std::unique_ptr<Machine> make_interactive_machine(const MachineOptions& options,
                                                  std::string& error) {
    auto machine = std::make_unique<TerminalMachine>(options);
    if (!machine->start(options, error)) return nullptr;
    return machine;
}

}  // namespace platform
