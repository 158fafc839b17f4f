// The page analysis: the parts of the file as the walk hands them on, then the page.
#include "inspect/page.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "text/text.h"

namespace inspect {

namespace {

// The whole file's bytes, for the page's hex view (at most the limit, should the file have
// grown since its walk); false when it cannot be read.
bool read_whole(const std::string& path, std::string& bytes) {
    platform::InputFile f;
    std::string error;
    if (!platform::open_input(f, path, error)) return false;
    bytes.resize(std::min(platform::input_size(f), kPageFileLimit));
    const size_t got = platform::read_input(f, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    platform::close_input(f);
    bytes.resize(got);
    return true;
}

bool write_all(std::FILE* out, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

// Writes `html` as `path`; false with a line on `err`, and a page cut short (a full
// disk) is removed.
bool write_page_file(const std::string& path, const std::string& html, std::FILE* err) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr && write_all(f, html);
    int error = f == nullptr || !ok ? errno : 0;
    if (f != nullptr && std::fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok && f != nullptr) std::remove(path.c_str());
    if (!ok) std::fprintf(err, "palimar: %s: %s\n", text::screen_safe(path).c_str(), std::strerror(error != 0 ? error : EIO));
    return ok;
}

}  // namespace

Gathered::~Gathered() {
    if (stream != nullptr) std::fclose(stream);
    std::free(buffer);
}

std::FILE* gather_stream(Gathered& g) {
    if (g.stream == nullptr) g.stream = open_memstream(&g.buffer, &g.size);
    return g.stream;
}

std::string take_gathered(Gathered& g) {
    if (g.stream == nullptr || std::fflush(g.stream) != 0) return "";
    std::string text(g.buffer + g.taken, g.size - g.taken);
    g.taken = g.size;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string page_path(const std::string& dir, const std::string& file_name) {
    std::string base = file_name.substr(file_name.find_last_of("\\/:") + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return dir + "/" + base + ".html";
}

void page_start(PageState& s, const gif::FileRecord& file, std::string lines) {
    s.page = writer::Page{};
    s.too_large = file.file_length > kPageFileLimit;
    if (!s.too_large) s.page.header_lines = std::move(lines);
}

void page_block(PageState& s, const gif::BlockRecord& block, std::string lines) {
    if (!s.too_large) s.page.blocks.push_back({block, std::move(lines)});
}

void page_frame(PageState& s, const TimelineState& t) {
    if (s.too_large) return;
    const auto picture = [&](const Canvas& c) {
        if (!c.on) return std::string();
        canvas_rgba(c, s.picture);
        return writer::rgba_png(c.width, c.height, s.picture.data());
    };
    s.page.browser_pictures.push_back(picture(t.browser));
    s.page.palimar_pictures.push_back(picture(t.here));
}

int page_end(PageState& s, const gif::FileRecord& file, std::string lines, const std::string& deferred,
             std::FILE* out, std::FILE* err) {
    const std::string name = text::screen_safe(file.file_name);
    if (!deferred.empty()) std::fprintf(err, "palimar: %s: %s\n", name.c_str(), text::screen_safe(deferred).c_str());
    if (s.too_large) {
        std::fprintf(err, "palimar: %s: a page shows files of up to %llu MiB; this one has %llu bytes\n", name.c_str(),
                     static_cast<unsigned long long>(kPageFileLimit >> 20),
                     static_cast<unsigned long long>(file.file_length));
        return 2;
    }
    std::string bytes;
    if (!read_whole(platform::host_path(file.file_name), bytes)) {
        std::fprintf(err, "palimar: %s: the file cannot be read again for its page\n", name.c_str());
        return 2;
    }
    s.page.file = &file;
    s.page.bytes = bytes;
    s.page.closing_lines = std::move(lines);
    s.page.stats_json = take_gathered(s.stats);
    s.page.timeline_json = take_gathered(s.timeline);
    const std::string html = writer::html_page(s.page);
    s.page = writer::Page{};
    const int status = file.fault ? 1 : 0;
    if (s.page_dir.empty()) return write_all(out, html) ? status : -1;
    const std::string to = page_path(s.page_dir, file.file_name);
    if (!s.written.insert(to).second) {
        std::fprintf(err, "palimar: %s: %s holds the page of an earlier file of the same name\n", name.c_str(),
                     text::screen_safe(to).c_str());
        return 2;
    }
    return write_page_file(to, html, err) ? status : 2;
}

}  // namespace inspect
