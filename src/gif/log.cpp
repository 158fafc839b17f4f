// The log channel: the two line writers, the record's closing lines and the fatal-error rule.
#include "driver/program.h"

namespace gif {

// The closing line of every record: " -" 39 times, 78 characters.
static std::string separator_line() {
    std::string line;
    for (int i = 0; i < 39; ++i) line += " -";
    return line;
}

// A log that cannot be written any more (full disk, removed directory) is said once and
// dropped for the rest of the file; the viewer goes on. While graphics are on the screen the
// line waits in log_failure for the return to the prompt.
static void drop_log(Program& p, const std::string& error) {
    LogState& log = p.log;
    platform::close_log(log.log_file);
    log.logging_on = 0;
    if (log.log_failed) return;
    log.log_failed = true;
    std::string line = "Cannot write to the log file: " + error + " - logging is off for this file.";
    if (log.images_shown == 0) {
        text::print_line(p.machine, line);
    } else {
        log.log_failure = line;
    }
}

static void write_log(Program& p, std::string_view text) {
    if (p.log.log_file.fd < 0) return;
    std::string error;
    if (!platform::write_log_line(p.log.log_file, text, error)) drop_log(p, error);
}

void report_line(Program& p, std::string_view text) {
    if (p.log.logging_on == 1) write_log(p, text);
    if (p.log.images_shown == 0) {
        // The log keeps the bytes; the terminal gets no control bytes from a file.
        text::print_line(p.machine, text::screen_safe(text));
    }
}

void log_line(Program& p, std::string_view text) {
    if (p.log.logging_on == 1) write_log(p, text);
}

void finish_log(Program& p) {
    // Written even when a repeated pass cleared logging_on, so every record is closed.
    if (p.log.log_file.fd < 0) return;
    write_log(p, "");
    write_log(p, separator_line());
    platform::close_log(p.log.log_file);
    p.log.log_file.fd = -1;
}

Step fatal_format_error(Program& p, const text::FormatFault& fault) {
    if (p.log.images_shown == 0) {
        report_line(p, text::fatal_message(fault, false));
        return Step::CloseFile;
    }
    p.log.deferred_message = text::fatal_message(fault, true);
    return Step::AwaitCommand;
}

}  // namespace gif
