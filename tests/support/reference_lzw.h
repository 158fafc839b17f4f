// A plain LZW decoder for the tests, the reference the decoder's fast loop is compared with:
// the textbook loop over one bit at a time (read a code; clear; end; a code in the table; the
// code next_code; a code beyond it; add the entry), a code table walked through a pixel
// stack, every pixel handed on in stream order. Where the program makes a choice of its own
// (a first code that is not a clear code, a full table, a chain that never reaches a root,
// data that runs out) the reference makes the same one, each marked where it is made.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/gif_builder.h"

namespace support {

// The code table, which lives as long as the value (never cleared, as the program's lives
// for the whole run): a table code's string is its prefix's string and its suffix.
struct ReferenceTable {
    std::array<int, 4097> prefix_of{};
    std::array<int, 4097> suffix_of{};
};

enum class ReferenceEnd {
    EndCode,       // the end code came
    DataEnd,       // a zero-length sub-block or the end of the file before the end code
    CorruptChain,  // a table chain that never reaches a root: the image ends there
};

struct ReferenceDecode {
    std::vector<int> pixels;        // what put_pixel is handed, in stream order (the first max_kept)
    uint64_t pixel_count = 0;       // all of them
    uint64_t codes_read = 0;        // clear and end codes included
    uint64_t longest_string = 0;    // the most pixels one code gave
    std::bitset<256> first_pixels;  // the colour indices the codes' strings begin with
    uint64_t codes_after_full_table = 0;  // codes read with the table full, clear and end codes left out
    ReferenceEnd end = ReferenceEnd::EndCode;
    bool missing_zero_byte = false;  // after an end code (or a corrupt chain): the next byte is not 0
    size_t position = 0;             // in the file, after the decode and the zero-byte check
};

// Where the image descriptor leaves an image's data: its first sub-block read (the bytes it
// got), the file after it, and the start values of the minimum code size (1..11) and the
// highest root code.
struct ReferenceStart {
    std::vector<uint8_t> first_block;
    size_t position = 0;
    int min_code_size = 2;
    int max_root_code = 3;
};

// Decodes one image's data from `file` through `table`.
ReferenceDecode reference_decode(const Bytes& file, const ReferenceStart& start, ReferenceTable& table,
                                 size_t max_kept = size_t{1} << 26);

}  // namespace support
