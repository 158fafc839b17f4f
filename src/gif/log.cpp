// The log channel: the two line writers, the record's closing lines and the two halves of
// the fatal-format-error rule.
#include "gif/gif.h"

namespace gif {

namespace {

// A log that cannot be written any more (full disk, removed directory) is said once and
// gets no more lines of the file; the viewer goes on, and the record's end still tries its
// closing lines, for a disk that has room again by then. While graphics are on the screen
// the line waits in log_failure for the return to the prompt.
void drop_log(LogState& log, platform::Machine& m, const std::string& error) {
    log.logging_on = false;
    if (log.log_failed) return;
    log.log_failed = true;
    std::string line = "Cannot write to the log file: " + error + " - logging is off for this file.";
    if (log.images_shown == 0) {
        text::print_line(m, line);
    } else {
        log.log_failure = line;
    }
}

void hand_on_report(LogState& log) {
    const std::string& text = log.report_text;
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), log.report_out) != text.size())
        log.report_failed = true;
    log.report_text.clear();
}

void write_log(LogState& log, platform::Machine& m, std::string_view line) {
    if (log.to_report) {
        if (log.report_out == nullptr) return;
        if (log.report_screen_safe) log.report_text += text::screen_safe(line);
        else log.report_text.append(line);
        log.report_text += log.report_line_end;
        if (log.report_text.size() >= platform::kLogGather) hand_on_report(log);
        return;
    }
    if (log.log_file.fd < 0) return;
    std::string error;
    if (!platform::write_log_line(log.log_file, line, error)) drop_log(log, m, error);
}

}  // namespace

void reset_log(LogState& log) {
    log.logging_on = false;
    log.images_shown = 0;
    log.log_failed = false;
    log.log_failure.clear();
}

bool open_log(LogState& log, const std::string& path, std::string& error) {
    if (!platform::open_log(log.log_file, path, error)) {
        log.log_file.fd = -1;
        return false;
    }
    log.logging_on = true;
    return true;
}

void open_report(LogState& log, const std::string& line_end, std::FILE* out, bool screen_safe) {
    log.to_report = true;
    log.report_out = out;
    log.report_screen_safe = screen_safe;
    log.report_line_end = line_end;
    log.report_text.clear();
    log.report_failed = false;
    log.logging_on = true;
}

bool end_report(LogState& log) {
    hand_on_report(log);
    return !log.report_failed;
}

void report_line(LogState& log, platform::Machine& m, std::string_view line) {
    if (log.logging_on) write_log(log, m, line);
    // The log keeps the bytes; the terminal gets no control bytes from a file.
    if (log.images_shown == 0) text::print_line(m, text::screen_safe(line));
}

void log_line(LogState& log, platform::Machine& m, std::string_view line) {
    if (log.logging_on) write_log(log, m, line);
}

void finish_log(LogState& log, platform::Machine& m) {
    // Written even when a repeated pass cleared logging_on, so every record is closed.
    if (log.to_report) {
        write_log(log, m, "");
        write_log(log, m, platform::kRecordSeparator);
        return;
    }
    if (log.log_file.fd < 0) return;
    std::string error;
    if (!platform::end_log_record(log.log_file, error)) drop_log(log, m, error);
}

void report_fault(LogState& log, platform::Machine& m, const text::FormatFault& fault) {
    report_line(log, m, text::fatal_message(fault, false));
}

void defer_fault(LogState& log, const text::FormatFault& fault) {
    log.deferred_message = text::fatal_message(fault, true);
}

void count_image(LogState& log) { log.images_shown += 1; }

std::string take_log_failure(LogState& log) {
    std::string line = std::move(log.log_failure);
    log.log_failure.clear();
    return line;
}

std::string take_deferred_message(LogState& log) {
    std::string line = std::move(log.deferred_message);
    log.deferred_message.clear();
    return line;
}

}  // namespace gif
