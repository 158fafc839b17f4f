// The page analysis: the parts of the file as the walk hands them on, then the page.
#include "inspect/page.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/files.h"
#include "text/text.h"

namespace inspect {

namespace {

// The file opened again for its page's hex view: its bytes are read as the page is
// written, at most the limit (should the file have grown since its walk).
struct PageInput {
    platform::InputFile f;
    uint64_t left = 0;
    PageInput() = default;
    PageInput(const PageInput&) = delete;
    PageInput& operator=(const PageInput&) = delete;
    ~PageInput() { platform::close_input(f); }

    bool open(const std::string& path) {
        std::string error;
        if (!platform::open_input(f, path, error)) return false;
        left = std::min(platform::input_size(f), kPageFileLimit);
        return true;
    }
    size_t read(uint8_t* into, size_t count) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count, left));
        const size_t got = platform::read_input(f, into, want);
        // A short read ends the input for good: 4 asked and 4 got of 10 left leaves 6, but 4 asked
        // and 3 got leaves 0, so later calls ask for no bytes.
        left = got < want ? 0 : left - got;
        return got;
    }
};

bool write_page(std::FILE* out, const writer::Page& page, PageInput& input) {
    return writer::write_html_page(page, [&](uint8_t* into, size_t count) { return input.read(into, count); }, out);
}

// Writes the page as `path`; false with a line on `err`, and a page cut short (a full
// disk) is removed.
bool write_page_file(const std::string& path, const writer::Page& page, PageInput& input, std::FILE* err) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr && write_page(f, page, input);
    int error = f == nullptr || !ok ? errno : 0;
    // Buffered bytes may reach the disk only in fclose, so its failure counts as a failed write.
    // It runs before ok is looked at, so that the file is closed after a failed write too, and the
    // first error is kept.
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
    // Closed before the free: fclose flushes the memory stream, which can still move the buffer,
    // and leaves the buffer to be freed here.
    if (stream != nullptr) std::fclose(stream);
    std::free(buffer);
}

std::FILE* gather_stream(Gathered& g) {
    if (g.stream == nullptr) g.stream = open_memstream(&g.buffer, &g.size);
    return g.stream;
}

std::string take_gathered(Gathered& g) {
    // The buffer pointer and size are current only after a flush. The stream is not rewound: with
    // taken at 100 and size at 250, the 150 new bytes are copied and taken moves to 250.
    if (g.stream == nullptr || std::fflush(g.stream) != 0) return "";
    std::string text(g.buffer + g.taken, g.size - g.taken);
    g.taken = g.size;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string page_path(const std::string& dir, const std::string& file_name) {
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name. Only the last extension goes, and a dot in first place starts none: a/clip.v2.gif
    // gives clip.v2, .gif stays .gif.
    std::string base = file_name.substr(file_name.find_last_of("\\/:") + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return dir + "/" + base + ".html";
}

void page_start(PageState& s, const gif::FileRecord& file, std::string lines) {
    // The views in both maps point into the old page's PNG bytes, so they go with it. page_end
    // drops them too, but not where it returns early.
    s.page = writer::Page{};
    s.browser_seen.clear();
    s.palimar_seen.clear();
    s.too_large = file.file_length > kPageFileLimit;
    if (!s.too_large) s.page.header_lines = std::move(lines);
}

void page_block(PageState& s, gif::BlockRecord block, std::string lines) {
    if (!s.too_large) s.page.blocks.push_back({std::move(block), std::move(lines)});
}

namespace {

// A frame's picture on one canvas, kept only when it was not met before in the file.
void keep_picture(PageState& s, const Canvas& c, std::deque<writer::FramePicture>& pictures,
                  std::unordered_map<std::string_view, size_t>& seen) {
    // The slot is made even when the canvas is off, so that a picture's index stays its frame's,
    // counted from 0.
    const size_t frame = pictures.size();
    pictures.emplace_back();
    if (!c.on) return;
    writer::FramePicture& p = pictures.back();
    p.png = writer::rgba_png(c.width, c.height, canvas_rgba(c, s.picture));
    p.png.shrink_to_fit();  // held to the file's end: not the room its encoding grew to
    // The key is a view of p.png's own bytes, so the string is shrunk before this and left alone
    // once its key is in; the deque keeps its elements in place as it grows. For pictures A, B, A
    // the third finds A's entry, drops its bytes and gets same = 0.
    const auto [at, added] = seen.emplace(p.png, frame);
    if (added) return;
    p.png = std::string();
    p.same = at->second;
}

}  // namespace

void page_frame(PageState& s, const TimelineState& t) {
    if (s.too_large) return;
    keep_picture(s, t.browser, s.page.browser_pictures, s.browser_seen);
    keep_picture(s, t.here, s.page.palimar_pictures, s.palimar_seen);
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
    // Opened before any output, so a file that cannot be read again leaves no page and claims no
    // name in written.
    PageInput input;
    if (!input.open(platform::host_path(file.file_name))) {
        std::fprintf(err, "palimar: %s: the file cannot be read again for its page\n", name.c_str());
        return 2;
    }
    s.page.file = &file;
    s.page.closing_lines = std::move(lines);
    s.page.stats_json = take_gathered(s.stats);
    s.page.timeline_json = take_gathered(s.timeline);
    const int status = file.fault ? 1 : 0;
    int result = status;
    if (s.page_dir.empty()) {
        if (!write_page(out, s.page, input)) result = -1;
    } else if (const std::string to = page_path(s.page_dir, file.file_name); !s.written.insert(to).second) {
        // x/clip.gif and y/clip.gif both lead to clip.html: the second gets this message and the
        // first one's page stays.
        std::fprintf(err, "palimar: %s: %s holds the page of an earlier file of the same name\n", name.c_str(),
                     text::screen_safe(to).c_str());
        result = 2;
    } else if (!write_page_file(to, s.page, input, err)) {
        result = 2;
    }
    s.page = writer::Page{};
    s.browser_seen.clear();
    s.palimar_seen.clear();
    return result;
}

}  // namespace inspect
