// Graphics in the terminal through libchafa, on the alternate screen: character cells
// with symbols chosen for the picture (half blocks, quadrants, sextants where the terminal
// draws them) in the colours the terminal has, or sixel or kitty images where it speaks them.
#include <chafa.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/interactive/interactive.h"
#include "platform/interactive/display_parts.h"
#include "platform/interactive/kitty.h"
#include "platform/interactive/signals.h"

namespace platform {
namespace {

// The fastest the terminal is redrawn: symbols need the picture fitted to every cell, and
// an image is the whole picture again, a few hundred kilobytes (ten a second made the
// fade 8.3 s instead of 7.2 s; five, 7.7 s).
constexpr double kSymbolPeriod = 1.0 / 30;
constexpr double kImagePeriod = 1.0 / 5;
// How often a key wait on the picture looks whether the terminal changed its size.
constexpr double kResizeLook = 0.25;

// libchafa's knowledge of the terminal the environment names (its image sequences).
ChafaTermInfo* detected_term_info() {
    gchar** environment = g_get_environ();
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), environment);
    g_strfreev(environment);
    return info;
}

bool contains(const char* text, const char* part) { return text != nullptr && std::strstr(text, part) != nullptr; }

// One character cell as drawn: its symbol and the two colours (packed RGB or an index;
// -1 the terminal's default).
constexpr int32_t kNeverDrawn = -2;
constexpr int32_t kUnseen = -3;  // the colour of a blank's foreground or a full block's background
struct Cell {
    uint32_t symbol = 0;
    int32_t fg = kNeverDrawn, bg = kNeverDrawn;
    bool operator==(const Cell&) const = default;
};
constexpr uint32_t kBlank = 0x20, kFullBlock = 0x2588;

// An SGR colour: 24-bit, one of the 256 or one of the 16; `ground` 38 or 48.
void append_colour(std::string& out, int ground, int32_t colour, TerminalGraphics::Colours depth) {
    char buf[32];
    if (colour < 0) {
        std::snprintf(buf, sizeof buf, "\x1b[%dm", ground + 1);  // 39 / 49: the default
    } else if (depth == TerminalGraphics::Colours::Direct) {
        const auto c = static_cast<uint32_t>(colour);
        std::snprintf(buf, sizeof buf, "\x1b[%d;2;%u;%u;%um", ground, (c >> 16) & 255, (c >> 8) & 255, c & 255);
    } else if (depth == TerminalGraphics::Colours::Indexed256) {
        std::snprintf(buf, sizeof buf, "\x1b[%d;5;%dm", ground, colour & 255);
    } else {
        const int i = colour & 15, base = ground == 38 ? 30 : 40;
        std::snprintf(buf, sizeof buf, "\x1b[%dm", i < 8 ? base + i : base + 60 + i - 8);
    }
    out += buf;
}

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 63));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 63));
        out += static_cast<char>(0x80 | (c & 63));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 63));
        out += static_cast<char>(0x80 | ((c >> 6) & 63));
        out += static_cast<char>(0x80 | (c & 63));
    }
}

class TerminalDisplay final : public Display {
public:
    TerminalDisplay(int fd, const TerminalGraphics& graphics) : fd_(fd), graphics_(graphics) {
        if (graphics_.pixels != TerminalGraphics::Pixels::Symbols) term_ = detected_term_info();
    }
    ~TerminalDisplay() override {
        shutdown();
        drop_canvas();
        if (term_ != nullptr) chafa_term_info_unref(term_);
    }

    void update(const Adapter& adapter, double now, std::deque<Key>&) override {
        if (!adapter.graphics()) {
            leave();
            return;
        }
        if (!active_) enter();
        const double least = images() ? kImagePeriod : kSymbolPeriod;
        if (!frame_due(now, adapter.refresh_hz(), least, last_change_, next_frame_)) return;
        if (draw(adapter)) last_change_ = now;
    }

    // Before a key wait: the last change, if the redraw rate held it back, is drawn now.
    void catch_up(const Adapter& adapter, double now, std::deque<Key>& keys) override {
        if (!active_) return;
        next_frame_ = now;
        update(adapter, now, keys);
    }

