// The cursor column of a console, for both machines.
#include "platform/console.h"

namespace platform {

int column_after(int column, std::string_view text) {
    for (char c : text) {
        if (c == '\n' || c == '\r') column = 1;
        else if (c == '\b') column = column > 1 ? column - 1 : 1;
        else ++column;
    }
    return column;
}

void append_column_move(std::string& out, int from, int to) {
    if (from > to) out.append(static_cast<size_t>(from - to), '\b');
    if (from < to) out.append(static_cast<size_t>(to - from), ' ');
}

}  // namespace platform
