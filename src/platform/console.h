// Console text as both machines keep it: the cursor column the text leaves, and how a
// plain-text console (no escape sequences) moves the cursor within its row.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The column (from 1) after `text` is printed at `column`: a line end or carriage return
// goes back to 1, a backspace one column back (not before 1), anything else one on.
int column_after(int column, std::string_view text);

// Appends to `out` what moves a plain-text cursor from column `from` to `to`: one
// backspace per column back, one blank per column on, as over an empty row.
void append_column_move(std::string& out, int from, int to);

}  // namespace platform
