// The HTML page of a file: a fixed document with the page's style and script, and the
// file's data embedded for the script to draw from (JSON, and the bytes in base64).
#include <string_view>
#include <unordered_map>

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

// What the page shows of the file beyond the JSON report: the text report's lines of each
// part (the header first), the lines after the last block, and each part's field spans.
std::string page_extras(const Page& page) {
    std::string lines = "[" + text::json_string(page.header_lines);
    std::string fields = "[" + spans(gif::header_fields(page.file->header));
    for (const PageBlock& b : page.blocks) {
        lines += "," + text::json_string(b.lines);
        fields += "," + spans(gif::block_fields(b.record));
    }
    return "{\"lines\":" + lines + "],\"closing\":" + text::json_string(page.closing_lines) + ",\"fields\":" + fields +
           "]}";
}

// The frames' pictures as data: URLs, one array per policy; a picture the same as an
// earlier one of its policy is that one's index (a still frame held, a loop drawn twice).
std::string pictures_json(const Page& page) {
    const auto urls = [](const std::vector<std::string>& pictures) {
        std::unordered_map<std::string_view, size_t> first;
        std::string list = "[";
        for (size_t i = 0; i < pictures.size(); ++i) {
            const std::string& png = pictures[i];
            if (list.size() > 1) list += ',';
            const auto [at, added] = first.emplace(png, i);
            if (png.empty()) {
                list += "null";
            } else if (!added) {
                list += std::to_string(at->second);
            } else {
                list += "\"data:image/png;base64," + base64(png) + "\"";
            }
        }
        return list + "]";
    };
    return "{\"browser\":" + urls(page.browser_pictures) + ",\"palimar\":" + urls(page.palimar_pictures) + "}";
}

// The JSON report of the file, written from the page's blocks.
std::string json_report(const Page& page) {
    std::string text = gif::json_opening(*page.file);
    for (size_t i = 0; i < page.blocks.size(); ++i) {
        if (i > 0) text += ',';
        text += gif::json_block(page.blocks[i].record);
    }
    return text + gif::json_closing(*page.file);
}

// Only the page's own script may run, and nothing may be fetched: the policy allows the
// script by its hash, inline style, and images from data: URLs only.
std::string content_policy() {
    return "default-src 'none'; script-src 'sha256-" + base64(sha256(kPageScript)) +
           "'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'";
}

}  // namespace

std::string html_page(const Page& page) {
    std::string data = json_report(page);
    data.pop_back();  // the report object goes on with the page's own members
    data += ",\"page\":" + page_extras(page);
    if (!page.findings_json.empty()) data += ",\"findings\":" + page.findings_json;
    if (!page.stats_json.empty()) data += ",\"stats\":" + page.stats_json;
    if (!page.timeline_json.empty()) data += ",\"timeline\":" + page.timeline_json + ",\"frames\":" + pictures_json(page);
    data += "}";
    std::string html;
    html.reserve(data.size() + page.bytes.size() * 4 / 3 + 64 * 1024);
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    html += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + content_policy() + "\">\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += "<meta name=\"color-scheme\" content=\"light dark\">\n";
    html += "<meta name=\"generator\" content=\"palimar\">\n<title>palimar</title>\n";
    html += "<style>";
    html += kPageStyle;
    html += "</style>\n</head>\n<body>\n";
    html += kPageBody;
    html += "<script type=\"application/json\" id=\"data\">";
    html += script_safe_json(data);
    html += "</script>\n<script type=\"application/octet-stream\" id=\"bytes\">";
    html += base64(page.bytes);
    html += "</script>\n<script>";
    html += kPageScript;
    html += "</script>\n</body>\n</html>\n";
    return html;
}

}  // namespace writer