    // Nothing is due in text mode; on the picture, a look a few times a second for a
    // terminal that changed its size.
    double next_due(double now) override {
        return active_ ? now + kResizeLook : std::numeric_limits<double>::infinity();
    }

    bool beep() override { return beeper_.beep(); }

    void shutdown() override { leave(); }

    // Leaving the alternate screen forgets the cells: entering it again draws them all.
    void suspend() override { leave(); }

    void text_cursor(bool visible) override { cursor_visible_ = visible; }

    // The words go on the row below the picture. That row is kept for them from the first
    // words until the picture ends, so the picture moves once, not at every change.
    void waiting_for(const std::string& words) override {
        words_ = words;
        if (!active_) return;
        if (!words_.empty() && !words_row_kept_) {
            words_row_kept_ = true;
            cols_ = rows_ = 0;  // the next frame lays the picture out again, words and all
            next_frame_ = 0;
            return;
        }
        if (words_row_ >= 0) write_all(words_line());
    }

private:
    bool images() const { return graphics_.pixels != TerminalGraphics::Pixels::Symbols && term_ != nullptr; }
    bool kitty() const { return graphics_.pixels == TerminalGraphics::Pixels::Kitty && term_ != nullptr; }

    void enter() {
        write_all("\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J");
        active_ = true;
        words_row_kept_ = !words_.empty();
        words_row_ = -1;
        set_emergency_alternate_screen(fd_);
        cells_.clear();
        cols_ = rows_ = 0;
        shadow_.clear();
    }

    void leave() {
        if (!active_) return;
        set_emergency_alternate_screen(-1);
        std::string out;
        if (kitty()) kitty_.append_free_all(out);
        out += cursor_visible_ ? "\x1b[0m\x1b[2J\x1b[?1049l\x1b[?25h" : "\x1b[0m\x1b[2J\x1b[?1049l";
        write_all(out);
        active_ = false;
    }

    void drop_canvas() {
        if (canvas_ != nullptr) chafa_canvas_unref(canvas_);
        canvas_ = nullptr;
    }

