// The reference LZW decoder: one bit at a time from the data sub-blocks, one code at a time
// through the table and the pixel stack.
#include "support/reference_lzw.h"

#include <algorithm>

namespace support {

namespace {

// The image file as the decoder reads it: a byte read past the end is 0, a run of bytes
// read past it comes back shorter.
struct FileReader {
    const Bytes& bytes;
    size_t position;

    int read_byte() { return position < bytes.size() ? bytes[position++] : 0; }
    int read_bytes(uint8_t* to, int n) {
        int got = 0;
        while (got < n && position < bytes.size()) to[got++] = bytes[position++];
        return got;
    }
};

// The code stream reader: the current sub-block, the byte bits come from (1-based) and the
// bit of it returned last.
struct BitReader {
    FileReader& file;
    int block_length = 0;
    std::array<uint8_t, 256> block_data{};
    int byte_index = 0;
    int bit_index = 7;
    int current_byte = 0;
    bool data_end = false;

    // The next bit, or -1 once the data has run out. The program's choice: a sub-block of
    // length 0 (the current one, when the first was empty), or none at the end of the file,
    // ends the data.
    int read_bit() {
        if (data_end) return -1;
        bit_index += 1;
        if (bit_index > 7) {
            bit_index = 0;
            byte_index += 1;
            if (byte_index > block_length) {
                if (block_length == 0) return end_of_data();
                const int length = file.read_byte();
                block_length = file.read_bytes(block_data.data(), length);
                if (block_length == 0) return end_of_data();
                byte_index = 1;
            }
            current_byte = block_data[static_cast<size_t>(byte_index - 1)];
        }
        return (current_byte >> bit_index) & 1;
    }

    int end_of_data() {
        data_end = true;
        return -1;
    }

    // The next code of `code_size` bits, least significant first; -1 when the data runs out
    // inside it.
    int read_code(int code_size) {
        int code = 0;
        for (int i = 0; i < code_size; ++i) {
            const int bit = read_bit();
            if (bit < 0) return -1;
            code |= bit << i;
        }
        return code;
    }
};

constexpr int kNoCode = -1;
constexpr int kTableEnd = 4096;  // the program's choice: no entry is made at 4096
// Longer than any chain of distinct table entries: a chain that walks further loops.
constexpr int kLongestChain = 4096;

}  // namespace

ReferenceDecode reference_decode(const Bytes& file, const ReferenceStart& start, ReferenceTable& table,
                                 size_t max_kept) {
    ReferenceDecode d;
    FileReader f{file, start.position};
    BitReader reader{f};
    reader.block_length = static_cast<int>(start.first_block.size());
    std::copy(start.first_block.begin(), start.first_block.end(), reader.block_data.begin());
    const int min_code_size = start.min_code_size;
    const int max_root_code = start.max_root_code;

    const int clear_code = 1 << min_code_size;
    const int end_code = clear_code + 1;
    const int first_free_code = clear_code + 2;
    const int initial_code_size = min_code_size + 1;
    int code_size = initial_code_size;
    int code_limit = 1 << code_size;
    int next_code = first_free_code;
    // The program's choice: a first code that is not a clear code is taken as if a clear
    // code came before it.
    int old_code = kNoCode;
    int first_pixel = 0;
    std::vector<int> pixel_stack(kLongestChain + 2);

    auto put_pixel = [&](int value) {
        if (d.pixels.size() < max_kept) d.pixels.push_back(value);
        ++d.pixel_count;
    };
    // A code's string given: how long it was, and its first pixel.
    auto gave = [&](uint64_t length) {
        d.longest_string = std::max(d.longest_string, length);
        if (first_pixel <= 255) d.first_pixels[static_cast<size_t>(first_pixel)] = true;
    };

    for (;;) {
        int code = reader.read_code(code_size);
        if (code < 0) {
            d.end = ReferenceEnd::DataEnd;
            break;
        }
        ++d.codes_read;
        if (code == end_code) {
            d.end = ReferenceEnd::EndCode;
            break;
        }
        if (code == clear_code) {
            code_size = initial_code_size;
            code_limit = 1 << code_size;
            next_code = first_free_code;
            old_code = kNoCode;
            continue;
        }
        if (next_code >= kTableEnd) ++d.codes_after_full_table;
        if (old_code == kNoCode) {
            // The code after a clear code: one pixel of its own value, no entry.
            old_code = code;
            first_pixel = code;
            put_pixel(code);
            gave(1);
            continue;
        }
        const int in_code = code;
        if (code <= max_root_code) {
            first_pixel = code;
            put_pixel(code);
            gave(1);
        } else {
            int stack_top = 0;
            if (code >= next_code) {
                code = old_code;
                pixel_stack[0] = first_pixel;
                stack_top = 1;
            }
            while (code > max_root_code && stack_top <= kLongestChain) {
                pixel_stack[static_cast<size_t>(stack_top)] = table.suffix_of[static_cast<size_t>(code)];
                stack_top += 1;
                code = table.prefix_of[static_cast<size_t>(code)];
            }
            if (code > max_root_code) {
                d.end = ReferenceEnd::CorruptChain;
                break;
            }
            first_pixel = code;
            pixel_stack[static_cast<size_t>(stack_top)] = first_pixel;
            for (int i = stack_top; i >= 0; --i) put_pixel(pixel_stack[static_cast<size_t>(i)]);
            gave(static_cast<uint64_t>(stack_top) + 1);
        }
        if (next_code < kTableEnd) {
            table.prefix_of[static_cast<size_t>(next_code)] = old_code;
            table.suffix_of[static_cast<size_t>(next_code)] = first_pixel;
            next_code += 1;
            if (next_code >= code_limit && code_size < 12) {
                code_size += 1;
                code_limit *= 2;
            }
        }
        old_code = in_code;
    }
    // After the end code (and a chain that ended the image as the end code does) the
    // sub-block that held it is followed by a zero byte.
    if (d.end != ReferenceEnd::DataEnd) d.missing_zero_byte = f.read_byte() != 0;
    d.position = f.position;
    return d;
}

}  // namespace support
