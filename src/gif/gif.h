// The GIF stream reader and its log: the log channel, the file-reading primitives, the
// header and colour tables, the block loop with its extensions, and the image descriptor.
// Each step reads through the open file, reports through the log channel, writes the
// groups it owns here and returns what it found; the driver decides what comes next.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gif/records.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "text/text.h"

namespace gif {

// ---- log channel -------------------------------------------------------------------

// Per file: reset when a file is opened.
struct LogState {
    bool logging_on = false;       // report lines are also appended to the log (first pass)
    platform::LogFile log_file;    // fd -1 when no log is open
    int images_shown = 0;          // images of the current file put on the screen; 0: text mode
    std::string deferred_message;  // fatal error found while an image is shown
    bool log_failed = false;       // a write failed: said once, then no more lines go to the log
    std::string log_failure;       // that line, kept for the prompt while graphics are shown
    // The report walk: the record's lines go to report_out in place of a log file, each
    // ended by report_line_end, gathered in report_text and written whenever
    // platform::kLogGather bytes have gathered, so memory stays flat whatever the file.
    bool to_report = false;
    std::FILE* report_out = nullptr;
    std::string report_line_end = "\r\n";
    std::string report_text;
    bool report_screen_safe = false;  // each line through the screen-safe filter first
    bool report_failed = false;  // a write to report_out failed
};

// The per-file reset: no image shown, no log open, nothing deferred or failed.
void reset_log(LogState& log);
// Opens the file's log at `path` (a host path); logging is on when it opened.
bool open_log(LogState& log, const std::string& path, std::string& error);
// The report walk's record in place of a log: logging on, the lines to `out` (none when
// `out` is null), through the screen-safe filter when `screen_safe` (`out` is a terminal).
void open_report(LogState& log, const std::string& line_end, std::FILE* out, bool screen_safe = false);
// Writes what the report walk has gathered; false when a write to its output failed.
bool end_report(LogState& log);
void report_line(LogState& log, platform::Machine& m, std::string_view text);  // log, then screen while images_shown is 0
// A report line reaches the log or the screen (and a log line, when logging is on): when it
// reaches neither, as on a repeated walk, a record's lines need not be made.
inline bool lines_written(const LogState& log) { return log.logging_on || log.images_shown == 0; }
void log_line(LogState& log, platform::Machine& m, std::string_view text);     // log only, when on
void finish_log(LogState& log, platform::Machine& m);  // empty line, separator, close
// The two halves of the fatal-format-error rule: the message reported at once (screen and
// log), or kept in deferred_message for the text screen after the display.
void report_fault(LogState& log, platform::Machine& m, const text::FormatFault& fault);
void defer_fault(LogState& log, const text::FormatFault& fault);
// An image's decoding begins: from now on graphics are shown and reports reach the log only.
void count_image(LogState& log);
// The messages left for the return to the prompt, each taken (and emptied) once.
std::string take_log_failure(LogState& log);
std::string take_deferred_message(LogState& log);

// ---- file primitives ---------------------------------------------------------------

struct GifFile {
    platform::InputFile image_file;
    bool open = false;
};

bool open_image_file(GifFile& f, const std::string& path, std::string& error);
void close_image_file(GifFile& f);
// Exactly n bytes into `into`; bytes missing at the end of the file read as 0.
void read_record(GifFile& f, uint8_t* into, size_t n);
// Up to n bytes into `into`; returns how many were present (fewer at the end of the file).
size_t read_bytes(GifFile& f, uint8_t* into, size_t n);
// Positions are byte offsets from the start of the file, 64 bits wide.
uint64_t file_position(GifFile& f);
uint64_t file_length(GifFile& f);
void set_file_position(GifFile& f, uint64_t position);

// ---- header and colour tables ------------------------------------------------------

// Per file: written by read_gif_header.
struct HeaderState {
    std::array<uint8_t, 13> header{};  // HeaderRecord as read
    uint8_t background = 0;            // background colour index
    bool global_table_present = false;
    int global_bits_per_pixel = 1;              // 1..8
    std::array<uint8_t, 768> global_palette{};  // scaled to 0..63
};

// Per file: reset when a file is opened, so that a file's colours never depend on the file
// viewed before it.
struct PaletteState {
    int current_bits_per_pixel = 0;     // 0 until a colour table of the file was used
    int palette_entries = 0;            // 2 ^ current_bits_per_pixel
    int palette_bytes = 0;              // 3 * palette_entries
    std::array<uint8_t, 768> current_palette{};  // r, g, b per entry, 0..63
    text::PaletteSource wanted_palette = text::PaletteSource::None;  // the table the image needs loaded
    bool force_palette_load = false;                     // a local table: load it whatever is loaded
};

// Reports the file name, the header and the screen descriptor and reads the global colour
// table, all kept in rec.file.header. Returns the fatal format error that ends the file
// there, if any.
std::optional<text::FormatFault> read_gif_header(GifFile& f, LogState& log, platform::Machine& m,
                                                 std::string_view file_name, HeaderState& hs,
                                                 PaletteState& pal, Records& rec);
// Reads a table of pal.current_bits_per_pixel bits per pixel into current_palette, dumps
// it to the log and scales it to DAC values. Returns the table as it stands in the file.
ColorTableRecord read_color_table(GifFile& f, LogState& log, platform::Machine& m, PaletteState& pal);
// The fade has dimmed the palette to black: every component of it is 0 now, and it holds
// no table an image wanted.
void palette_faded(PaletteState& pal);
// A new file: no colour table used yet, nothing loaded.
void reset_palette(PaletteState& pal);

// ---- block loop --------------------------------------------------------------------

// Per file, and consumed by the image that follows the extension.
struct GraphicControl {
    uint8_t gce_pending = 0;       // block size of the last extension; 0 = none pending
    int disposal_method = 0;       // 0..3
    uint16_t delay_time = 0;       // hundredths of a second
    bool user_input_flag = false;
    uint8_t transparent_index = 0;
    bool transparency_active = false;
};

// No extension waits for an image: at a new file, after an image, at a redisplay.
void clear_graphic_control(GraphicControl& g);

// Per file: set by start_walk.
struct WalkState {
    int display_pass = 1;               // 2 on a redisplay
    uint64_t first_block_position = 0;
    uint64_t loop_restart_position = 0;  // 0: no loop pending
    uint16_t loop_count = 0;             // remaining repetitions, 0 = endless
    bool image_since_restart = false;    // an image was decoded since the walk (re)started
    // The graphic control state as the loop sub-block found it: every restart begins with
    // it, so an extension before the loop extension applies to the first image each time.
    GraphicControl loop_graphic_control;
};

void start_walk(WalkState& w, uint64_t first_block_position);  // the first pass of a file
void image_decoded(WalkState& w);  // an image's decoding began in this lap of the walk
// A redisplay: the second pass from the first block, nothing logged, no extension pending.
void walk_again(WalkState& w, LogState& log, GraphicControl& g, GifFile& f);
// The animation loop's restart at the trailer: the blocks after the loop extension again,
// with the graphic control state the loop sub-block found, nothing logged or shown as
// text, one repetition fewer.
void restart_loop(WalkState& w, LogState& log, GraphicControl& g, GifFile& f);

// How the block loop ended.
enum class BlockEnd {
    Image,    // an image separator: the descriptor follows
    Trailer,  // the trailer
    Fault,    // a block it cannot walk past
    Kept,     // a block was kept one at a time (Records::one_at_a_time): the road takes it
};
struct BlockLoopOutcome {
    BlockEnd end = BlockEnd::Trailer;
    text::FormatFault fault;  // for BlockEnd::Fault
};
const char* to_string(BlockEnd e);

// Reads introducers and extensions until an image separator, the trailer or a fatal format
// error; each block is read into its record, its lines are written from it, and it is kept
// in `rec` (an image's record is started in rec.image); an extension kept one at a time
// ends the loop (BlockEnd::Kept), to be taken before the loop goes on. `use_transparency`
// is the viewer's T / t toggle.
BlockLoopOutcome block_loop(GifFile& f, LogState& log, platform::Machine& m, GraphicControl& g,
                            WalkState& w, bool use_transparency, Records& rec);

// ---- image descriptor --------------------------------------------------------------

// Run-long: filled once at start-up.
struct LzwTables {
    std::array<int32_t, 15> power_table{};       // 2^i, i = 0..14
    std::array<int32_t, 14> code_limit_table{};  // 2^i, i = 2..13 (0 and 1 unused)
    std::array<int32_t, 9> bit_mask_table{};     // 2^i - 1, i = 1..8 (0 unused)
};
void fill_tables(LzwTables& t);

// Per image: set by read_image_descriptor.
struct ImageState {
    // Viewport-relative rectangle (32 bits, so nothing overflows); the pixel cursor over it
    // is the decoder's (decode::Cursor), started from its top left corner.
    int32_t image_left = 0, image_top = 0, image_right = 0, image_bottom = 0;
    bool interlaced = false;  // rows in the four interlace passes