    // The canvas for a picture of w x h cells (of cell_w x cell_h pixels), made anew when
    // the geometry changes.
    void make_canvas(int w, int h, int cell_w, int cell_h) {
        drop_canvas();
        ChafaCanvasConfig* config = chafa_canvas_config_new();
        chafa_canvas_config_set_geometry(config, w, h);
        chafa_canvas_config_set_cell_geometry(config, cell_w, cell_h);
        // The quickest search for symbols: a fade redraws the whole picture every frame.
        chafa_canvas_config_set_work_factor(config, 0.1f);
        switch (graphics_.colours) {
        case TerminalGraphics::Colours::Direct:
            chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
            break;
        case TerminalGraphics::Colours::Indexed256:  // the 240 whose colours are fixed
            chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_240);
            break;
        case TerminalGraphics::Colours::Indexed16:
            chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_16);
            break;
        }
        if (images()) {  // sixels: kitty images are written by kitty.cpp
            chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SIXELS);
        } else {
            ChafaSymbolMap* symbols = chafa_symbol_map_new();
            int tags = CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_HALF;
            if (graphics_.shapes != TerminalGraphics::Shapes::Halves) tags |= CHAFA_SYMBOL_TAG_QUAD;
            if (graphics_.shapes == TerminalGraphics::Shapes::Sextants) tags |= CHAFA_SYMBOL_TAG_SEXTANT;
            chafa_symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(tags));
            chafa_canvas_config_set_symbol_map(config, symbols);
            chafa_symbol_map_unref(symbols);
            // 240 or 16 colours band a gradient heavily: an ordered dither mixes the two
            // nearest, and, unlike a diffusion, keeps a cell's colours where the picture
            // around it changes (fewer cells redrawn in a fade or an animation).
            if (graphics_.colours != TerminalGraphics::Colours::Direct)
                chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_ORDERED);
        }
        // The DAC's colours as they are: libchafa's preprocessing would stretch the
        // contrast of pictures in 16 colours (and version 1.12 reads memory it never set
        // while doing it, now and then drawing pure red as cyan).
        chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
        // One thread: for pictures this small libchafa's threads cost more than they save
        // (a fade: 40% of a core with them, 12% without).
        chafa_set_n_threads(1);
        canvas_ = chafa_canvas_new(config);
        chafa_canvas_config_unref(config);
        canvas_w_ = w;
        canvas_h_ = h;
        canvas_cell_w_ = cell_w;
        canvas_cell_h_ = cell_h;
    }

    // Copies the visible picture and the DAC when they changed since the last frame;
    // false when nothing did.
    bool take_picture(const Adapter& adapter) {
        const size_t width = static_cast<size_t>(adapter.width()), height = static_cast<size_t>(adapter.height());
        const size_t picture = width * height;
        bool changed = shadow_.size() != picture + 768 || width != shadow_width_;
        if (changed) shadow_.assign(picture + 768, 0);
        shadow_width_ = width;
        if (copy_visible_rows(adapter, width, height, shadow_.data())) changed = true;
        uint8_t* dac = shadow_.data() + picture;
        if (std::memcmp(dac, adapter.dac(), 768) != 0) {
            std::memcpy(dac, adapter.dac(), 768);
            changed = true;
        }
        return changed;
    }

    // Fits the picture to the terminal's cells and writes what changed; false when nothing did.
    bool draw(const Adapter& adapter) {
        winsize ws{};
        const TerminalArea area = ioctl(fd_, TIOCGWINSZ, &ws) == 0
                                      ? terminal_area(ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel)
                                      : TerminalArea{};
        const int cols = area.cols, rows = area.rows, cell_w = area.cell_w, cell_h = area.cell_h;
        area_left_ = area.left;
        area_top_ = area.top;
        std::string out;
        const bool resized = cols != cols_ || rows != rows_;
        if (resized) {
            cols_ = cols;
            rows_ = rows;
            cells_.assign(static_cast<size_t>(cols) * static_cast<size_t>(rows), Cell{});
            out += "\x1b[0m\x1b[2J";
        }
        if (!take_picture(adapter) && !resized) return false;
        // The 4:3 picture in whole cells; an image keeps off the last row, where the
        // terminal would scroll.
        const int usable_rows = std::max(1, images() || words_row_kept_ ? rows - 1 : rows);
        Placement p = place_picture(1, 1, cols * cell_w, usable_rows * cell_h);
        const int w = std::max(1, p.w / cell_w), h = std::max(1, (p.h + cell_h / 2) / cell_h);
        const int left = (cols - w) / 2, top = (usable_rows - h) / 2;
        words_row_ = words_row_kept_ && top + h < rows ? top + h : -1;
        if (resized && words_row_ >= 0) out += words_line();
        const int width = adapter.width(), height = adapter.height();
        uint32_t colours[256];
        for (int i = 0; i < 256; ++i) colours[i] = adapter.colour(static_cast<uint8_t>(i));
        if (kitty()) {
            // The terminal stretches a kitty image over its cells itself: the picture goes
            // at the mode's own size, or smaller where the cells have fewer pixels.
            char buf[32];
            std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", area_top_ + top + 1, area_left_ + left + 1);
            out += buf;
            const int image_w = std::min(width, w * cell_w), image_h = std::min(height, h * cell_h);
            kitty_.show(out, shadow_, image_w, image_h, w, h, [&]() -> const std::vector<uint8_t>& {
                kitty_rgb(colours, width, height, image_w, image_h);
                return rgb_;
            });
            out += "\x1b[0m";
            // What a stuck terminal received is unknown: every picture is sent anew.
            if (!write_all(out)) kitty_.forget();
            return true;
        }
        if (canvas_ == nullptr || w != canvas_w_ || h != canvas_h_ || cell_w != canvas_cell_w_ ||
            cell_h != canvas_cell_h_)
            make_canvas(w, h, cell_w, cell_h);
        if (canvas_ == nullptr) return false;
        rgba_.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        uint8_t* to = rgba_.data();
        for (size_t i = 0, n = static_cast<size_t>(width) * static_cast<size_t>(height); i < n; ++i, to += 4) {
            const uint32_t c = colours[shadow_[i]];
            to[0] = static_cast<uint8_t>(c >> 16);
            to[1] = static_cast<uint8_t>(c >> 8);
            to[2] = static_cast<uint8_t>(c);
            to[3] = 255;
        }
        chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba_.data(), width, height, width * 4);
        if (images()) {
            GString* image = chafa_canvas_print(canvas_, term_);
            char buf[32];
            std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", area_top_ + top + 1, area_left_ + left + 1);
            out += buf;
            out.append(image->str, image->len);
            g_string_free(image, TRUE);
        } else {
            append_changed_cells(out, w, h, left, top);
        }
        if (out.empty()) return false;
        out += "\x1b[0m";
        if (!write_all(out)) cells_.assign(cells_.size(), Cell{});
        return true;
    }

    // The picture in shadow_ (width x height) through `colours` as rgb_, 3 bytes a pixel,
    // image_w x image_h: the same pixels, or each the average of the area it covers.
    void kitty_rgb(const uint32_t* colours, int width, int height, int image_w, int image_h) {
        const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
        rgb_.resize(static_cast<size_t>(image_w) * static_cast<size_t>(image_h) * 3);
        if (image_w == width && image_h == height) {
            uint8_t* to = rgb_.data();
            for (size_t i = 0; i < n; ++i, to += 3) {
                const uint32_t c = colours[shadow_[i]];
                to[0] = static_cast<uint8_t>(c >> 16);
                to[1] = static_cast<uint8_t>(c >> 8);
                to[2] = static_cast<uint8_t>(c);
            }
            return;
        }
        std::vector<uint32_t> whole(n), scaled(static_cast<size_t>(image_w) * static_cast<size_t>(image_h));
        for (size_t i = 0; i < n; ++i) whole[i] = colours[shadow_[i]];
        scale_by_area(whole.data(), width, height, scaled.data(), image_w, image_h, static_cast<size_t>(image_w));
        uint8_t* to = rgb_.data();
        for (const uint32_t c : scaled) {
            *to++ = static_cast<uint8_t>(c >> 16);
            *to++ = static_cast<uint8_t>(c >> 8);
            *to++ = static_cast<uint8_t>(c);
        }
    }

    // The words on their row, centred, in the terminal's default colours.
    std::string words_line() const {
        const std::string words = words_.substr(0, static_cast<size_t>(std::max(cols_, 0)));
        const int column = 1 + std::max(0, (cols_ - static_cast<int>(words.size())) / 2);
        return "\x1b[0m\x1b[" + std::to_string(words_row_ + 1) + ";" + std::to_string(column) + "H\x1b[2K" + words;
    }

    // The canvas's cells that differ from what the terminal shows.
    void append_changed_cells(std::string& out, int w, int h, int left, int top) {
        int32_t fg = kNeverDrawn, bg = kNeverDrawn;
        for (int y = 0; y < h; ++y) {
            bool positioned = false;
            for (int x = 0; x < w; ++x) {
                Cell cell;
                cell.symbol = chafa_canvas_get_char_at(canvas_, x, y);
                gint f = 0, b = 0;  // packed RGB in 24-bit colour, else the palette index
                chafa_canvas_get_raw_colors_at(canvas_, x, y, &f, &b);
                cell.fg = cell.symbol == kBlank ? kUnseen : f;
                cell.bg = cell.symbol == kFullBlock ? kUnseen : b;
                Cell& shown = cells_[static_cast<size_t>(top + y) * static_cast<size_t>(cols_) +
                                     static_cast<size_t>(left + x)];
                if (shown == cell) {
                    positioned = false;
                    continue;
                }
                shown = cell;
                if (!positioned) {
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", area_top_ + top + y + 1, area_left_ + left + x + 1);
                    out += buf;
                    positioned = true;
                }
                if (cell.fg != fg && cell.fg != kUnseen) append_colour(out, 38, fg = cell.fg, graphics_.colours);
                if (cell.bg != bg && cell.bg != kUnseen) append_colour(out, 48, bg = cell.bg, graphics_.colours);
                append_utf8(out, cell.symbol);
            }
        }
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
    TerminalGraphics graphics_;
    ChafaTermInfo* term_ = nullptr;  // the terminal's image sequences, for sixel and kitty
    ChafaCanvas* canvas_ = nullptr;
    int canvas_w_ = 0, canvas_h_ = 0;            // in cells
    int canvas_cell_w_ = 0, canvas_cell_h_ = 0;  // the pixels of a cell, as libchafa draws them
    Beeper beeper_;
    bool active_ = false;
    bool cursor_visible_ = true;
    std::string words_;            // what the program waits for
    bool words_row_kept_ = false;  // the last row is kept off the picture for the words
    int words_row_ = -1;           // the row below the picture (from 0), -1 when none
    double next_frame_ = 0.0;
    double last_change_ = 0.0;  // when a frame last changed a cell
    int cols_ = 0, rows_ = 0;       // the cells drawn in (see terminal_area)
    int area_left_ = 0, area_top_ = 0;  // their first column and row in the terminal, from 0
    std::vector<Cell> cells_;       // what the terminal shows there, cols_ x rows_
    std::vector<uint8_t> shadow_;   // the visible picture (width x height) and the DAC, as drawn
    size_t shadow_width_ = 0;
    std::vector<uint8_t> rgba_;     // the picture through the DAC, for libchafa
    std::vector<uint8_t> rgb_;      // the same for a kitty image, 3 bytes a pixel
    KittyImages kitty_;             // the kitty images sent, while the picture is shown
};

}  // namespace

