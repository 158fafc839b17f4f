// Graphics in the terminal: half-block characters in 24-bit colour on the alternate
// screen, two picture rows per character cell.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/interactive/interactive.h"
#include "platform/interactive/display_parts.h"
#include "platform/interactive/signals.h"

namespace platform {
namespace {

constexpr uint32_t kNoColour = 0xFFFFFFFFu;  // a cell never drawn
// After this long without a change the picture is looked at only every kStillPeriod.
constexpr double kStillAfter = 1.0;
constexpr double kStillPeriod = 0.1;

void append_colour(std::string& out, const char* which, uint32_t rgb) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[%s;2;%u;%u;%um", which, (rgb >> 16) & 255,
                  (rgb >> 8) & 255, rgb & 255);
    out += buf;
}

class TerminalDisplay final : public Display {
public:
    explicit TerminalDisplay(int fd) : fd_(fd) {}
    ~TerminalDisplay() override { shutdown(); }

    void update(const Adapter& adapter, double now, std::deque<Key>&) override {
        if (!adapter.graphics()) {
            leave();
            return;
        }
        if (!active_) enter();
        if (now < next_frame_ - 1.0) next_frame_ = now;  // the clock went back (midnight)
        if (now < next_frame_) return;
        double period = 1.0 / (adapter.refresh_hz() > 1.0 ? adapter.refresh_hz() : 70.0);
        if (now - last_change_ > kStillAfter) period = kStillPeriod;
        next_frame_ = (now - next_frame_ < period) ? next_frame_ + period : now + period;
        if (draw(adapter)) last_change_ = now;
    }

    bool beep() override { return beeper_.beep(); }

    void shutdown() override { leave(); }

    // Leaving the alternate screen forgets the cells: entering it again draws them all.
    void suspend() override { leave(); }

    void text_cursor(bool visible) override { cursor_visible_ = visible; }

private:
    void enter() {
        write_all("\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J");
        active_ = true;
        set_emergency_alternate_screen(fd_);
        cells_.clear();
        cols_ = rows_ = 0;
    }

    void leave() {
        if (!active_) return;
        set_emergency_alternate_screen(-1);
        write_all(cursor_visible_ ? "\x1b[0m\x1b[2J\x1b[?1049l\x1b[?25h"
                                  : "\x1b[0m\x1b[2J\x1b[?1049l");
        active_ = false;
    }

    // Samples the picture at the centre of each half cell and writes the cells whose
    // colours changed since the last frame; false when none did.
    bool draw(const Adapter& adapter) {
        int cols = 80, rows = 24;
        winsize ws{};
        if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            cols = ws.ws_col;
            rows = ws.ws_row;
        }
        std::string out;
        if (cols != cols_ || rows != rows_) {
            cols_ = cols;
            rows_ = rows;
            cells_.assign(static_cast<size_t>(cols) * static_cast<size_t>(rows) * 2, kNoColour);
            out += "\x1b[0m\x1b[2J";
        }
        // Half cells are about square, so the 4:3 picture fits cols x 2*rows squares.
        Placement p = place_picture(1, 1, cols, 2 * rows);
        if (p.w <= 0 || p.h <= 0) return false;
        const int width = adapter.width(), height = adapter.height();
        const uint8_t* memory = adapter.display_memory();
        const size_t size = adapter.display_memory_size();
        const size_t stride = adapter.bytes_per_line();
        uint32_t colours[256];
        for (int i = 0; i < 256; ++i) colours[i] = adapter.colour(static_cast<uint8_t>(i));
        const int top_cell = (rows - (p.h + 1) / 2) / 2;
        auto sample = [&](int px, int py) -> uint32_t {
            if (py >= p.h) return 0;
            size_t sx = static_cast<size_t>((2 * px + 1) * width / (2 * p.w));
            size_t sy = static_cast<size_t>((2 * py + 1) * height / (2 * p.h));
            size_t at = sy * stride + sx;
            return at < size ? colours[memory[at]] : 0;
        };
        uint32_t fg = kNoColour, bg = kNoColour;
        for (int row = 0; row < (p.h + 1) / 2; ++row) {
            bool positioned = false;
            for (int col = 0; col < p.w; ++col) {
                uint32_t top = sample(col, 2 * row), bottom = sample(col, 2 * row + 1);
                size_t cell = (static_cast<size_t>(top_cell + row) * static_cast<size_t>(cols) +
                               static_cast<size_t>(p.x + col)) * 2;
                if (cells_[cell] == top && cells_[cell + 1] == bottom) {
                    positioned = false;
                    continue;
                }
                cells_[cell] = top;
                cells_[cell + 1] = bottom;
                if (!positioned) {
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", top_cell + row + 1, p.x + col + 1);
                    out += buf;
                    positioned = true;
                }
                if (top != fg) append_colour(out, "38", fg = top);
                if (bottom != bg) append_colour(out, "48", bg = bottom);
                out += "\xe2\x96\x80";  // U+2580 upper half block
            }
        }
        if (out.empty()) return false;
        out += "\x1b[0m";
        if (!write_all(out)) cells_.assign(cells_.size(), kNoColour);
        return true;
    }

    // The terminal may share a non-blocking file description with the keyboard side.
    bool write_all(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd pfd{fd_, POLLOUT, 0};
                if (::poll(&pfd, 1, 1000) <= 0) return false;  // a stuck terminal: drop the frame
            } else if (!(n < 0 && errno == EINTR)) {
                return false;
            }
        }
        return true;
    }

    int fd_;
    Beeper beeper_;
    bool active_ = false;
    bool cursor_visible_ = true;
    double next_frame_ = 0.0;
    double last_change_ = 0.0;  // when a frame last changed a cell
    int cols_ = 0, rows_ = 0;
    std::vector<uint32_t> cells_;  // per cell: top and bottom colour as drawn
};

}  // namespace

std::unique_ptr<Display> make_terminal_display(int fd) {
    return std::make_unique<TerminalDisplay>(fd);
}

}  // namespace platform
