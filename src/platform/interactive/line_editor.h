// Typed lines on the interactive machine, read with libedit: the usual editing keys, the
// lines typed earlier at the same prompt in this run, and Tab completion of file names
// under the program's file rules (names without regard to case, "\" and "/").
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class LineRead {
    Line,     // a line was typed and ended with Return
    Ended,    // the input ended (end of file on the terminal) with nothing typed
    Stopped,  // a termination signal arrived
};

class LineEditor {
public:
    // The terminal on in_fd / out_fd (both terminals). ready() is false when libedit
    // cannot start on them; the machine then reads lines without it.
    LineEditor(int in_fd, int out_fd);
    ~LineEditor();
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;
    bool ready() const;

    // Reads one line. The cursor stands after `prompt` (the text left of it on its row),
    // which the editor draws again when it redraws the line; `typed` holds bytes typed
    // before the prompt, taken before the terminal's, and on return the bytes read after
    // the line's end (typed ahead for what comes next). libedit edits with the modes it
    // derived from the terminal's when the editor was made and leaves the terminal in
    // those cooked modes; Ctrl-Z stops the process with `shell_modes` on the terminal.
    // The line has no line end, no control characters, and "~/" at the start of its
    // first field taken from the home directory.
    LineRead read(const std::string& prompt, std::string& typed, const termios& shell_modes,
                  std::string& line);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// What Tab does with the file name before the cursor.
struct Completion {
    std::string replacement;              // the name as far as every candidate agrees
    std::vector<std::string> candidates;  // the matching names, directories with "/", sorted
};
// The candidates for `word` (a DOS-style name, "~/" meaning the home directory `home`):
// entries of its directory that begin with its last component without regard to case,
// regular files and directories only, hidden ones only when the component starts with ".".
Completion complete_file_name(std::string_view word, const std::string& home);

// `line` with a "~/" (or "~\") at the start of its first field (after blanks, or after the opening
// double quote) replaced by `home` + "/"; unchanged when `home` is empty.
std::string expand_home(std::string_view line, const std::string& home);

// The home directory: HOME, else the password database's; empty when neither says.
std::string home_directory();

}  // namespace platform
