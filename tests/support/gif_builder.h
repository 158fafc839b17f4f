// A writer of GIF bytes for tests, with its own small LZW encoder: every block of the
// format, well-formed by default and malformed on request, so each test builds exactly the
// file it needs. Independent of the program's decoder.
//
//   support::GifBuilder b;
//   b.header()                                        // "GIF89a"
//    .screen({.width = 4, .height = 2, .global_table = true, .bits_per_pixel = 2})
//    .color_table(support::gray_table(2))
//    .graphic_control({.transparent = true, .delay = 7, .transparent_index = 3})
//    .netscape_loop(5)
//    .comment({"hello", "line\r\nnext"})
//    .image({.width = 4, .height = 2}, {0, 1, 2, 3, 3, 2, 1, 0})
//    .trailer();
//   b.save(dir + "/t.gif");
//
// Methods append to the byte string in call order; offset() tells where the next byte goes
// (for loop restart positions). Nothing is validated: a field takes any value it can hold.
// Designated initialisers must follow the order in which the fields are declared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

using Bytes = std::vector<uint8_t>;

// Logical screen descriptor. `packed` given: written as it is; else built from the flags.
struct Screen {
    uint16_t width = 320;
    uint16_t height = 200;
    bool global_table = false;
    int color_resolution = 8;  // 1..8 (bits 6..4 hold this minus 1)
    bool sort = false;
    int bits_per_pixel = 1;    // 1..8, the global table's size (bits 2..0 hold this minus 1)
    uint8_t background = 0;
    uint8_t aspect = 0;
    std::optional<uint8_t> packed;
};

// Graphic control extension: 21 F9, block size, packed, delay, index, terminator.
struct GraphicControl {
    uint8_t block_size = 4;
    int disposal = 0;            // 0..7 (bits 4..2)
    bool user_input = false;     // bit 1
    bool transparent = false;    // bit 0
    uint16_t delay = 0;          // hundredths of a second
    uint8_t transparent_index = 0;
    uint8_t terminator = 0;
    std::optional<uint8_t> packed;  // given: written as it is (then the three flags are unused)
};

// Application extension: 21 FF, block size, identifier, authentication code, sub-blocks, 0.
// Identifier and code are written as given (any length), so the block size may lie.
struct Application {
    uint8_t block_size = 11;
    std::string identifier = "NETSCAPE";
    std::string authentication = "2.0";
    std::vector<std::string> sub_blocks;  // each written as its length byte and its bytes
    bool terminator = true;               // the 0 after the last sub-block
};

// Image descriptor: 2C, left, top, width, height, packed. `packed` given: written as it is.
struct Descriptor {
    uint16_t left = 0;
    uint16_t top = 0;
    uint16_t width = 1;
    uint16_t height = 1;
    bool local_table = false;  // bit 7
    bool interlaced = false;   // bit 6
    bool sort = false;         // bit 5
    int reserved = 0;          // bits 4..3
    int bits_per_pixel = 1;    // 1..8, the local table's size (bits 2..0 hold this minus 1)
    std::optional<uint8_t> packed;
};

// How a byte string is cut into data sub-blocks.
struct SubBlocks {
    int size = 255;                       // 1..255 bytes per sub-block (the last may be shorter)
    std::vector<std::string> extra;       // further sub-blocks after the data, before the 0
    bool terminator = true;               // the 0 length byte that ends the sequence
};

// The LZW encoder's choices. Pixels are colour indices below 2^min_code_size; a larger
// value is written as a code as it is (a way to make a bad stream). Codes grow from
// min_code_size + 1 bits to at most 12. No clear code at all: clear_at_start = false and
// deferred_clear = true. A stream cut short: GifBuilder::truncate, or end_code = false with
// blocks.terminator = false.
struct Lzw {
    int min_code_size = 0;          // 0: the bits of the largest pixel, at least 2
    std::optional<uint8_t> min_code_size_byte;  // the byte written, when it should differ
    bool clear_at_start = true;     // a clear code first
    int clear_every = 0;            // > 0: a clear code after every N data codes
    // With the table full (4096 entries): false emits a clear code and starts afresh; true
    // keeps emitting 12-bit codes from the full table without a clear (deferred clear).
    bool deferred_clear = false;
    bool end_code = true;           // the end code after the last data code
    SubBlocks blocks;
};

