// The HTML page of a file: a fixed document with the page's style and script, and the
// file's data embedded for the script to draw from (JSON, and the bytes in base64).
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "generated/page_assets.h"
#include "text/text.h"
#include "write/write.h"

namespace writer {

namespace {

// A part's fields as [name, offset, length] arrays.
std::string spans(const std::vector<gif::FieldSpan>& fields) {
    std::string list = "[";
    for (const gif::FieldSpan& f : fields) {
        if (list.size() > 1) list += ',';
        list += "[" + text::json_string(f.name) + "," + std::to_string(f.offset) + "," + std::to_string(f.length) + "]";
    }
    return list + "]";
}

// Only the page's own script may run, and nothing may be fetched: the policy allows the
// script by its hash, inline style, and images from data: URLs only.
std::string content_policy() {
    return "default-src 'none'; script-src 'sha256-" + base64(sha256(kPageScript)) +
           "'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'";
}

// The page's output: the document's own parts straight to `out`, and the file's data
// through `data`, a stream that writes what it is given to `out` with every '<' escaped
// (script_safe_json), so that the JSON report's writer can stream into it as it does to a
// file. Once a write has failed nothing more is written.
struct PageOut {
    std::FILE* out;
    std::FILE* data = nullptr;
    bool ok = true;

    void put(std::string_view text) {
        if (ok && !text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size()) ok = false;
    }
    void put_data(std::string_view text) {
        if (ok && !text.empty() && std::fwrite(text.data(), 1, text.size(), data) != text.size()) ok = false;
    }
};

// The data stream's writes: made safe a slice at a time ('<' is one byte, so slices need
// no care at their edges). 0 (a failed write) once `out` fails.
constexpr size_t kSlice = 64 * 1024;
ssize_t write_safe(void* cookie, const char* buffer, size_t size) {
    std::FILE* out = static_cast<std::FILE*>(cookie);
    for (size_t at = 0; at < size; at += kSlice) {
        const std::string safe = script_safe_json(std::string_view(buffer + at, std::min(kSlice, size - at)));
        if (std::fwrite(safe.data(), 1, safe.size(), out) != safe.size()) return 0;
    }
    return static_cast<ssize_t>(size);
}

// `bytes` in base64 a slice at a time: each slice but the last a multiple of 3 bytes, so
// that the digits are those of the whole.
void put_base64(PageOut& o, std::string_view bytes, bool data) {
    constexpr size_t kBase64Slice = 3 * 16 * 1024;
    for (size_t at = 0; at < bytes.size(); at += kBase64Slice) {
        const std::string digits = base64(bytes.substr(at, kBase64Slice));
        data ? o.put_data(digits) : o.put(digits);
    }
}

// `text` as a JSON string (text::json_string), a slice at a time.
void put_json_string(PageOut& o, std::string_view text) {
    std::string piece = "\"";
    text::JsonText t;
    for (size_t at = 0; at < text.size(); at += kSlice) {
        text::append_json_text(t, text.substr(at, kSlice), piece);
        o.put_data(piece);
        piece.clear();
    }
    text::end_json_text(t, piece);
    o.put_data(piece + "\"");
}

// What the page shows of the file beyond the JSON report: the text report's lines of each
// part (the header first), the lines after the last block, and each part's field spans.
void put_extras(PageOut& o, const Page& page) {
    o.put_data("{\"lines\":[");
    put_json_string(o, page.header_lines);
    for (const PageBlock& b : page.blocks) {
        o.put_data(",");
        put_json_string(o, b.lines);
    }
    o.put_data("],\"closing\":");
    put_json_string(o, page.closing_lines);
    o.put_data(",\"fields\":[" + spans(gif::header_fields(page.file->header)));
    for (const PageBlock& b : page.blocks) o.put_data("," + spans(gif::block_fields(b.record)));
    o.put_data("]}");
}

// The frames' pictures as data: URLs, one array per policy; a picture the same as an
// earlier one of its policy is that one's index.
void put_pictures(PageOut& o, const Page& page) {
    const auto urls = [&](const std::deque<FramePicture>& pictures) {
        o.put_data("[");
        for (size_t i = 0; i < pictures.size(); ++i) {
            const FramePicture& p = pictures[i];
            if (i > 0) o.put_data(",");
            if (p.same) {
                o.put_data(std::to_string(*p.same));
            } else if (p.png.empty()) {
                o.put_data("null");
            } else {
                o.put_data("\"data:image/png;base64,");
                put_base64(o, p.png, true);
                o.put_data("\"");
            }
        }
        o.put_data("]");
    };
    o.put_data("{\"browser\":");
    urls(page.browser_pictures);
    o.put_data(",\"palimar\":");
    urls(page.palimar_pictures);
    o.put_data("}");
}

// The embedded data: the JSON report of the file, written from the page's blocks, going
// on with the page's own members and the other analyses' JSON.
void put_data(PageOut& o, const Page& page) {
    gif::JsonOut j;
    j.out = o.data;
    gif::write_json_opening(j, *page.file);
    for (size_t i = 0; i < page.blocks.size(); ++i) {
        if (i > 0) j.text += ',';
        gif::write_json_block(j, page.blocks[i].record, nullptr);
    }
    gif::write_json_fault(j, *page.file);  // the report object goes on
    if (!gif::flush_json(j)) o.ok = false;
    o.put_data(",\"page\":");
    put_extras(o, page);
    if (!page.findings_json.empty()) o.put_data(",\"findings\":" + page.findings_json);
    if (!page.stats_json.empty()) o.put_data(",\"stats\":" + page.stats_json);
    if (!page.timeline_json.empty()) {
        o.put_data(",\"timeline\":" + page.timeline_json + ",\"frames\":");
        put_pictures(o, page);
    }
    o.put_data("}");
}

}  // namespace

bool write_html_page(const Page& page, const PageBytes& bytes, std::FILE* out) {
    PageOut o{out};
    o.put("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    o.put("<meta http-equiv=\"Content-Security-Policy\" content=\"" + content_policy() + "\">\n");
    o.put("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    o.put("<meta name=\"color-scheme\" content=\"light dark\">\n");
    o.put("<meta name=\"generator\" content=\"palimar\">\n<title>palimar</title>\n");
    o.put("<style>");
    o.put(kPageStyle);
    o.put("</style>\n</head>\n<body>\n");
    o.put(kPageBody);
    o.put("<script type=\"application/json\" id=\"data\">");
    o.data = fopencookie(out, "w", cookie_io_functions_t{nullptr, write_safe, nullptr, nullptr});
    if (o.data == nullptr) return false;
    std::setvbuf(o.data, nullptr, _IOFBF, kSlice);
    put_data(o, page);
    // Closing the data stream writes the rest of it to `out`, before what follows.
    if (std::fclose(o.data) != 0) o.ok = false;
    o.put("</script>\n<script type=\"application/octet-stream\" id=\"bytes\">");
    std::string slice(3 * 16 * 1024, '\0');
    for (size_t got = slice.size(); o.ok && got == slice.size();) {
        got = bytes(reinterpret_cast<uint8_t*>(slice.data()), slice.size());
        put_base64(o, std::string_view(slice.data(), got), false);
    }
    o.put("</script>\n<script>");
    o.put(kPageScript);
    o.put("</script>\n</body>\n</html>\n");
    return o.ok;
}

}  // namespace writer
