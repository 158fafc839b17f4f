// A small model of a terminal for the display tests: the main and the alternate screen,
// the main screen's scrollback, the cursor and its visibility, 24-bit, 256 and 16 colours
// (as xterm shows them); fed with what the program wrote.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vt {

// Replays terminal output into grids of cells that a test can read back. feed() walks the bytes:
// printable characters go to put(), control bytes act on the cursor, and an ESC goes to escape(),
// which moves the cursor, edits cells or passes colour parameters to sgr(). Writes land in the
// grid that cells() selects, while both screens share one cursor and one pair of current colours.
// Input that ends inside a sequence or character waits in pending for the next feed().
constexpr uint32_t kDefault = 0xFF000000u;  // the terminal's own colour

struct Cell {
    std::string text = " ";  // one character, UTF-8
    // Black set by a sequence is 0x000000, so it stays distinct from kDefault.
    uint32_t fg = kDefault, bg = kDefault;
};

struct Screen {
    int rows, cols;
    // Both grids are row-major with rows * cols cells; the cell at row r, column c is r * cols +
    // c.
    std::vector<Cell> main, alt;
    bool alt_active = false;
    bool cursor_visible = true;
    // row stays within 0..rows-1, but col may equal cols: the last column is filled and the wrap
    // is still due.
    int row = 0, col = 0;
    // Written on entering the alternate screen and read on leaving it; the colours are not saved.
    int saved_row = 0, saved_col = 0;
    uint32_t fg = kDefault, bg = kDefault;
    std::string pending;  // an escape sequence or UTF-8 character cut off by the read
    std::vector<std::string> scrollback;  // rows scrolled off the main screen, oldest first

    Screen(int r, int c) : rows(r), cols(c), main(size_t(r * c)), alt(size_t(r * c)) {}

    std::vector<Cell>& cells() { return alt_active ? alt : main; }
    const Cell& at(int r, int c) const { return (alt_active ? alt : main)[size_t(r * cols + c)]; }

    // The text of a row of the screen in view, trailing blanks removed.
    std::string line(int r) const {
        std::string s;
        // Blanks are stripped whatever their background, so a row of coloured spaces reads as
        // empty.
        for (int c = 0; c < cols; ++c) s += at(r, c).text;
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    void feed(const std::string& bytes) {
        // Pending bytes are parsed again from their first byte, so "ESC [ 3" followed by "1m" acts
        // as one "ESC [ 31m".
        std::string s = pending + bytes;
        pending.clear();
        size_t i = 0;
        while (i < s.size()) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == 0x1b) {
                size_t end = escape(s, i);
                if (end == std::string::npos) {
                    pending = s.substr(i);
                    return;
                }
                i = end;
            } else if (c == '\r') {
                col = 0, ++i;
            } else if (c == '\n') {
                // Only the row changes; returning to column 0 takes a separate '\r'.
                if (row + 1 < rows) ++row;
                else scroll();
                ++i;
            } else if (c == '\b') {
                if (col > 0) --col;
                ++i;
            } else if (c == 7 || c < 32) {
                // Bell, tab and the other control bytes are dropped without moving the cursor.
                ++i;
            } else {
                // The lead byte gives the character's length, e.g. 0xE2 means 3 bytes. Each
                // character takes one cell, whatever its display width.
                size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                if (i + n > s.size()) {
                    pending = s.substr(i);
                    return;
                }
                put(s.substr(i, n));
                i += n;
            }
        }
    }

