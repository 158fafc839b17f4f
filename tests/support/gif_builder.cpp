// The test GIF writer and its LZW encoder.
#include "support/gif_builder.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace support {

namespace {

constexpr int kMaxCodes = 4096;  // 12-bit codes
constexpr int kMaxWidth = 12;

// The code width a decoder reads with, followed code by code: it adds a table entry for
// every code but the first after a clear, and widens when the table reaches 2^width.
struct WidthTracker {
    // Together with width this fixes the clear code (1 << min_code_size), the end code one above
    // it, and the first free code one above that. For 2 they are 4, 5 and 6.
    int min_code_size;
    int width;
    int next;            // the decoder's next free code
    bool first = true;   // the next code is the first after a clear (adds no entry)

    explicit WidthTracker(int mcs) : min_code_size(mcs), width(mcs + 1), next((1 << mcs) + 2) {}

    // Back to the state after construction. Since the constructor also leaves first true, a stream
    // with no leading clear code gets the same widths as one that starts with a clear.
    void reset() {
        width = min_code_size + 1;
        next = (1 << min_code_size) + 2;
        first = true;
    }
    // Called after a code of value `value` was written with `width`.
    void after(int value) {
        // For min_code_size 2, next starts at 6 and width at 3. The first data code adds nothing,
        // the second makes next 7, the third makes it 8 and widens to 4, so the fourth data code
        // is the first one written with 4 bits.
        const int clear = 1 << min_code_size;
        if (value == clear) {
            reset();
            return;
        }
        if (value == clear + 1) return;
        if (first) {
            first = false;
            return;
        }
        // With the table full, next stays at 4096 and width at 12, although 4096 equals 1 << 12:
        // codes of 13 bits don't exist in GIF.
        if (next < kMaxCodes) {
            ++next;
            if (next == (1 << width) && width < kMaxWidth) ++width;
        }
    }
};

}  // namespace

Bytes gray_table(int bits_per_pixel) {
    const int entries = 1 << bits_per_pixel;
    Bytes rgb;
    rgb.reserve(static_cast<size_t>(entries) * 3);
    for (int i = 0; i < entries; ++i) {
        // Two bits give 0, 85, 170 and 255. The test for a single entry avoids a division by zero.
        const auto v = static_cast<uint8_t>(entries > 1 ? i * 255 / (entries - 1) : 0);
        rgb.insert(rgb.end(), {v, v, v});
    }
    return rgb;
}

int min_code_size_for(const Bytes& pixels) {
    // An empty pixel list leaves largest at 0 and yields 2. A largest pixel of 3 still fits in 2
    // bits, 4 needs 3, and 255 needs 8.
    int largest = 0;
    for (uint8_t p : pixels) largest = std::max<int>(largest, p);
    int bits = 2;
    while ((1 << bits) <= largest) ++bits;
    return bits;
}

// Greedy matching: w grows while the table knows it plus the next pixel; otherwise w is emitted,
// the longer string gets the next code, and matching restarts from that pixel. Pixels 1, 1, 1 with
// min_code_size 2 give 4 (clear), 1, 6 (the new string 1 1) and 5 (end), each 3 bits wide.
std::vector<Code> lzw_codes(const Bytes& pixels, int min_code_size, const Lzw& options) {
    const int clear = 1 << min_code_size;
    const int end = clear + 1;
    std::vector<Code> out;
    WidthTracker widths(min_code_size);
    // The width is recorded before the tracker sees the value, because a code is written with the
    // width in force before its own effect. A clear code thus still has the old, wider width.
    auto emit = [&](int value) {
        out.push_back({value, widths.width});
        widths.after(value);
    };

    std::map<std::pair<int, int>, int> table;  // (prefix code, pixel) -> code
    // Runs one entry ahead of the tracker's next, since the encoder adds a string right after the
    // first data code and a decoder has to wait for the second. That is why widths come from the
    // tracker and not from this counter.
    int next = clear + 2;                        // the encoder's next free code
    int since_clear = 0;
    // The clear code, the emptied table and the counter have to go together: an entry kept from
    // before the clear would produce codes a decoder no longer knows.
    auto restart = [&] {
        emit(clear);
        table.clear();
        next = clear + 2;
        since_clear = 0;
    };

    if (options.clear_at_start) emit(clear);
    int w = -1;  // the code of the string matched so far; -1: none
    for (uint8_t pixel : pixels) {
        if (w < 0) {
            w = pixel;
            continue;
        }
        const auto found = table.find({w, pixel});
        if (found != table.end()) {
            w = found->second;
            continue;
        }
        emit(w);
        ++since_clear;
        // Once the table is full no string is added, but the ones it holds are still matched,
        // which is what a deferred clear relies on.
        if (next < kMaxCodes) table[{w, pixel}] = next++;
        // From here w is a bare pixel value, valid without any table entry, so a restart just
        // below loses nothing of the string in progress.
        w = pixel;
        if (next == kMaxCodes && !options.deferred_clear) {
            // A positive clear_every also applies when deferred_clear is set, because the first
            // condition is then false and this one is tested.
            restart();
        } else if (options.clear_every > 0 && since_clear >= options.clear_every) {
            restart();
        }
    }
    // The last string has not been emitted yet. With no pixels w is still -1, and the stream holds
    // at most the clear and the end code.
    if (w >= 0) emit(w);
    if (options.end_code) emit(end);
    return out;
}

