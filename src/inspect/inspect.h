// What a file is, beside what the viewer shows: the analyses of the roads that show nothing
// (--frames, --timeline, and the others that join them). The driver's inspection walk reads
// a file once on the report road and hands each analysis that is on the file's records in
// file order and, for every image, its raster and the code loop's figures; each analysis
// keeps its own small state and writes its output when the file ends. Nothing here sees the
// machine.
#pragma once

#include <cstdint>
#include <cstdio>

#include <string>

#include "decode/decode.h"
#include "gif/records.h"
#include "inspect/page.h"
#include "inspect/stats.h"
#include "inspect/timeline.h"
#include "inspect/check.h"

namespace inspect {

// The largest raster or canvas made, in pixels: an image or a logical screen larger than
// this is not decoded into pixels (its figures are still gathered).
constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 25;  // 32 Mi: 8192 x 4096
constexpr uint64_t kLargestMaxPixels = uint64_t{1} << 30;  // a raster's offsets stay in 31 bits

// One image as the walk hands it on.
struct ImageData {
    const gif::BlockRecord& block;   // kind Image: the descriptor, local table, offset, length
    const decode::Raster* raster;    // null when not decoded into pixels (see below)
    const decode::LzwFigures* lzw;   // null when the data was never read (a fault in the descriptor)
    bool too_large = false;          // width x height above max_pixels: no raster
    // The raster of the image before in the same file, when it was decoded into pixels
    // (null otherwise), left as it was until this image has been handed on.
    const decode::Raster* previous_raster = nullptr;
    // Decoded without a raster, as no analysis needed one (see rasters_wait): its colours
    // used are told exactly by the figures.
    bool raster_left_out = false;
};

// The analyses of one run and what they asked for. An analysis that joins adds its state
// and its on-switch here and its calls to the four functions below (inspect.cpp).
struct Inspection {
    uint64_t max_pixels = kDefaultMaxPixels;
    // The file being walked: what a block's record does not keep of it is read again there.
    gif::GifFile* file = nullptr;
    // Some analysis wants each image's raster; without one images are decoded into nothing
    // and only their figures are gathered.
    bool rasters = false;
    // Some analysis wants the text report's lines: the walk writes them, and `lines` holds
    // those of the part being handed on (the header and global table at start_file, the
    // block at take_block and take_image, the lines after the last block at end_file).
    bool report_lines = false;
    std::string lines;
    // What the viewer would show after the display (a fault found once an image was
    // drawn), at end_file; empty when nothing.
    std::string deferred_message;

    bool page_on = false;  // --report=html
    PageState page;
    // --stats: the byte budget, each frame's figures, what could be saved (rasters on).
    bool stats_on = false;
    StatsRun stats;
    // --timeline, --frames.
    bool timeline_on = false;
    TimelineState timeline;
    // --check: the rules over the records and the code loop's figures.
    bool check_on = false;
    CheckOptions check_options;
    CheckState check;
};

// Only the stats want rasters, and not in their plain way: a file's first image may be
// decoded without one, as long as the figures tell its colours used and no second image
// comes (the walk then decodes it again into its raster, before the second one).
bool rasters_wait(const Inspection& ins);

// A file's header was read (file.header, file.file_name, file.file_length; file.fault when
// the header itself was rejected).
void start_file(Inspection& ins, const gif::FileRecord& file);
// A block other than an image, in file order, as soon as it was read; the page keeps it.
void take_block(Inspection& ins, gif::BlockRecord block);
// An image, once its data was decoded (or its descriptor was rejected).
void take_image(Inspection& ins, const ImageData& image);
// The walk is over (file.fault holds the fault that ended it, if any): each analysis writes
// the file's output to `out`, messages to `err`. Returns the file's status: 0, or 1 when an
// analysis found what its option reports with 1; -1 when `out` could not be written,
// kFindingsLost when the check's findings could not be put aside (said on `err`).
int end_file(Inspection& ins, const gif::FileRecord& file, std::FILE* out, std::FILE* err);

}  // namespace inspect
