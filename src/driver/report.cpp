// The report walk (--report): each named file opened as the filename prompt would open
// it and walked once on the report road; the log's record of the file, or its JSON
// object, goes to the output, and what the viewer would show after the display to the
// error stream.
#include <cstdio>
#include <memory>
#include <string>

#include "driver/driver.h"

namespace driver {

namespace {

// Opens the named file as the filename prompt would; false with a line on `err` when it
// cannot be opened.
bool open_for_report(Program& p, const std::string& name, std::FILE* err) {
    p.run.file_name = complete_name(name);
    const std::string path = platform::host_path(p.run.file_name);
    std::string error = "File not found!";
    if (platform::normal_file_exists(path) && open_file(p, path, error)) return true;
    std::fprintf(err, "palimar: %s: %s\n", text::screen_safe(name).c_str(), text::screen_safe(error).c_str());
    return false;
}

// Walks the open file to its end on the report road; false when `out` could not be
// written.
bool walk_file(Program& p, const ReportOptions& options, std::FILE* out) {
    gif::LogState& log = p.log;
    // The JSON report is written from the records; the lines are not wanted then. Each
    // block is written as it is kept (the header is read by then), so that only one is
    // held at a time.
    gif::open_report(log, options.crlf ? "\r\n" : "\n", options.json ? nullptr : out);
    bool json_written = true;
    size_t blocks = 0;
    auto write = [&](const std::string& text) {
        json_written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && json_written;
    };
    if (options.json) {
        log.logging_on = false;
        p.records.hand_on = [&](const gif::BlockRecord& block) {
            write(blocks++ == 0 ? gif::json_opening(p.records.file) : std::string(","));
            write(gif::json_block(block));
        };
    }
    for (Step s = Step::ReadHeader; s != Step::Done;) s = run_report_step(p, s);
    bool written = gif::end_report(log);
    if (options.json) {
        p.records.hand_on = nullptr;
        if (blocks == 0) write(gif::json_opening(p.records.file));
        write(gif::json_closing(p.records.file) + "\n");
        written = written && json_written;
    }
    return written;
}

}  // namespace

int run_report(platform::Machine& m, const std::vector<std::string>& names,
               const ReportOptions& options, std::FILE* out, std::FILE* err) {
    // The program's state is large (code tables, palettes): it lives on the heap. One
    // program walks every file, so what carries over from file to file does so as in a
    // session that views them in turn.
    auto program = std::make_unique<Program>(m);
    Program& p = *program;
    fill_tables(p);
    p.records.on = options.json;
    bool all_opened = true, all_clean = true;
    for (const std::string& name : names) {
        if (!open_for_report(p, name, err)) {
            all_opened = false;
            continue;
        }
        const bool written = walk_file(p, options, out) && std::fflush(out) == 0;
        if (p.records.file.fault) all_clean = false;
        const std::string message = gif::take_deferred_message(p.log);
        if (!message.empty()) {
            std::fprintf(err, "palimar: %s: %s\n", text::screen_safe(p.run.file_name).c_str(),
                         text::screen_safe(message).c_str());
        }
        if (!written) {
            std::fprintf(err, "palimar: the report cannot be written\n");
            return 2;
        }
    }
    if (!all_opened) return 2;
    return all_clean ? 0 : 1;
}

}  // namespace driver