Bytes lzw_encode(const Bytes& pixels, int min_code_size, const Lzw& options) {
    return pack_codes(lzw_codes(pixels, min_code_size, options));
}

Bytes pack_codes(const std::vector<Code>& codes) {
    Bytes out;
    uint32_t accumulator = 0;
    int bits = 0;
    for (const Code& c : codes) {
        // The mask keeps a value too large for its width from spilling into the codes after it. At
        // most 7 bits are left over from before, so widths up to 25 fit the 32-bit accumulator.
        // Codes 4, 1, 6, 5 of 3 bits each pack to 8C 0B.
        accumulator |= (static_cast<uint32_t>(c.value) & ((1u << c.width) - 1)) << bits;
        bits += c.width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(accumulator & 0xFF));
            accumulator >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) out.push_back(static_cast<uint8_t>(accumulator & 0xFF));
    return out;
}

// Values are taken as they are, even ones no decoder could have in its table yet; a value too big
// for the current width is cut when pack_codes masks it.
std::vector<Code> codes_with_widths(int min_code_size, const std::vector<int>& values) {
    std::vector<Code> out;
    WidthTracker widths(min_code_size);
    for (int v : values) {
        out.push_back({v, widths.width});
        widths.after(v);
    }
    return out;
}

Bytes sub_blocks(const Bytes& data, const SubBlocks& options) {
    Bytes out;
    // The clamp keeps the loop moving when the size is 0 or negative, and keeps each length within
    // its one byte. 300 data bytes at size 255 become blocks of 255 and 45; empty data gives no
    // block at all.
    const size_t size = static_cast<size_t>(std::clamp(options.size, 1, 255));
    for (size_t at = 0; at < data.size(); at += size) {
        const size_t n = std::min(size, data.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    for (const std::string& block : options.extra) {
        out.push_back(static_cast<uint8_t>(block.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    if (options.terminator) out.push_back(0);
    return out;
}

namespace {

// The length byte holds the low eight bits of the block's size, so a block should be at most 255
// bytes for the two to agree.
void append_sub_blocks(Bytes& out, const std::vector<std::string>& blocks, bool terminator) {
    for (const std::string& block : blocks) {
        out.push_back(static_cast<uint8_t>(block.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    if (terminator) out.push_back(0);
}

// A stored value n stands for 2^(n + 1) entries: 1 bit per pixel gives 0 and 8 bits give 7. The
// mask keeps an out-of-range argument out of the neighbouring flag bits.
uint8_t size_code(int bits_per_pixel) {
    return static_cast<uint8_t>((bits_per_pixel - 1) & 7);
}

}  // namespace

GifBuilder& GifBuilder::header(std::string_view signature) { return raw(signature); }

GifBuilder& GifBuilder::screen(const Screen& s) {
    word(s.width).word(s.height);
    if (s.packed) {
        byte(*s.packed);
    } else {
        // With the default colour resolution, a global table of 2 bits per pixel gives 0x80 | 0x70
        // | 1 = 0xF1. The flag just announces the table; the caller appends it with color_table.
        byte(static_cast<uint8_t>((s.global_table ? 0x80 : 0) |
                                  (((s.color_resolution - 1) & 7) << 4) | (s.sort ? 0x08 : 0) |
                                  size_code(s.bits_per_pixel)));
    }
    return byte(s.background).byte(s.aspect);
}

GifBuilder& GifBuilder::color_table(const Bytes& rgb) { return raw(rgb); }

GifBuilder& GifBuilder::graphic_control(const GraphicControl& g) {
    byte(0x21).byte(0xF9).byte(g.block_size);
    if (g.packed) {
        byte(*g.packed);
    } else {
        byte(static_cast<uint8_t>(((g.disposal & 7) << 2) | (g.user_input ? 2 : 0) |
                                  (g.transparent ? 1 : 0)));
    }
    return word(g.delay).byte(g.transparent_index).byte(g.terminator);
}

GifBuilder& GifBuilder::application(const Application& a) {
    byte(0x21).byte(0xFF).byte(a.block_size).raw(a.identifier).raw(a.authentication);
    append_sub_blocks(bytes_, a.sub_blocks, a.terminator);
    return *this;
}

GifBuilder& GifBuilder::netscape_loop(uint16_t loop_count) {
    // Built from single characters so that zero bytes survive. A count of 300 gives 01 2C 01, and
    // append_sub_blocks puts the length 03 in front.
    std::string loop{'\x01', static_cast<char>(loop_count & 0xFF),
                     static_cast<char>(loop_count >> 8)};
    return application({.sub_blocks = {loop}});
}

GifBuilder& GifBuilder::comment(const std::vector<std::string>& blocks, bool terminator) {
    return extension(0xFE, blocks, terminator);
}

// There is no separate block-size field here: an extension with a fixed header, such as plain text
// with its 12 bytes, passes that header as the first sub-block.
GifBuilder& GifBuilder::extension(uint8_t label, const std::vector<std::string>& blocks,
                                  bool terminator) {
    byte(0x21).byte(label);
    append_sub_blocks(bytes_, blocks, terminator);
    return *this;
}

GifBuilder& GifBuilder::descriptor(const Descriptor& d) {
    byte(0x2C).word(d.left).word(d.top).word(d.width).word(d.height);
    if (d.packed) return byte(*d.packed);
    return byte(static_cast<uint8_t>((d.local_table ? 0x80 : 0) | (d.interlaced ? 0x40 : 0) |
                                     (d.sort ? 0x20 : 0) | ((d.reserved & 3) << 3) |
                                     size_code(d.bits_per_pixel)));
}

GifBuilder& GifBuilder::image_data(const Bytes& pixels, const Lzw& options) {
    const int mcs = options.min_code_size > 0 ? options.min_code_size : min_code_size_for(pixels);
    // An overriding byte changes what the file claims, while the pixels are still encoded with
    // mcs, so the two can be made to disagree.
    byte(options.min_code_size_byte ? *options.min_code_size_byte : static_cast<uint8_t>(mcs));
    return raw(sub_blocks(lzw_encode(pixels, mcs, options), options.blocks));
}

GifBuilder& GifBuilder::image_codes(uint8_t min_code_size, const std::vector<Code>& codes,
                                    const SubBlocks& blocks) {
    byte(min_code_size);
    return raw(sub_blocks(pack_codes(codes), blocks));
}

GifBuilder& GifBuilder::image(const Descriptor& d, const Bytes& pixels, const Lzw& options,
                              const Bytes& local) {
    descriptor(d);
    // The table follows d.local_table even when d.packed is given, so a hand-made packed byte has
    // to carry a matching bit 7 for a well-formed file.
    if (d.local_table) color_table(local.empty() ? gray_table(d.bits_per_pixel) : local);
    return image_data(pixels, options);
}

GifBuilder& GifBuilder::trailer() { return byte(0x3B); }

GifBuilder& GifBuilder::raw(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
}

GifBuilder& GifBuilder::raw(std::string_view b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
}

GifBuilder& GifBuilder::byte(uint8_t b) {
    bytes_.push_back(b);
    return *this;
}

GifBuilder& GifBuilder::word(uint16_t w) {
    return byte(static_cast<uint8_t>(w & 0xFF)).byte(static_cast<uint8_t>(w >> 8));
}

GifBuilder& GifBuilder::truncate(size_t size) {
    // A size past the end leaves the bytes alone; resize would otherwise pad with zeros.
    if (size < bytes_.size()) bytes_.resize(size);
    return *this;
}

bool GifBuilder::save(const std::string& path) const { return save_file(path, bytes_); }

bool save_file(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts because buffered bytes may not reach the disk until then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace support
