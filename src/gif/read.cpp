// The only readers of the GIF file: fixed-size records and byte strings, neither ever fails.
#include <cstring>

#include "gif/gif.h"

namespace gif {

bool open_image_file(GifFile& f, const std::string& path, std::string& error) {
    f.open = platform::open_input(f.image_file, path, error);
    return f.open;
}

void close_image_file(GifFile& f) {
    if (f.open) platform::close_input(f.image_file);
    f.open = false;
}

void read_record(GifFile& f, uint8_t* into, size_t n) {
    const size_t got = read_bytes(f, into, n);
    // Bytes past the end of the file read as 0; the callers decide what that means.
    if (got < n) std::memset(into + got, 0, n - got);
}

size_t read_bytes(GifFile& f, uint8_t* into, size_t n) {
    if (!f.open || n == 0) return 0;
    return platform::read_input(f.image_file, into, n);
}

uint64_t file_position(GifFile& f) {
    if (!f.open) return 0;
    return platform::input_position(f.image_file);
}

uint64_t file_length(GifFile& f) {
    if (!f.open) return 0;
    return platform::input_size(f.image_file);
}

void set_file_position(GifFile& f, uint64_t position) {
    if (f.open) platform::seek_input(f.image_file, position);
}

}  // namespace gif
