// Temporary stand-ins until the stream reader lands.
#include "driver/program.h"

namespace gif {
// Nothing is logged or repositioned here: record reads fill the buffer with zeros, byte reads
// report 0 bytes, and each function that returns a Step answers CloseFile.
void report_line(Program&, std::string_view) {}
void log_line(Program&, std::string_view) {}
void finish_log(Program&) {}
Step fatal_format_error(Program&, std::string_view, std::string_view) { return Step::CloseFile; }
void read_record(Program&, uint8_t* into, size_t n) { for (size_t i = 0; i < n; ++i) into[i] = 0; }
size_t read_bytes(Program&, uint8_t*, size_t) { return 0; }
uint32_t file_position(Program&) { return 0; }
void set_file_position(Program&, uint32_t) {}
// A blank stands where the minus would be: 5 gives " 5", -5 gives "-5".
std::string number_text(long v) { return (v < 0 ? "" : " ") + std::to_string(v); }
Step read_gif_header(Program&) { return Step::CloseFile; }
void start_walk(Program&) {}
Step block_loop(Program&) { return Step::CloseFile; }
Step read_image_descriptor(Program&) { return Step::CloseFile; }
}  // namespace gif