// One code of a hand-made code stream and the width it is written with.
struct Code {
    int value = 0;
    int width = 0;
};

// The colour table bytes of 2^bits entries: entry i is (i * 255 / (entries - 1)) in all
// three components.
Bytes gray_table(int bits_per_pixel);

// LZW code stream (not yet cut into sub-blocks) of `pixels`. `min_code_size` must be set.
Bytes lzw_encode(const Bytes& pixels, int min_code_size, const Lzw& options = {});
// The codes `lzw_encode` would write, each with its width (for tests that look at codes).
std::vector<Code> lzw_codes(const Bytes& pixels, int min_code_size, const Lzw& options = {});
// Packs codes least significant bit first, as GIF does; the last byte is padded with 0.
Bytes pack_codes(const std::vector<Code>& codes);
// Codes with the widths a decoder expects: starts at min_code_size + 1 bits, one more after
// the table reaches each power of two (at most 12), back to the start after a clear code.
std::vector<Code> codes_with_widths(int min_code_size, const std::vector<int>& values);
// `data` cut into sub-blocks, with the extras and the terminator as `options` say.
Bytes sub_blocks(const Bytes& data, const SubBlocks& options = {});
// The smallest min_code_size that holds every pixel (at least 2).
int min_code_size_for(const Bytes& pixels);

class GifBuilder {
public:
    GifBuilder& header(std::string_view signature = "GIF89a");  // any bytes, normally 6
    GifBuilder& screen(const Screen& s);
    GifBuilder& color_table(const Bytes& rgb);                 // 3 bytes per entry
    GifBuilder& graphic_control(const GraphicControl& g);
    GifBuilder& application(const Application& a);
    // NETSCAPE2.0 with the loop sub-block 03 01 count(lo, hi).
    GifBuilder& netscape_loop(uint16_t loop_count);
    GifBuilder& comment(const std::vector<std::string>& sub_blocks, bool terminator = true);
    // Any other label (0x01 plain text, ...) with its sub-blocks.
    GifBuilder& extension(uint8_t label, const std::vector<std::string>& sub_blocks,
                          bool terminator = true);
    GifBuilder& descriptor(const Descriptor& d);
    // Min code size byte, the encoded pixels in sub-blocks, the terminator.
    GifBuilder& image_data(const Bytes& pixels, const Lzw& options = {});
    // Min code size byte and a hand-made code stream in sub-blocks.
    GifBuilder& image_codes(uint8_t min_code_size, const std::vector<Code>& codes,
                            const SubBlocks& blocks = {});
    // Descriptor, local table when d.local_table (gray_table unless `local` is given), data.
    GifBuilder& image(const Descriptor& d, const Bytes& pixels, const Lzw& options = {},
                      const Bytes& local = {});
    GifBuilder& trailer();
    GifBuilder& raw(const Bytes& bytes);
    GifBuilder& raw(std::string_view bytes);
    GifBuilder& byte(uint8_t b);
    GifBuilder& word(uint16_t w);  // little-endian
    GifBuilder& truncate(size_t size);  // drops everything from offset `size` on

    size_t offset() const { return bytes_.size(); }
    const Bytes& bytes() const { return bytes_; }
    std::string str() const { return std::string(bytes_.begin(), bytes_.end()); }
    bool save(const std::string& path) const;  // false when the file cannot be written

private:
    Bytes bytes_;
};

// Writes `bytes` to `path`; false on failure.
bool save_file(const std::string& path, const Bytes& bytes);

}  // namespace support
