// The report walk (--report): each named file opened as the filename prompt would open
// it and walked once on the report road; the log's record of the file, or its JSON
// object, goes to the output, and what the viewer would show after the display to the
// error stream.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "driver/driver.h"

namespace driver {

namespace {

// The check of the JSON report's walk begins: its findings held for the end of the object.
void start_json_check(inspect::CheckState& check, const gif::FileRecord& file) {
    inspect::start_check(check, file.file_length);
    inspect::stream_findings(check, true, file.file_name, nullptr);
    inspect::check_header(check, file.header);
}

// Walks the open file to its end on the report road; 0, or -1 when `out` could not be
// written, inspect::kFindingsLost when the findings could not be put aside (said on `err`).
int walk_file(Program& p, const ReportOptions& options, std::FILE* out, std::FILE* err) {
    gif::LogState& log = p.log;
    // The JSON report is written from the records; the lines are not wanted then. Each
    // block is written as it is kept (the header is read by then), so that only one is
    // held at a time, and no more than kKeptSubBlockBytes of it.
    gif::open_report(log, options.crlf ? "\r\n" : "\n", options.json ? nullptr : out, options.screen_safe);
    gif::JsonOut json{out, {}, false};
    size_t blocks = 0;
    // The check looks at the same records and the code loop's figures, for "findings".
    inspect::CheckState check;
    if (options.json) {
        log.logging_on = false;
        p.records.keep_limit = gif::kKeptSubBlockBytes;
        p.records.one_at_a_time = true;
        p.lzw.figures_wanted = true;
    }
    for (Step s = Step::ReadHeader; s != Step::Done;) {
        s = run_report_step(p, s);
        // The block the step kept, written while the image's figures are still its own.
        const std::optional<gif::BlockRecord> block = gif::take_kept_block(p.records);
        if (!block) continue;
        if (blocks++ == 0) {
            start_json_check(check, p.records.file);
            gif::write_json_opening(json, p.records.file);
        } else {
            json.text += ',';
        }
        inspect::check_block(check, *block, block->kind == gif::BlockKind::Image ? &p.lzw.figures : nullptr, &p.file);
        gif::write_json_block(json, *block, &p.file);
    }
    bool written = gif::end_report(log);
    if (options.json) {
        p.records.one_at_a_time = false;
        p.records.keep_limit = SIZE_MAX;
        p.lzw.figures_wanted = false;
        if (blocks == 0) {
            start_json_check(check, p.records.file);
            gif::write_json_opening(json, p.records.file);
        }
        inspect::check_end(check, p.records.file.fault);
        gif::write_json_fault(json, p.records.file);  // the findings come after the fault
        json.text += ",\"findings\":[";
        written = gif::flush_json(json) && written;
        const int findings = inspect::write_held_findings(check, out);
        if (findings == inspect::kFindingsLost) {
            inspect::say_findings_lost(check, p.records.file.file_name, err);
            return inspect::kFindingsLost;
        }
        json.text += "]}\n";
        written = gif::flush_json(json) && written && findings == 0;
    }
    return written ? 0 : -1;
}

// What the viewer would show after the display, on `err`.
void say_deferred_message(Program& p, std::FILE* err) {
    const std::string message = gif::take_deferred_message(p.log);
    if (message.empty()) return;
    std::fprintf(err, "palimar: %s: %s\n", text::screen_safe(p.run.file_name).c_str(),
                 text::screen_safe(message).c_str());
}

// The folder of the pages, made when it does not exist yet; false with a line on `err`.
bool make_page_dir(const std::string& dir, std::FILE* err) {
    struct stat st {};
    const bool exists = stat(dir.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return true;
    const int error = exists ? ENOTDIR : mkdir(dir.c_str(), 0777) == 0 ? 0 : errno;
    if (error == 0) return true;
    std::fprintf(err, "palimar: %s: %s\n", text::screen_safe(dir).c_str(), std::strerror(error));
    return false;
}

// --report=html: the page of each file from the inspection walk, with the text report's
// lines; 2 when a page could not be written.
int run_pages(platform::Machine& m, const std::vector<std::string>& names, const ReportOptions& options,
              std::FILE* out, std::FILE* err) {
    if (!options.page_dir.empty() && !make_page_dir(options.page_dir, err)) return 2;
    // The analyses' state is large (tables, canvases): on the heap.
    const auto analyses = std::make_unique<inspect::Inspection>();
    inspect::Inspection& ins = *analyses;
    ins.page_on = true;
    ins.check_on = true;  // the page lists the findings
    ins.report_lines = true;
    ins.page.page_dir = options.page_dir;
    // The byte budget of --stats, its JSON gathered for the page.
    ins.stats_on = true;
    ins.rasters = true;
    ins.stats.json = true;
    ins.stats.out = inspect::gather_stream(ins.page.stats);
    // The timeline with both policies' pictures of each frame.
    ins.timeline_on = true;
    ins.timeline.for_page = true;
    ins.timeline.json_out = inspect::gather_stream(ins.page.timeline);
    if (ins.stats.out == nullptr || ins.timeline.json_out == nullptr) {
        std::fprintf(err, "palimar: no memory for the page\n");
        return 2;
    }
    return run_inspection(m, names, ins, out, err);
}

}  // namespace

bool open_for_report(Program& p, const std::string& name, std::FILE* err) {
    p.run.file_name = complete_name(name);
    const std::string path = platform::host_path(p.run.file_name);
    std::string error = unviewable_reason(path, name);
    p.run.file_name = path;  // named as it was opened
    if (error.empty() && open_file(p, path, error)) return true;
    std::fprintf(err, "palimar: %s: %s\n", text::screen_safe(name).c_str(), text::screen_safe(error).c_str());
    return false;
}

int run_report(platform::Machine& m, const std::vector<std::string>& names,
               const ReportOptions& options, std::FILE* out, std::FILE* err) {
    // The program's state is large (code tables, palettes): it lives on the heap. One
    // program walks every file, so what carries over from file to file does so as in a
    // session that views them in turn.
    if (options.html) return run_pages(m, names, options, out, err);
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
        const int walked = walk_file(p, options, out, err);
        if (walked == inspect::kFindingsLost) return 2;
        const bool written = walked == 0 && std::fflush(out) == 0;
        if (p.records.file.fault) all_clean = false;
        say_deferred_message(p, err);
        if (!written) {
            std::fprintf(err, "palimar: the report cannot be written\n");
            return 2;
        }
    }
    if (!all_opened) return 2;
    return all_clean ? 0 : 1;
}

}  // namespace driver