private:
    void scroll() {
        // The top row must be saved before the erase below removes it.
        if (!alt_active) scrollback.push_back(line(0));
        auto& cs = cells();
        cs.erase(cs.begin(), cs.begin() + cols);
        // Refills the bottom row with default cells, not with the current background.
        cs.resize(size_t(rows * cols));
    }

    void put(const std::string& ch) {
        // The wrap waits for the next character: with 80 columns the 80th leaves col at 80, and
        // the 81st starts a new row. Filling the bottom right cell therefore does not scroll by
        // itself.
        if (col >= cols) {
            col = 0;
            if (row + 1 < rows) ++row;
            else scroll();
        }
        cells()[size_t(row * cols + col)] = Cell{ch, fg, bg};
        ++col;
    }

    void clear(size_t from, size_t to) {
        auto& cs = cells();
        // The range excludes `to`. Blanks take the current background, so an erase after "ESC [
        // 44m" paints blue.
        for (size_t k = from; k < to && k < cs.size(); ++k) cs[k] = Cell{" ", kDefault, bg};
    }

    // Interprets the sequence at s[i]; returns the index after it, npos when incomplete.
    size_t escape(const std::string& s, size_t i) {
        if (i + 1 >= s.size()) return std::string::npos;
        if (s[i + 1] != '[') return i + 2;  // ESC 7, ESC 8, ... are not used by the display
        size_t j = i + 2;
        bool priv = j < s.size() && s[j] == '?';
        if (priv) ++j;
        // Starts with one 0, so params[0] exists even for "ESC [ H"; an omitted parameter reads as
        // 0.
        std::vector<int> params{0};
        for (; j < s.size(); ++j) {
            char c = s[j];
            if (c >= '0' && c <= '9') params.back() = params.back() * 10 + (c - '0');
            else if (c == ';') params.push_back(0);
            else break;
        }
        // No state has changed up to here, which lets feed() parse the sequence again once the
        // rest arrives.
        if (j >= s.size()) return std::string::npos;
        char final = s[j];
        int p0 = params[0];
        if (priv) {
            for (int p : params) {
                if (p == 25) cursor_visible = final == 'h';
                // The alt_active check keeps a repeated 1049h from overwriting the saved cursor.
                if (p == 1049 && final == 'h' && !alt_active) {
                    saved_row = row, saved_col = col, alt_active = true;
                    // Must follow the switch, since clear() works on the active screen.
                    clear(0, alt.size());
                } else if (p == 1049 && final == 'l' && alt_active) {
                    alt_active = false, row = saved_row, col = saved_col;
                }
            }
            return j + 1;
        }
        switch (final) {
        case 'H': case 'f':
            // Parameters count from 1, and 0 means 1: "ESC [ 5;10H" gives row 4, col 9. Positions
            // beyond the screen stop at its edge.
            row = std::max(0, std::min(rows - 1, (p0 ? p0 : 1) - 1));
            col = std::max(0, std::min(cols - 1, (params.size() > 1 && params[1] ? params[1] : 1) - 1));
            break;
        case 'A': row = std::max(0, row - (p0 ? p0 : 1)); break;
        case 'B': row = std::min(rows - 1, row + (p0 ? p0 : 1)); break;
        case 'C': col = std::min(cols - 1, col + (p0 ? p0 : 1)); break;
        case 'D': col = std::max(0, col - (p0 ? p0 : 1)); break;
        case 'G': col = std::max(0, std::min(cols - 1, (p0 ? p0 : 1) - 1)); break;
        case 'J':
            // Parameter 3 clears the screen just as 2 does; the scrollback is kept.
            if (p0 == 2 || p0 == 3) clear(0, size_t(rows * cols));
            else if (p0 == 0) clear(size_t(row * cols + col), size_t(rows * cols));
            else clear(0, size_t(row * cols + col + 1));
            break;
        case 'K':
            if (p0 == 0) clear(size_t(row * cols + col), size_t((row + 1) * cols));
            else if (p0 == 1) clear(size_t(row * cols), size_t(row * cols + col + 1));
            else clear(size_t(row * cols), size_t((row + 1) * cols));
            break;
        case '@': case 'P': {  // insert or delete characters at the cursor, within the row
            auto& cs = cells();
            const auto row_start = cs.begin() + row * cols, at = row_start + col, row_end = row_start + cols;
            // No more than the cells from the cursor to the row's end: at col 78 of 80, a count of
            // 5 becomes 2.
            const int n = std::min(p0 ? p0 : 1, cols - col);
            if (final == '@') {
                // The ranges overlap, so the copy runs from the right. Inserting 2 at column 2 of
                // "abcdef" gives "ab  cd".
                std::move_backward(at, row_end - n, row_end);
                std::fill(at, at + n, Cell{" ", kDefault, bg});
            } else {
                // Deleting 2 at column 2 of "abcdef" gives "abef  ".
                std::move(at + n, row_end, at);
                std::fill(row_end - n, row_end, Cell{" ", kDefault, bg});
            }
            break;
        }
        case 'm': sgr(params); break;
        default: break;
        }
        return j + 1;
    }

    // The colours of xterm's 256-colour palette: 16 system colours, a 6 x 6 x 6 cube, 24 greys.
    static uint32_t xterm_colour(int i) {
        static const uint32_t kSystem[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                             0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                             0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
        if (i < 16) return kSystem[i & 15];
        // Greys run from 8 (232) to 238 (255); the multiplication copies the value into all three
        // channels.
        if (i >= 232) return uint32_t(8 + 10 * (i - 232)) * 0x010101u;
        const int levels[6] = {0, 95, 135, 175, 215, 255};
        // Base-6 digits pick the levels: 196 gives c = 180, digits 5, 0, 0, so 0xff0000.
        const int c = i - 16;
        return uint32_t(levels[c / 36]) << 16 | uint32_t(levels[c / 6 % 6]) << 8 | uint32_t(levels[c % 6]);
    }

    // Codes apply from left to right, so "0;31" resets and then sets red. Codes with no branch
    // here, such as bold, change nothing.
    void sgr(const std::vector<int>& p) {
        for (size_t k = 0; k < p.size(); ++k) {
            if (p[k] == 0) fg = bg = kDefault;
            else if (p[k] == 39) fg = kDefault;
            else if (p[k] == 49) bg = kDefault;
            else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
                uint32_t c = uint32_t(p[k + 2]) << 16 | uint32_t(p[k + 3]) << 8 | uint32_t(p[k + 4]);
                (p[k] == 38 ? fg : bg) = c;
                // Skips the colour's operands; otherwise the 0 in "38;2;0;128;0" would be taken as
                // a reset.
                k += 4;
            }
            else if ((p[k] == 38 || p[k] == 48) && k + 2 < p.size() && p[k + 1] == 5) {
                (p[k] == 38 ? fg : bg) = xterm_colour(p[k + 2]);
                k += 2;
            }
            else if (p[k] >= 30 && p[k] <= 37) fg = xterm_colour(p[k] - 30);
            else if (p[k] >= 90 && p[k] <= 97) fg = xterm_colour(p[k] - 90 + 8);
            else if (p[k] >= 40 && p[k] <= 47) bg = xterm_colour(p[k] - 40);
            else if (p[k] >= 100 && p[k] <= 107) bg = xterm_colour(p[k] - 100 + 8);
        }
    }
};

}  // namespace vt
