// The GIF stream reader and its log: the log channel, the file-reading primitives, the
// header and colour tables, the block loop with its extensions, and the image descriptor.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/step.h"
#include "platform/files.h"
#include "text/text.h"

struct Program;

namespace gif {

// ---- log channel -------------------------------------------------------------------

struct LogState {
    int logging_on = 0;            // 1: report lines are also appended to the log
    platform::LogFile log_file;    // fd -1 when no log is open
    int images_shown = 0;          // images of the current file put on the screen
    std::string deferred_message;  // fatal error found while an image is shown
    bool log_failed = false;       // a write failed: said once, then the log is dropped
    std::string log_failure;       // that line, kept for the prompt while graphics are shown
};

void report_line(Program& p, std::string_view text);  // log (when on), then screen while images_shown is 0
void log_line(Program& p, std::string_view text);     // log only, when on
void finish_log(Program& p);                           // empty line, separator, close
// The fatal-format-error rule: reports the message at once (returns Step::CloseFile) while
// images_shown is 0, else keeps its deferred wording in deferred_message (returns
// Step::AwaitCommand).
Step fatal_format_error(Program& p, const text::FormatFault& fault);

// ---- file primitives and header ----------------------------------------------------

struct GifFile {
    platform::InputFile image_file;
    bool open = false;
};

// Exactly n bytes into `into`; bytes missing at the end of the file read as 0.
void read_record(Program& p, uint8_t* into, size_t n);
// Up to n bytes into `into`; returns how many were present (fewer at the end of the file).
size_t read_bytes(Program& p, uint8_t* into, size_t n);
uint32_t file_position(Program& p);
void set_file_position(Program& p, uint32_t position);

enum class PaletteSource { None = 0, Global = 1, Local = 2 };

struct HeaderState {
    std::array<uint8_t, 13> header{};  // HeaderRecord as read
    uint8_t background = 0;            // background colour index
    int global_table_present = 0;
    int global_bits_per_pixel = 1;
    std::array<uint8_t, 768> global_palette{};  // scaled to 0..63
};

// Run-long palette state (it carries over from file to file for images without a table).
struct PaletteState {
    int current_bits_per_pixel = 0;     // 0 until a colour table of the run was used
    int palette_entries = 0;            // 2 ^ current_bits_per_pixel
    int palette_bytes = 0;              // 3 * palette_entries
    std::array<uint8_t, 768> current_palette{};  // r, g, b per entry, 0..63
    PaletteSource wanted_palette = PaletteSource::None;
    PaletteSource loaded_palette = PaletteSource::None;
    bool force_palette_load = false;
};

Step read_gif_header(Program& p);  // returns Step::BlockLoop or Step::CloseFile
void read_color_table(Program& p);  // uses current_bits_per_pixel

// ---- block loop --------------------------------------------------------------------

struct GraphicControl {
    uint8_t gce_pending = 0;       // block size of the last extension; 0 = none pending
    int disposal_method = 0;       // 0..3
    uint16_t delay_time = 0;       // hundredths of a second
    int user_input_flag = 0;
    uint8_t transparent_index = 0;
    int transparency_active = 0;
};

struct WalkState {
    int display_pass = 1;               // 2 on a redisplay
    uint32_t first_block_position = 0;
    uint32_t loop_restart_position = 0;  // 0: no loop pending
    uint16_t loop_count = 0;             // remaining repetitions, 0 = endless
    bool image_since_restart = false;    // an image was decoded since the walk (re)started
};

void start_walk(Program& p);  // walk state and viewport reset for a new file
Step block_loop(Program& p);  // reads introducers until an image, the trailer or an error

// ---- image descriptor --------------------------------------------------------------

struct ImageState {
    // Viewport-relative rectangle and pixel cursor (32 bits, so nothing overflows).
    int32_t image_left = 0, image_top = 0, image_right = 0, image_bottom = 0;
    int32_t cursor_x = 0, cursor_y = 0;
    int interlaced = 0;
    int row_step = 1;
    int pass_start = 0;

    // LZW start values.
    int min_code_size = 0, clear_code = 0, end_code = 0, first_free_code = 0;
    int next_code = 0, initial_code_size = 0, code_size = 0, code_limit = 0;
    int max_root_code = 0;

    // Code stream reader: the current data sub-block.
    int block_length = 0;
    std::array<uint8_t, 256> block_data{};
    int byte_index = 0;  // 1-based byte of block_data bits come from
    int bit_index = 7;   // bit of the current byte returned last
};

// Returns Step::ModeMenu for the first image of a file, else Step::DecodeImage, or the
// fatal-format-error step for a min_code_size the code tables cannot hold.
Step read_image_descriptor(Program& p);

}  // namespace gif
