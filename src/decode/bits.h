// The bit reader over an image's data sub-blocks, for the decoder's code loop (lzw.cpp
// alone includes it): the bits not yet taken, least significant first, filled from the
// current sub-block only, the next one read when a bit of it is needed (its length byte and
// data counted in the figures when they are wanted).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "decode/decode.h"
#include "gif/gif.h"

namespace decode {

namespace {

// The image data's bits not yet taken, least significant first. Filled from the current
// sub-block only; the next one is read when a bit of it is needed.
struct BitReader {
    uint64_t bits = 0;
    int count = 0;
    int pos = 0;  // next byte of block_data to take
};

// Reads the next data sub-block into block_data. False at the terminator: a zero-length
// sub-block (also the current one, when it is empty) or the end of the file. Some
// encoders leave out the end code and end the data this way.
bool next_sub_block(gif::GifFile& file, SubBlock& b, LzwState& z) {
    if (b.block_length == 0) return false;
    b.data_offset += static_cast<uint64_t>(b.block_length) + 1;
    uint8_t length = 0;
    const size_t present = gif::read_bytes(file, &length, 1);
    b.block_length = static_cast<int>(gif::read_bytes(file, b.block_data.data(), length));
    if (z.figures_wanted) {
        z.figures.size_bytes += present;
        z.figures.data_bytes += static_cast<uint64_t>(b.block_length);
    }
    return b.block_length != 0;
}

// Makes at least n bits available (n <= 12); false at the terminator. Takes up to seven
// bytes of the current sub-block at once, never a byte of the next one.
inline bool refill(gif::GifFile& file, SubBlock& block, LzwState& z, BitReader& r, int n) {
    const SubBlock& im = block;
    while (r.count < n) {
        const int left = im.block_length - r.pos;
        if (left > 0) {
            int take = std::min((63 - r.count) >> 3, left);
            if (r.pos + 8 <= static_cast<int>(im.block_data.size())) {
                uint64_t word;
                std::memcpy(&word, im.block_data.data() + r.pos, 8);
                word &= ~uint64_t{0} >> (64 - 8 * take);
                r.bits |= word << r.count;
            } else {
                for (int i = 0; i < take; ++i)
                    r.bits |= uint64_t{im.block_data[static_cast<size_t>(r.pos + i)]} << (r.count + 8 * i);
            }
            r.pos += take;
            r.count += 8 * take;
            continue;
        }
        if (!next_sub_block(file, block, z)) return false;
        r.pos = 0;
    }
    return true;
}

}  // namespace

}  // namespace decode
