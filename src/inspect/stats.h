// The stats analysis (--stats): where a file's bytes go, what each frame costs, and what
// could be saved. It takes the walk's records in file order and, for each image, what the
// code loop and the compositor found; it keeps counters, the global table and the indices
// the frames using it touch, so its memory stays the same whatever the file holds.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "gif/records.h"
#include "inspect/compose.h"
#include "write/stats.h"

namespace inspect {

// What a frame's index draws on a browser's canvas: its RGBA colour (4 bytes as they lie
// in the canvas), or nothing (the transparent index, an index beyond the frame's table).
struct FrameColours {
    std::array<uint32_t, 256> colour{};
    std::array<bool, 256> draws{};
    int entries = 0;       // of the table: the indices from here on draw nothing
    int transparent = -1;  // the transparent index, -1: none
    bool operator==(const FrameColours&) const = default;
};

// What the walk found for one image beyond its record.
struct ImageFacts {
    bool data_read = false;       // the code loop ran (else the descriptor ended the walk)
    uint64_t size_bytes = 0;      // sub-block size bytes read, the terminator included
    uint64_t data_bytes = 0;      // the sub-blocks' data bytes read
    uint64_t after_end_code = 0;  // data bytes left in the end code's sub-block
    writer::LzwFigures lzw;
    std::optional<std::bitset<256>> used;  // the indices its pixels take (none: not decoded)
    std::optional<writer::Rectangle> changed;  // from the compositor, when one ran
    std::optional<bool> identical;
};

// Per file: reset by start_stats.
struct StatsState {
    writer::Budget budget;
    uint64_t frames = 0;
    uint64_t walked_to = 0;  // the file position after the last byte the walk read
    bool trailer = false;
    std::vector<uint8_t> global_rgb;
    int global_entries = 0;     // 0: no global table
    std::bitset<256> global_used;
    bool global_use_known = true;  // every frame that uses the global table was decoded
    uint64_t graphic_control_bytes = 0;  // of the extension waiting for the next image
    std::array<writer::Saving, 8> savings{};  // one per writer::SavingKind, in its order
    int most_entries_used = 0;  // of the tables larger than the entries used
};

// The file's header was read (file.header and file.file_length).
void start_stats(StatsState& s, const gif::FileRecord& file);
// A block other than an image, in file order.
void stats_block(StatsState& s, const gif::BlockRecord& block);
// An image (block.kind Image) and what its walk found: the frame's figures.
writer::FrameStats stats_image(StatsState& s, const gif::BlockRecord& block, const ImageFacts& facts);
// The walk is over: the budget of every byte of the file and what could be saved.
writer::FileSummary end_stats(StatsState& s, const gif::FileRecord& file);

// ---- the --stats run: the analysis on the inspection walk, and its output --------------

struct ImageData;  // inspect.h: one image as the walk hands it on

// The run's output and the file being walked.
struct StatsRun {
    bool json = false;  // one JSON object per file and line, else the text
    std::FILE* out = nullptr;
    StatsState state;
    uint64_t frames_written = 0;  // of the file being walked
    bool failed = false;          // a write to out failed
    // The frames as a browser shows them, for what each changes from the one before: the
    // canvas, the graphic control extension waiting for its image, the canvas area a frame
    // may change as it stood before the frame, and whether the canvas holds every frame so
    // far (an image too large to decode leaves a hole). The canvas is made, and the first
    // frame drawn from the walk's raster of the image before, only when a second frame
    // comes, so that a file of one image costs no canvas.
    uint64_t max_pixels = 0;
    gif::HeaderRecord header;
    gif::ImageFields first_image;
    FrameControl first_control;
    Canvas canvas;
    FrameControl control;
    std::vector<uint8_t> area_before;
    bool canvas_whole = true;
    // The fast way to what a frame changes (the plain one, kept for the tests and the fuzz
    // target, saves the area, draws the frame with the compositor and compares): the frame
    // drawn row by row and compared as it is drawn, a row whose indices and marks are those
    // of the frame before at the same place, drawn with the same colours, passed over.
    bool plain = false;
    FrameColours colours;  // of the frame drawn last
    gif::ImageFields drawn_image;
    bool drawn_whole = false;  // the frame drawn last was drawn from a raster (drawn_image's)
};

// What the walk found for an image beyond its record, as the stats take it (`plain`: the
// colours used counted in the raster whatever the figures tell).
ImageFacts image_facts(const ImageData& image, bool plain);
// The colour indices a raster's given pixels take (a fast path; the tests and the fuzz
// target compare it with a plain count).
std::bitset<256> indices_used(const decode::Raster& raster);
// The colour indices the pixels of an image of `pixels` pixels take, from its code loop's
// figures, where they tell them exactly (else none): when every string was copied from the
// history or made along a chain of known length, each of its pixels is its first one or a
// copy of an earlier pixel of the image, and when no string began past the image's last
// pixel every string's first pixel is in the image. The indices the strings begin with are
// then those of the raster's given pixels (the tests and the fuzz target compare the two).
std::optional<std::bitset<256>> indices_from_figures(const decode::LzwFigures& z, uint64_t pixels);
// The analysis at each step of the walk; each frame's output is written as it comes.
void stats_start_file(StatsRun& r, const gif::FileRecord& file);
void stats_take_block(StatsRun& r, const gif::BlockRecord& block);
void stats_take_image(StatsRun& r, const ImageData& image);
// The budget and savings written: 1 when a fault ended the walk, -1 when out failed, else 0.
int stats_end_file(StatsRun& r, const gif::FileRecord& file);

// The entries a colour table needs for n distinct indices: a power of two, at least 2.
int entries_needed(int n);

}  // namespace inspect