TerminalGraphics terminal_graphics() {
    TerminalGraphics g;
    const char* term = std::getenv("TERM");
    const char* colorterm = std::getenv("COLORTERM");
    const char* program = std::getenv("TERM_PROGRAM");
    if (contains(colorterm, "truecolor") || contains(colorterm, "24bit")) g.colours = TerminalGraphics::Colours::Direct;
    else if (contains(term, "256")) g.colours = TerminalGraphics::Colours::Indexed256;
    else g.colours = TerminalGraphics::Colours::Indexed16;
    // Terminals that draw the sextants themselves, whatever the font holds; the Linux
    // console's fonts have the blocks and halves of the PC's character set only.
    if (contains(term, "kitty") || contains(term, "foot") || contains(term, "wezterm") ||
        contains(term, "contour") || contains(program, "WezTerm"))
        g.shapes = TerminalGraphics::Shapes::Sextants;
    else if (term != nullptr && std::strcmp(term, "linux") == 0)
        g.shapes = TerminalGraphics::Shapes::Halves;
    ChafaTermInfo* info = detected_term_info();
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
        g.pixels = TerminalGraphics::Pixels::Kitty;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS))
        g.pixels = TerminalGraphics::Pixels::Sixels;
    chafa_term_info_unref(info);
    return g;
}

bool terminal_has_graphics() {
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != 0 && std::strcmp(term, "dumb") != 0;
}

TerminalArea terminal_area(int cols, int rows, int xpixel, int ypixel) {
    TerminalArea a;
    if (cols <= 0 || rows <= 0) return a;
    if (xpixel >= cols && ypixel >= rows) {
        a.cell_w = std::min(xpixel / cols, kTerminalPixels);
        a.cell_h = std::min(ypixel / rows, kTerminalPixels);
    }
    a.cols = std::min(cols, kTerminalPixels / a.cell_w);
    a.rows = std::min(rows, kTerminalPixels / a.cell_h);
    a.left = (cols - a.cols) / 2;
    a.top = (rows - a.rows) / 2;
    return a;
}

std::unique_ptr<Display> make_terminal_display(int fd, const TerminalGraphics& graphics) {
    return std::make_unique<TerminalDisplay>(fd, graphics);
}

std::unique_ptr<Display> make_terminal_display(int fd) { return make_terminal_display(fd, terminal_graphics()); }

}  // namespace platform
