// The outputs of the roads that show nothing, written from what they are handed: the HTML
// page of a file (its records, the text report's lines of each block, its bytes, and the
// JSON the analyses give). A writer decides nothing about the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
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

// A frame's picture under one policy: its PNG bytes, or the index of the earlier frame
// whose picture is the same (a still frame held, a loop drawn twice), or neither (none).
struct FramePicture {
    std::string png;
    std::optional<size_t> same;
};

// What a file's page shows.
struct Page {
    const gif::FileRecord* file = nullptr;  // name, length, header, fault (its blocks unused)
    std::string header_lines;               // the text report's lines of the header and global table
    std::vector<PageBlock> blocks;          // in file order
    std::string closing_lines;              // the text report's lines after the last block
    // The other analyses' JSON for the file, each embedded as it is (empty: not on the
    // page): the check's findings (an array), the stats object, the timeline object.
    std::string findings_json;
    std::string stats_json;
    std::string timeline_json;  // the timeline object
    // Each frame's picture as a browser and as this program show it (a deque: the pages'
    // walk keeps views of the PNG bytes to find a picture met before).
    std::deque<FramePicture> browser_pictures;
    std::deque<FramePicture> palimar_pictures;
};

// Gives the file's bytes in turn: up to `count` into `into`, the count given (fewer only
// at their end).
using PageBytes = std::function<size_t(uint8_t* into, size_t count)>;

// The page: one self-contained HTML document (no network, no external script, style or
// font), the data embedded as JSON, the file's bytes in base64 from `bytes`; every text
// from the file reaches the document as text only. Written to `out` a piece at a time, so
// that no copy of the whole page, nor of the file, is ever held. False when a write
// failed (errno says why).
bool write_html_page(const Page& page, const PageBytes& bytes, std::FILE* out);

// JSON text made safe inside a <script type="application/json"> element: every '<' as
// \u003c, so that nothing in it can close the element (JSON has '<' only inside strings).
std::string script_safe_json(std::string_view json);
std::string base64(std::string_view bytes);
// A PNG image of width x height RGBA pixels (4 bytes each, row by row from the top left),
// for a data: URL: with a palette when it has at most 256 colours.
std::string rgba_png(int width, int height, const uint8_t* rgba);
// The SHA-256 digest of `bytes` (32 bytes).
std::string sha256(std::string_view bytes);

// ---- the timeline (--timeline, --frames) ---------------------------------------------

// How one policy plays a frame: its delay, its start and end in one play, and the
// disposal it carries out (0..3).
struct PlayedFrame {
    uint64_t delay_ms = 0, start_ms = 0, end_ms = 0;
    int disposal = 0;
};

// One frame: an image of the file's first walk, with the graphic control extension that
// applies to it (control false: none).
struct TimelineFrame {
    uint64_t frame = 0;   // 0 for the first
    uint64_t offset = 0;  // of its image descriptor
    bool control = false;
    uint16_t delay = 0;   // hundredths of a second, as read
    bool user_input = false;
    int disposal = 0;     // as read, 0..7
    bool transparent = false;
    uint8_t transparent_index = 0;
    PlayedFrame here, browser;
    std::string png;  // --frames: the frame's picture, else empty
};

// One play and the number of plays under a policy; plays 0: without end.
struct Plays {
    uint64_t play_ms = 0;
    uint64_t plays = 1;
    uint64_t repeats_from = 0;  // the first frame the loop repeats
};

// Where the policies differ, each with what the line says.
enum class DifferenceKind {
    Delay,        // frame: delay, user_input, control, here_ms, browser_ms
    Disposal,     // frame: disposal (2 or 3) and the pixels it restores
    Start,        // frame 0 leaves pixels of the screen undrawn: the start shows there
    Palette,      // frame: its palette recolours pixels of the frames before it
    Plays,        // here.plays, browser.plays
    LoopPart,     // the loop repeats frames from here.repeats_from on, all in a browser
};
struct Difference {
    DifferenceKind kind = DifferenceKind::Delay;
    uint64_t frame = 0;
    uint16_t delay = 0;
    bool user_input = false, control = false;
    int disposal = 0;
    uint64_t here = 0, browser = 0;  // ms or plays
    uint64_t pixels = 0;
};
std::string difference_text(const Difference& d, uint64_t frames);

// A file's timeline, as its frames are known so far.
struct Timeline {
    const gif::FileRecord* file = nullptr;  // name, header, fault
    uint64_t frames = 0;
    Plays here, browser;
    std::vector<Difference> differences;
    uint64_t more_differences = 0;  // found beyond those listed
    std::string policy;  // --frames: the policy the pictures follow
    std::string note;    // why no pictures were made, if so
    // The screen was too large to composite: what its pixels differ in is not known, so
    // no "no differences".
    bool screen_refused = false;
};

// The text table: the heading before the first frame, one row per frame, the rest after
// the last (the plays, the fault, the differences), each ending in "\n".
std::string timeline_heading(const Timeline& t);
std::string timeline_row(const TimelineFrame& f);
std::string timeline_ending(const Timeline& t);
// The JSON object of one file on one line, in the same three parts: the frames each after
// the first preceded by a comma.
std::string timeline_json_opening(const Timeline& t);
std::string timeline_json_frame(const TimelineFrame& f);
std::string timeline_json_closing(const Timeline& t);
// n with a comma between each group of three digits: 1,204.
std::string grouped(uint64_t n);

}  // namespace writer
