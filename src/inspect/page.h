// The HTML page as an analysis of the inspection walk: it keeps each part of the file with
// the text report's lines of it, and writes the file's page (write/) when the file ends.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "gif/records.h"
#include "inspect/timeline.h"
#include "write/write.h"

namespace inspect {

// The page holds the whole file (in base64, a third more) for its hex view, and a browser
// must open it: a larger file gets a message and no page.
constexpr uint64_t kPageFileLimit = uint64_t{256} << 20;

// A memory stream that another analysis writes its JSON to, for the page to embed; each
// file's is taken whole at the file's end.
struct Gathered {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* stream = nullptr;
    size_t taken = 0;
    Gathered() = default;
    Gathered(const Gathered&) = delete;
    Gathered& operator=(const Gathered&) = delete;
    ~Gathered();
};
// The stream, opened the first time; null when no memory stream can be had.
std::FILE* gather_stream(Gathered& g);
// What was written since the last take, without its line end.
std::string take_gathered(Gathered& g);

struct PageState {
    std::string page_dir;           // run-long: the pages go to page_dir/NAME.html; empty: to `out`
    std::set<std::string> written;  // run-long: the pages written, so that no NAME is written twice
    Gathered stats;                 // run-long: the --stats JSON of each file in turn
    Gathered timeline;              // run-long: the --timeline JSON of each file in turn
    std::vector<uint8_t> picture;   // the palimar screen as RGBA, reused
    writer::Page page;              // per file
    // Per file: each picture kept, as a view of its PNG bytes in `page`, with its frame.
    std::unordered_map<std::string_view, size_t> browser_seen, palimar_seen;
    bool too_large = false;         // per file: over kPageFileLimit, nothing kept
};

// Where a file's page goes in `dir`: dir/NAME.html, NAME the file's name without its folder
// and extension.
std::string page_path(const std::string& dir, const std::string& file_name);

// A new file: its header and global table with their lines.
void page_start(PageState& s, const gif::FileRecord& file, std::string lines);
// A block (an image too) with its lines.
void page_block(PageState& s, gif::BlockRecord block, std::string lines);
// A frame was drawn on the timeline's canvases: its pictures under both policies.
void page_frame(PageState& s, const TimelineState& t);
// The file's page, with the lines after its last block, to `out` or to its file in
// page_dir; the viewer's message after the display (`deferred`, when there is one) on
// `err`, as the text report says it. Returns 1 when the file has a fault, 2 when its page could not be written
// (said on `err`; the other files go on), -1 when `out` could not be written, else 0.
int page_end(PageState& s, const gif::FileRecord& file, std::string lines, const std::string& deferred,
             std::FILE* out, std::FILE* err);

}  // namespace inspect
