// The outputs of the roads that show nothing, written from what they are handed: the HTML
// page of a file (its records, the text report's lines of each block, its bytes, and the
// JSON the analyses give). A writer decides nothing about the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gif/records.h"

namespace writer {

// One block of the page: its record and the text report's lines of it (each line ended
// by "\n").
struct PageBlock {
    gif::BlockRecord record;
    std::string lines;
};

// What a file's page shows.
struct Page {
    const gif::FileRecord* file = nullptr;  // name, length, header, fault (its blocks unused)
    std::string_view bytes;                 // the file's bytes, all of them
    std::string header_lines;               // the text report's lines of the header and global table
    std::vector<PageBlock> blocks;          // in file order
    std::string closing_lines;              // the text report's lines after the last block
    // The other analyses' JSON for the file, each embedded as it is (empty: not on the
    // page): the check's findings (an array), the stats object.
    std::string findings_json;
    std::string stats_json;
};

// The page: one self-contained HTML document (no network, no external script, style or
// font), the data embedded as JSON; every text from the file reaches the document as
// text only.
std::string html_page(const Page& page);

// JSON text made safe inside a <script type="application/json"> element: every '<' as
// \u003c, so that nothing in it can close the element (JSON has '<' only inside strings).
std::string script_safe_json(std::string_view json);
std::string base64(std::string_view bytes);
// A PNG image of width x height RGBA pixels (4 bytes each, row by row from the top left),
// for a data: URL.
std::string rgba_png(int width, int height, const uint8_t* rgba);
// The SHA-256 digest of `bytes` (32 bytes).
std::string sha256(std::string_view bytes);

}  // namespace writer
