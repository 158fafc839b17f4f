// What each part of a GIF file held, as the walk read it: the header and screen
// descriptor, the colour tables, and every block in file order with its byte offset and
// length. The walk reads a block into its record once; the log lines (gif/) and the JSON
// report (gif/json.cpp) are two writers of the records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace gif {

struct GifFile;

enum class BlockKind {
    GraphicControl,  // 21 F9
    Application,     // 21 FF
    Comment,         // 21 FE
    PlainText,       // 21 01
    Extension,       // 21 and any other label (bypassed)
    Image,           // 2C: descriptor, local table, LZW data
    Trailer,         // 3B
};
const char* to_string(BlockKind kind);  // "graphic_control", "application", ...

// A colour table as it stands in the file: 3 bytes per entry (r, g, b, 0..255), entry 0
// first; bytes missing at the end of the file are absent here.
struct ColorTableRecord {
    uint64_t offset = 0;
    int entries = 0;  // 2 ^ bits per pixel, as the packed field announces
    std::vector<uint8_t> rgb;
};

// The header and logical screen descriptor (13 bytes; missing bytes read as 0).
struct HeaderRecord {
    std::string signature;  // the 6 signature bytes as read
    uint16_t width = 0, height = 0;
    uint8_t packed = 0;
    uint8_t background = 0;
    uint8_t aspect = 0;
    bool global_table = false;
    int color_resolution = 1;  // 1..8
    bool sort = false;
    int bits_per_pixel = 1;    // 1..8
    std::optional<ColorTableRecord> global_table_record;
};

// One data sub-block: its size byte and the bytes of it present in the file.
struct SubBlockRecord {
    uint8_t size = 0;
    std::string data;
    bool loop = false;  // the NETSCAPE2.0 loop sub-block (03 01 count)
    uint16_t loop_count = 0;
};

struct GraphicControlFields {
    uint8_t block_size = 0;
    int disposal = 0;  // 0..7 as read
    bool user_input = false;
    bool transparent = false;  // the transparent colour flag
    uint16_t delay = 0;        // hundredths of a second, as read
    uint8_t transparent_index = 0;
    uint8_t terminator = 0;
};

struct ApplicationFields {
    uint8_t block_size = 0;
    std::string identifier;      // 8 bytes
    std::string authentication;  // 3 bytes
    std::optional<uint16_t> loop_count;  // of the last loop sub-block
    uint64_t loop_restart_position = 0;  // after the extension, when a loop sub-block was met
};

struct ImageFields {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    uint8_t packed = 0;
    bool interlaced = false;
    bool sort = false;
    int bits_per_pixel = 1;  // of the local table, when there is one
    std::optional<ColorTableRecord> local_table;
    uint8_t min_code_size = 0;
    uint64_t codes = 0;   // LZW codes read, clear and end codes included
    uint64_t pixels = 0;  // pixels the codes gave (also those outside the image)
};

// The JSON report keeps no more than this of an extension's sub-blocks in its record (see
// Records::keep_limit).
constexpr size_t kKeptSubBlockBytes = 64 * 1024;

struct BlockRecord {
    BlockKind kind = BlockKind::Trailer;
    uint64_t offset = 0;  // of the introducer
    uint64_t length = 0;  // up to and including the last byte the walk read of it
    uint8_t label = 0;    // extensions: the label byte
    GraphicControlFields graphic_control;
    ApplicationFields application;
    ImageFields image;
    std::vector<SubBlockRecord> sub_blocks;  // extensions' data sub-blocks (see above)
    uint64_t data_offset = 0;                // extensions: the first sub-block's size byte
    bool sub_blocks_cut = false;             // sub_blocks holds only the first ones
};

// A fatal format error or data fault that ended the walk: the viewer's message (without
// its indentation) and the offset of the byte it is about.
struct FaultRecord {
    std::string message;
    uint64_t offset = 0;
    text::FormatError error = text::FormatError::BadBlockId;
    long value = 0;  // the byte or size it names, where it names one
};

struct FileRecord {
    std::string file_name;
    uint64_t file_length = 0;
    HeaderRecord header;
    std::vector<BlockRecord> blocks;
    std::optional<FaultRecord> fault;
};

