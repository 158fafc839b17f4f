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
#include <set>
#include <string>

#include "driver/driver.h"
#include "write/write.h"

namespace driver {

namespace {

// Walks the open file to its end on the report road; false when `out` could not be
// written.
bool walk_file(Program& p, const ReportOptions& options, std::FILE* out) {
    gif::LogState& log = p.log;
    // The JSON report is written from the records; the lines are not wanted then. Each
    // block is written as it is kept (the header is read by then), so that only one is
    // held at a time, and no more than kKeptSubBlockBytes of it.
    gif::open_report(log, options.crlf ? "\r\n" : "\n", options.json ? nullptr : out);
    gif::JsonOut json{out, {}, false};
    size_t blocks = 0;
    if (options.json) {
        log.logging_on = false;
        p.records.keep_limit = gif::kKeptSubBlockBytes;
        p.records.hand_on = [&](const gif::BlockRecord& block) {
            if (blocks++ == 0) {
                gif::write_json_opening(json, p.records.file);
            } else {
                json.text += ',';
            }
            gif::write_json_block(json, block, &p.file);
        };
    }
    for (Step s = Step::ReadHeader; s != Step::Done;) s = run_report_step(p, s);
    bool written = gif::end_report(log);
    if (options.json) {
        p.records.hand_on = nullptr;
        p.records.keep_limit = SIZE_MAX;
        if (blocks == 0) gif::write_json_opening(json, p.records.file);
        gif::write_json_closing(json, p.records.file);
        json.text += '\n';
        written = gif::flush_json(json) && written;
    }
    return written;
}

// The page holds the whole file (in base64, a third more) for its hex view, and a browser
// must open it: larger files get a message and no page.
constexpr uint64_t kPageFileLimit = uint64_t{256} << 20;

// The text report's lines, as the walk writes them, taken part by part: the log channel
// writes them to a memory stream, and each take returns what came since the last.
struct LineTaker {
    char* buffer = nullptr;
    size_t size = 0;
    size_t taken = 0;
    std::FILE* stream = nullptr;
};

std::string take_lines(gif::LogState& log, LineTaker& t) {
    gif::end_report(log);
    std::fflush(t.stream);
    std::string lines(t.buffer + t.taken, t.size - t.taken);
    t.taken = t.size;
    return lines;
}

// The whole file's bytes, for the page's hex view; false when it cannot be read.
bool read_whole(const std::string& path, std::string& bytes) {
    platform::InputFile f;
    std::string error;
    if (!platform::open_input(f, path, error)) return false;
    bytes.resize(platform::input_size(f));
    const size_t got = platform::read_input(f, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    platform::close_input(f);
    bytes.resize(got);
    return true;
}

// Walks the open file to its end on the report road, keeping each block's record with the
// lines the walk wrote for it, and the file's bytes: what the file's page shows.
bool walk_for_page(Program& p, const std::string& path, writer::Page& page, std::string& bytes) {
    LineTaker t;
    t.stream = open_memstream(&t.buffer, &t.size);
    if (t.stream == nullptr) return false;
    gif::open_report(p.log, "\n", t.stream);
    p.records.hand_on = [&](const gif::BlockRecord& block) { page.blocks.push_back({block, take_lines(p.log, t)}); };
    Step s = run_report_step(p, Step::ReadHeader);
    page.header_lines = take_lines(p.log, t);
    while (s != Step::Done) s = run_report_step(p, s);
    page.closing_lines = take_lines(p.log, t);
    p.records.hand_on = nullptr;
    std::fclose(t.stream);
    std::free(t.buffer);
    page.file = &p.records.file;
    const bool read = read_whole(path, bytes);
    page.bytes = bytes;
    return read;
}

// Where a file's page goes: DIR/NAME.html, NAME the file's name without its folder and
// extension.
std::string page_path(const std::string& dir, const std::string& name) {
    std::string base = name.substr(name.find_last_of("\\/:") + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return dir + "/" + base + ".html";
}

bool write_all(std::FILE* out, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

// The page of the open file, to `out` or to its file in options.page_dir (each path once:
// a second file of the same NAME is refused). False with a line on `err` when the page
// cannot be written.
bool write_page(Program& p, const std::string& name, const ReportOptions& options, std::FILE* out,
                std::FILE* err, std::set<std::string>& written) {
    writer::Page page;
    std::string bytes;
    const std::string path = platform::host_path(p.run.file_name);
    if (gif::file_length(p.file) > kPageFileLimit) {
        std::fprintf(err, "palimar: %s: a page shows files of up to %llu MiB; this one has %llu bytes\n",
                     text::screen_safe(name).c_str(), static_cast<unsigned long long>(kPageFileLimit >> 20),
                     static_cast<unsigned long long>(gif::file_length(p.file)));
        gif::close_image_file(p.file);
        return false;
    }
    if (!walk_for_page(p, path, page, bytes)) {
        std::fprintf(err, "palimar: %s: the file cannot be read again for its page\n", text::screen_safe(name).c_str());
        return false;
    }
    const std::string html = writer::html_page(page);
    if (options.page_dir.empty()) return write_all(out, html) && std::fflush(out) == 0;
    const std::string to = page_path(options.page_dir, name);
    if (!written.insert(to).second) {
        std::fprintf(err, "palimar: %s: %s holds the page of an earlier file of the same name\n",
                     text::screen_safe(name).c_str(), text::screen_safe(to).c_str());
        return false;
    }
    std::FILE* f = std::fopen(to.c_str(), "wb");
    const bool ok = f != nullptr && write_all(f, html);
    const int error = f == nullptr ? errno : 0;
    if (f != nullptr && std::fclose(f) != 0 && ok) {
        std::fprintf(err, "palimar: %s: %s\n", text::screen_safe(to).c_str(), std::strerror(errno));
        return false;
    }
    if (!ok) {
        std::fprintf(err, "palimar: %s: %s\n", text::screen_safe(to).c_str(),
                     std::strerror(error != 0 ? error : EIO));
    }
    return ok;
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
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    if (mkdir(dir.c_str(), 0777) == 0) return true;
    std::fprintf(err, "palimar: %s: %s\n", text::screen_safe(dir).c_str(), std::strerror(errno));
    return false;
}

}  // namespace

bool open_for_report(Program& p, const std::string& name, std::FILE* err) {
    p.run.file_name = complete_name(name);
    const std::string path = platform::host_path(p.run.file_name);
    std::string error = "File not found!";
    if (platform::normal_file_exists(path) && open_file(p, path, error)) return true;
    std::fprintf(err, "palimar: %s: %s\n", text::screen_safe(name).c_str(), text::screen_safe(error).c_str());
    return false;
}

int run_report(platform::Machine& m, const std::vector<std::string>& names,
               const ReportOptions& options, std::FILE* out, std::FILE* err) {
    // The program's state is large (code tables, palettes): it lives on the heap. One
    // program walks every file, so what carries over from file to file does so as in a
    // session that views them in turn.
    auto program = std::make_unique<Program>(m);
    Program& p = *program;
    fill_tables(p);
    p.records.on = options.json || options.html;
    if (options.html && !options.page_dir.empty() && !make_page_dir(options.page_dir, err)) return 2;
    std::set<std::string> pages;
    bool all_opened = true, all_clean = true, all_pages = true;
    for (const std::string& name : names) {
        if (!open_for_report(p, name, err)) {
            all_opened = false;
            continue;
        }
        if (options.html) {
            all_pages = write_page(p, name, options, out, err, pages) && all_pages;
            if (p.records.file.fault) all_clean = false;
            say_deferred_message(p, err);
            continue;
        }
        const bool written = walk_file(p, options, out) && std::fflush(out) == 0;
        if (p.records.file.fault) all_clean = false;
        say_deferred_message(p, err);
        if (!written) {
            std::fprintf(err, "palimar: the report cannot be written\n");
            return 2;
        }
    }
    if (!all_opened || !all_pages) return 2;
    return all_clean ? 0 : 1;
}

}  // namespace driver
