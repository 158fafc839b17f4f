// The mode choice menu shown before the first image of a file.
#include <cctype>
#include <string>

#include "text/text.h"
#include "view/view.h"

namespace view {

namespace {

// A number printed directly: a leading and a trailing blank.
std::string printed(long v) { return text::number_text(v) + " "; }

constexpr int kNumberLimit = 1000000000;

// Prints the header, the list and the prompt for an image whose far corner is (r - 1,
// b - 1); returns the default entry.
int print_menu(platform::Machine& m, const video::VideoState& v, int32_t r, int32_t b) {
    m.end_line();
    text::print_line(m, "Select from the following video modes:");
    for (int i = 0; i <= v.vesa_mode_count; ++i) {
        const video::ModeEntry& e = v.mode_catalogue[static_cast<size_t>(i)];
        text::print_line(m, text::number_text(i) + ": " + text::hex_text(e.mode) + " -" + printed(e.width) +
                          "x" + printed(e.height));
    }
    const int d = default_choice(v.mode_catalogue, v.vesa_mode_count, r, b);
    m.print("Enter your choice (0-" + std::to_string(v.vesa_mode_count) + ") [default =" +
            text::number_text(d));
    m.print("]: ");
    return d;
}

}  // namespace

int default_choice(const std::array<video::ModeEntry, 10>& catalogue, int vesa_mode_count,
                   int32_t r, int32_t b) {
    for (int i = 0; i <= vesa_mode_count; ++i) {
        const video::ModeEntry& e = catalogue[static_cast<size_t>(i)];
        if (e.width == r && e.height == b) return i;
        // Below 101h (mode 13h, and 100h) an entry qualifies only by an exact fit.
        if (e.mode >= 0x101 && e.width > r - 1 && e.height > b - 1) return i;
    }
    return vesa_mode_count;
}

// Rounds on the decimal text itself, so 2.5 gives 3 and -2.5 gives -3 (halves away from
// zero) whatever the length of the fraction.
int menu_answer_number(const std::string& field) {
    size_t i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    long value = 0;
    bool digits = false;
    for (; i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])); ++i) {
        digits = true;
        if (value <= kNumberLimit) value = value * 10 + (field[i] - '0');
    }
    int round_up = 0;
    if (i < field.size() && field[i] == '.' && i + 1 < field.size() &&
        std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
        digits = true;
        round_up = field[i + 1] >= '5' ? 1 : 0;
    }
    if (!digits) return 0;
    value += round_up;
    if (value > kNumberLimit) value = kNumberLimit;
    return static_cast<int>(negative ? -value : value);
}

uint16_t mode_menu(platform::Machine& m, const video::VideoState& v, int32_t r, int32_t b) {
    if (v.vesa_mode_count == 0) {
        const uint16_t mode = v.mode_catalogue[0].mode;
        m.end_line();
        text::print_line(m, "Image will be displayed in video mode " + text::hex_text(mode) + "h");
        m.end_line();
        text::wait_for_key(m);
        return mode;
    }
    for (;;) {
        const int d = print_menu(m, v, r, b);
        // No input left reads as an empty answer: the default.
        const std::string field = text::read_answer(m);
        int choice = d;
        if (!field.empty()) choice = menu_answer_number(field);
        if (choice >= 0 && choice <= v.vesa_mode_count) return v.mode_catalogue[static_cast<size_t>(choice)].mode;
        text::print_line(m, "Invalid choice");
    }
}

}  // namespace view
