// What --stats says about a file, as values, and its two writers: the text for people and
// one JSON object per file and line ("format": 1) for scripts and the HTML page. The
// values are worked out by the stats analysis (inspect/stats.h); nothing here decides.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace writer {

// ---- the byte budget ---------------------------------------------------------------

// The parts a GIF file's bytes are spent on, in the order they are written. The image
// data of each image is split in its minimum code size byte, the bytes its LZW codes fill
// (up to the byte that holds the end code's last bit, or all of them when no end code
// came), the sub-blocks' size bytes (the terminator included) and the data bytes left in
// the end code's sub-block after it.
enum class Part {
    Header,             // the signature and the logical screen descriptor
    GlobalTable,
    LocalTables,
    GraphicControls,
    Netscape,           // application extensions by identifier: "NETSCAPE"
    Xmp,                // "XMP Data"
    Icc,                // "ICCRGBG1"
    OtherApplications,
    Comments,
    PlainText,
    OtherExtensions,    // the labels the block loop bypasses
    ImageDescriptors,   // the separator and the 9 bytes of the descriptor
    CodeSizeBytes,
    LzwCodes,
    SubBlockSizes,
    AfterEndCode,
    Trailer,
    AfterTrailer,
    NotWalked,          // after the fault that ended the walk, or after the data's end
};
constexpr int kParts = static_cast<int>(Part::NotWalked) + 1;

const char* part_key(Part p);    // "header", "global_color_table", ... (JSON)
const char* part_label(Part p);  // "header and screen descriptor", ... (text)

struct PartFigures {
    uint64_t count = 0;  // blocks, tables or bytes of this kind
    uint64_t bytes = 0;
};

// Every byte of the file in exactly one part.
struct Budget {
    uint64_t file_length = 0;
    std::array<PartFigures, kParts> parts{};
};
PartFigures& part(Budget& b, Part p);
const PartFigures& part(const Budget& b, Part p);
uint64_t budget_total(const Budget& b);  // the parts' bytes added up

// ---- one frame ---------------------------------------------------------------------

// The code widths an image's codes reached, and where each width was first read.
struct WidthReached {
    int bits = 0;
    uint64_t offset = 0;  // the byte holding the first bit of the first code of that width
};

struct Rectangle {
    int32_t left = 0, top = 0, width = 0, height = 0;
};

// What the LZW code loop read for one image.
struct LzwFigures {
    uint64_t codes = 0;        // clear and end codes included
    uint64_t clear_codes = 0;
    int initial_width = 0;     // bits
    int widest = 0;            // bits
    uint64_t width_growths = 0;
    std::vector<WidthReached> widths;  // the widths above the initial one, in order
    uint64_t full_table_events = 0;    // times the table's last entry was made
    uint64_t codes_after_full_table = 0;  // codes read while it was full, no clear among them
    uint64_t longest_string = 0;       // pixels
    bool end_code = false;             // else the data ran out first
};

enum class TableUsed { None, Global, Local };
const char* to_string(TableUsed t);  // "none", "global", "local"

// One image of the file and what it costs.
struct FrameStats {
    uint64_t frame = 0;   // 1, 2, ... in file order
    uint64_t offset = 0;  // of its image separator
    Rectangle rectangle;  // on the logical screen, as the descriptor gives it
    uint64_t data_bytes = 0;  // its sub-blocks' data bytes (size bytes left out)
    // Data bits per pixel and data bytes per raw 8-bit index; none for an empty rectangle.
    std::optional<double> bits_per_pixel;
    std::optional<double> ratio_to_raw;
    std::optional<LzwFigures> lzw;  // none when its data was never read
    TableUsed table = TableUsed::None;
    int table_entries = 0;              // entries of the table its pixels index
    std::optional<int> entries_used;    // distinct indices its pixels use (none: not decoded)
    // From the compositor: the pixels that differ from the frame before (none when
    // nothing changed or no compositor ran), and whether nothing did.
    std::optional<Rectangle> changed;
    std::optional<bool> identical;
};

// ---- what could be saved -----------------------------------------------------------

enum class SavingKind {
    FramesLargerThanChanges,  // a frame's rectangle larger than the pixels it changes
    IdenticalFrames,          // consecutive frames that could be one with their delays added
    LocalTablesEqualGlobal,
    TablesLargerThanUsed,     // colour tables with more entries than the indices used
    Comments,
    Metadata,                 // XMP, ICC and other application extensions, other extensions
    AfterTrailer,
    AfterEndCode,
};
const char* saving_key(SavingKind k);

// One thing the file shows could be smaller: the bytes it concerns (all of them could go,
// or, for the frames, could shrink), how many blocks, tables or frames, and the option of
// gifsicle or ImageMagick that does it.
struct Saving {
    SavingKind kind = SavingKind::Comments;
    uint64_t count = 0;
    uint64_t bytes = 0;
    std::string option;
    uint64_t first_frame = 0;  // frames and tables of frames: the first one concerned, else 0
};

// What the file as a whole showed, once its walk is over.
struct FileSummary {
    std::string file_name;
    Budget budget;
    uint64_t frames = 0;
    std::vector<Saving> savings;
    std::optional<std::string> fault;  // the message of the fault that ended the walk
    uint64_t fault_offset = 0;          // and the byte it is about
};

// ---- the writers -------------------------------------------------------------------

// The text: a heading line, each frame's lines as the frame comes, then the budget and
// the savings. Lines end in "\n".
std::string text_heading(std::string_view file_name, uint64_t file_length);
std::string text_frame(const FrameStats& f);
std::string text_summary(const FileSummary& s);

// The JSON object of a file on one line, written in three parts as the frames come: the
// opening (through "frames":[), each frame (the caller puts commas between them), and the
// closing (the budget, savings and fault, the closing brace and no line end).
std::string json_opening(std::string_view file_name, uint64_t file_length);
std::string json_frame(const FrameStats& f);
std::string json_closing(const FileSummary& s);
// The same object of a whole file at once, for a page that embeds it.
std::string json_stats(const FileSummary& s, const std::vector<FrameStats>& frames);

}  // namespace writer
