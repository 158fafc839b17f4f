// The only readers of the GIF file: fixed-size records and byte strings, neither ever fails.
#include <cstring>

#include "driver/program.h"

namespace gif {

void read_record(Program& p, uint8_t* into, size_t n) {
    size_t got = read_bytes(p, into, n);
    // Bytes past the end of the file read as 0; the callers decide what that means.
    std::memset(into + got, 0, n - got);
}

size_t read_bytes(Program& p, uint8_t* into, size_t n) {
    if (!p.file.open || n == 0) return 0;
    return platform::read_input(p.file.image_file, into, n);
}

uint32_t file_position(Program& p) {
    if (!p.file.open) return 0;
    return platform::input_position(p.file.image_file);
}

void set_file_position(Program& p, uint32_t position) {
    if (p.file.open) platform::seek_input(p.file.image_file, position);
}

}  // namespace gif