    // LZW start values.
    int min_code_size = 0, clear_code = 0, end_code = 0, first_free_code = 0;
    int next_code = 0, initial_code_size = 0, code_size = 0, code_limit = 0;
    int max_root_code = 0;
};

// The decoder's start values for `min_code_size` (1..11) with a colour table of
// `bits_per_pixel` (1..8).
void set_lzw_start(ImageState& im, const LzwTables& t, int min_code_size, int bits_per_pixel);

// What the descriptor held beyond the image's state: its far edges on the logical screen
// (for the viewport's extent), and the fatal format error that ends the walk there, if any.
struct DescriptorOutcome {
    int32_t right_edge = 0, bottom_edge = 0;  // left + width - 1, top + height - 1
    std::optional<text::FormatFault> fault;
};

// Reports the descriptor, chooses the image's palette, sets the LZW start values and makes
// the rectangle relative to the viewport at (scroll_x, scroll_y). The file then stands on
// the image data's first sub-block, which the decoder's reader takes (decode::SubBlock).
// The descriptor's fields and local table go to rec.image, which the block loop started.
DescriptorOutcome read_image_descriptor(GifFile& f, LogState& log, platform::Machine& m,
                                        const HeaderState& hs, PaletteState& pal,
                                        const LzwTables& t, int32_t scroll_x, int32_t scroll_y,
                                        ImageState& im, Records& rec);

}  // namespace gif
