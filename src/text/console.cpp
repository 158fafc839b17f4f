// The console helpers of the prompts and reports: a line with its end, the first field of
// an answer, reading an answer, waiting for a key.
#include "text/text.h"

namespace text {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void print_line(platform::Machine& m, std::string_view text) {
    m.print(text);
    m.end_line();
}

std::string first_field(std::string_view line) {
    size_t start = 0;
    while (start < line.size() && is_blank(line[start])) ++start;
    std::string_view field;
    if (start < line.size() && line[start] == '"') {
        const size_t close = line.find('"', start + 1);
        field = line.substr(start + 1, close == std::string_view::npos ? std::string_view::npos : close - start - 1);
    } else {
        field = line.substr(start, line.find(',', start) - start);
    }
    while (!field.empty() && is_blank(field.front())) field.remove_prefix(1);
    while (!field.empty() && is_blank(field.back())) field.remove_suffix(1);
    return std::string(field);
}

std::string read_answer(platform::Machine& m) {
    std::string line;
    if (!m.read_line(line)) {
        // No input is left: an empty answer. End the prompt's line as an echo would.
        line.clear();
        if (m.cursor_column() != 1) m.end_line();
    }
    return first_field(line);
}

bool next_key(platform::Machine& m, platform::Key& key) {
    while (!m.poll_key(key)) {
        if (m.stopping()) return false;
        m.idle(platform::WaitFor::Key);
    }
    return true;
}

void wait_for_key(platform::Machine& m) {
    platform::Key key;
    while (m.poll_key(key)) {
    }
    m.print("Press any key to continue");
    m.show_cursor(true);
    next_key(m, key);
    m.show_cursor(false);
    m.end_line();
}

}  // namespace text