// Per file: the records of the walk, kept only while `on` (the JSON report); the viewer's
// own walk writes each record's lines and drops it. With `one_at_a_time`, a finished block
// waits in `kept` instead of going into file.blocks, and the road takes it
// (take_kept_block) after the step that kept it, so that a report holds one block at a
// time: a step keeps no more than one, and the block loop ends after each it keeps.
struct Records {
    bool on = false;
    bool one_at_a_time = false;
    std::optional<BlockRecord> kept;
    // An extension's sub-blocks are kept while their bytes stay within keep_limit; of a
    // larger one only the first ones are (sub_blocks_cut), and a writer that wants them
    // all reads them again from data_offset, so that a walk holds no more than this of a
    // block however large it is.
    size_t keep_limit = SIZE_MAX;
    FileRecord file;
    BlockRecord image;  // the image being walked: from its separator to the end of its data
};

// A new file's records: nothing kept yet.
void start_records(Records& r, std::string_view file_name, uint64_t file_length);
// Keeps a finished block (while on).
void keep_block(Records& r, BlockRecord&& block);
// The block kept one at a time since the last take, if any; it is no longer held.
std::optional<BlockRecord> take_kept_block(Records& r);
// The image being walked ends at `end` (the file position after the last byte of it read):
// kept with the decoder's counts.
void keep_image(Records& r, uint64_t end, uint64_t codes, uint64_t pixels);
// The fault that ended the walk (kept also while not on) with its message; an offset past
// the end of the file is its length.
void keep_fault(Records& r, const text::FormatFault& fault, std::string_view message);

// Each data sub-block of an extension in turn: those its record keeps, then, when they were
// cut (sub_blocks_cut), the rest read again from `f` up to the block's end (its position
// put back after); without `f`, only the kept ones.
void each_sub_block(const BlockRecord& r, GifFile* f, const std::function<void(const SubBlockRecord&)>& each);

// Where a field's bytes stand in the file, for a view of the bytes: the field's name (the
// JSON report's key where it has one), its offset and length. Every span lies inside the
// block (header: the 13 bytes and the global colour table), in file order.
struct FieldSpan {
    std::string name;
    uint64_t offset = 0;
    uint64_t length = 0;
};
std::vector<FieldSpan> header_fields(const HeaderRecord& header);
std::vector<FieldSpan> block_fields(const BlockRecord& block);

// The JSON report of one file: one object on one line (no line end), "format": 1, written
// as the walk goes: what comes before the first block (the file, its header and global
// colour table, the opening of "blocks"), each block (each after the first preceded by a
// comma), and what follows the last one (the fault). The text gathers in `text` and, with
// `out`, is written there whenever kJsonPiece bytes have gathered, so that a block of any
// size takes no more memory than that.
constexpr size_t kJsonPiece = 64 * 1024;
struct JsonOut {
    std::FILE* out = nullptr;  // null: the whole text stays in `text`
    std::string text;
    bool failed = false;  // a write to `out` failed
};
void write_json_opening(JsonOut& j, const FileRecord& file);
// A block whose sub-blocks were cut (sub_blocks_cut) has the rest read again from `f`,
// whose position is put back after; without `f`, only the kept ones are written.
void write_json_block(JsonOut& j, const BlockRecord& block, GifFile* f);
void write_json_closing(JsonOut& j, const FileRecord& file);
// The same without the object's closing brace, for a writer that adds fields after the
// fault (the text may have been written out already, so nothing can be taken back).
void write_json_fault(JsonOut& j, const FileRecord& file);
// Writes what has gathered to `out`; false when a write failed.
bool flush_json(JsonOut& j);

// The same as strings, for records that hold their sub-blocks whole.
std::string json_report(const FileRecord& file);  // with file.blocks
std::string json_opening(const FileRecord& file);
std::string json_block(const BlockRecord& block);
std::string json_closing(const FileRecord& file);
// `bytes` as UTF-8 text: each byte that is not part of a valid UTF-8 sequence becomes
// U+FFFD.
std::string utf8_text(std::string_view bytes);
std::string hex_bytes(std::string_view bytes);  // two lower-case digits a byte

}  // namespace gif
