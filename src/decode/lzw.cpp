// The LZW decoder: the bit reader over the data sub-blocks, the preparation of the first
// image of a file, the palette step, the code loop with its key poll, and the end checks.
#include <algorithm>
#include <cstring>

#include "driver/program.h"

namespace decode {

namespace {

constexpr const char* kMissingZeroByte = "Missing a zero byte after an image display block.";

enum class Ending {
    EndCode,       // the end code came: the zero byte must follow
    Terminator,    // the data ran out at a zero-length sub-block or the end of the file
    Key,           // a key was pressed
};

// Reads the next data sub-block into the reader. False at the terminator: a zero-length
// sub-block (also the current one, when it is empty) or the end of the file. Some
// encoders leave out the end code and end the data this way.
bool next_sub_block(Program& p) {
    gif::ImageState& im = p.image;
    if (p.lzw.data_ended || im.block_length == 0) {
        p.lzw.data_ended = true;
        return false;
    }
    uint8_t length = 0;
    gif::read_record(p, &length, 1);
    im.block_length = static_cast<int>(gif::read_bytes(p, im.block_data.data(), length));
    if (im.block_length == 0) p.lzw.data_ended = true;
    return im.block_length != 0;
}

void prepare_first_image(Program& p) {
    platform::Machine& m = p.machine;
    video::vbe_get_mode_info(m, p.video.display_mode, p.video.mode_info);
    video::set_display_mode(m, p.video, true);
    p.palette.loaded_palette = gif::PaletteSource::None;
    m.wait_seconds(3);
    // Keys pressed while the monitor settles do not interrupt the decode.
    platform::Key key;
    while (m.poll_key(key)) {
    }
}

void palette_step(Program& p) {
    gif::PaletteState& pal = p.palette;
    if (!pal.force_palette_load && pal.loaded_palette == pal.wanted_palette) return;
    int entries = std::clamp(pal.palette_entries, 0, 256);
    if (entries > 0) video::load_palette(p.machine, 0, entries, pal.current_palette.data());
    pal.loaded_palette = pal.wanted_palette;
}

// The bits of the current sub-block not yet taken, least significant first. Filled from
// the current sub-block only; the next one is read when a bit of it is needed.
struct BitReader {
    uint64_t bits = 0;
    int count = 0;
    int pos = 0;  // next byte of block_data to take
};

BitReader load_reader(const gif::ImageState& im) {
    BitReader r;
    int byte_index = std::clamp(im.byte_index, 0, im.block_length);
    r.pos = byte_index;
    if (byte_index >= 1 && byte_index == im.byte_index && im.bit_index < 7) {
        r.bits = im.block_data[static_cast<size_t>(byte_index - 1)] >> (im.bit_index + 1);
        r.count = 7 - im.bit_index;
    }
    return r;
}

void store_reader(gif::ImageState& im, const BitReader& r) {
    int taken = r.pos * 8 - r.count;  // bits of the current sub-block already returned
    if (taken <= 0) {
        im.byte_index = 0;
        im.bit_index = 7;
    } else {
        im.byte_index = (taken + 7) / 8;
        im.bit_index = (taken - 1) % 8;
    }
}

// Makes at least n bits available (n <= 12); false at the terminator. Takes up to seven
// bytes of the current sub-block at once, never a byte of the next one.
inline bool need_bits(Program& p, BitReader& r, int n) {
    const gif::ImageState& im = p.image;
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
        if (!next_sub_block(p)) return false;
        r.pos = 0;
    }
    return true;
}

// Copies a string of n >= 1 bytes to where it does not overlap its source: a few
// overlapping loads and stores for the short strings of a busy picture, no loop.
inline void copy_string(uint8_t* to, const uint8_t* from, int n) {
    if (n <= 3) {
        const uint8_t a = from[0], b = from[n >> 1], c = from[n - 1];
        to[0] = a;
        to[n >> 1] = b;
        to[n - 1] = c;
    } else if (n <= 8) {
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n <= 16) {
        uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else {
        std::memcpy(to, from, static_cast<size_t>(n));
    }
}

// What a string placed on the cursor's row needs: the columns fast_lo..fast_hi where it
// goes straight into the window (visible, inside the image's row, covered by the window;
// transparent pixels are then left out by the copy), and the visible columns keep_lo..keep_hi (none on a row off the
// screen): a string wholly outside them is left out without further work.
struct RowCache {
    int32_t fast_lo = 1, fast_hi = 0;
    int32_t keep_lo = INT32_MAX, keep_hi = INT32_MIN;
    int64_t row_offset = 0;  // window offset of column 0 of the row
};

RowCache row_cache(const Program& p) {
    RowCache c;
    const gif::ImageState& im = p.image;
    const video::VideoState& v = p.video;
    if (im.cursor_y < 0 || im.cursor_y > v.max_y) return c;
    c.keep_lo = 0;
    c.keep_hi = v.max_x;
    if (v.window_base == nullptr) return c;
    int64_t lo = 0;
    int64_t hi = std::min<int64_t>(v.max_x, im.image_right);
    if (v.display_mode == 0x13) {
        c.row_offset = int64_t{v.max_x + 1} * im.cursor_y;
        hi = std::min<int64_t>(hi, 65535 - c.row_offset);
    } else {
        int64_t row = int64_t{v.bytes_per_line} * im.cursor_y;
        int64_t limit = v.window_start + std::min<int32_t>(v.window_end - v.window_start, 65536);
        c.row_offset = row - v.window_start;
        lo = std::max<int64_t>(lo, v.window_start - row);
        hi = std::min<int64_t>(hi, limit - 1 - row);
    }
    if (lo > hi) return c;
    c.fast_lo = static_cast<int32_t>(lo);
    c.fast_hi = static_cast<int32_t>(hi);
    return c;
}

// Copies a string of n >= 1 bytes into the history 8, 64 or 32 bytes at a time (a
// string of up to 64 bytes with one straight copy, no loop to mispredict): up to
// kHistorySlack bytes after it are written with whatever follows the source. The
// source ends before the destination starts, so no byte of the string is read after
// this copy wrote it.
inline void copy_to_history(uint8_t* to, const uint8_t* from, int n) {
    if (n <= 8) {
        uint64_t a;
        std::memcpy(&a, from, 8);
        std::memcpy(to, &a, 8);
        return;
    }
    if (n <= 64) {
        uint8_t chunk[64];
        std::memcpy(chunk, from, 64);
        std::memcpy(to, chunk, 64);
        return;
    }
    for (int i = 0; i < n; i += 32) {
        uint8_t chunk[32];
        std::memcpy(chunk, from + i, 32);
        std::memcpy(to + i, chunk, 32);
    }
}

// A string's position still holds it: written no more than a lap (less the slack) ago.
inline bool still_in_history(uint64_t stream, uint64_t from, int n) {
    return stream - from <= static_cast<uint64_t>(kHistory - kHistorySlack - n);
}

// The code loop. Every code's whole string is placed before the keyboard is polled; a
// clear code and the code after it count as one.
Ending code_loop(Program& p) {
    gif::ImageState& im = p.image;
    LzwState& z = p.lzw;
    platform::Machine& m = p.machine;
    z.data_ended = false;
    if (im.initial_code_size < 1 || im.initial_code_size > 12 || im.first_free_code > kFullTable ||
        im.code_size < im.initial_code_size || im.code_size > 12) {
        return Ending::EndCode;  // start values the code table cannot hold
    }

    const int clear_code = im.clear_code, end_code = im.end_code;
    const int first_free = im.first_free_code;
    const int max_root = std::min(im.max_root_code, clear_code - 1);
    // Roots that are colour indices: one pixel each, no table look-up.
    const int max_pixel_root = std::min(max_root, 255);
    int code_size = im.code_size, code_limit = im.code_limit, next_code = im.next_code;
    // The width grows when next_code reaches grow_at (never once codes are 12 bits).
    auto grow_limit = [&] { return code_size < 12 ? code_limit : INT32_MAX; };
    int grow_at = grow_limit();
    uint64_t code_mask = (uint64_t{1} << code_size) - 1;
    int old_code = z.old_code, first_pixel = z.first_pixel;
    // The length of an entry made from old_code (its string as known_length gives it,
    // and one pixel; 0 when not known), and where old_code's string sits in the history
    // right before the current code's string (kNoPosition: it does not).
    // Both packed as string_of keeps them: the entry made from old_code takes it as is.
    uint64_t grown = kNoPosition;
    // A first code that is not a clear code is taken as if a clear code came before it,
    // so nothing drawn depends on the previous image.
    bool after_clear = true;
    BitReader r = load_reader(im);
    RowCache row = row_cache(p);
    // Kept in locals: the compiler would reload them after every byte written.
    int32_t x = im.cursor_x;
    const int32_t image_right = im.image_right;
    uint8_t* window = p.video.window_base;
    Ending ending = Ending::EndCode;
    uint8_t* const history = z.history.data();
    uint64_t* const string_of = z.string_of.data();
    if (z.stream_position >= kStreamLimit) {
        // Never within one run in practice; every position kept so far is then too old.
        z.stream_position = 0;
        for (uint64_t& e : z.string_of) e = (e & ~kPositionMask) | kNoPosition;
    }
    uint64_t stream = z.stream_position;
    auto length_of = [&](int code) { return static_cast<int>(string_of[code] >> kLengthShift); };
    // A new table entry at next_code (none once the table is full), then the width grows
    // when next_code reaches its limit.
    auto add_table_entry = [&](int prefix, int suffix, uint64_t string) {
        if (next_code >= kFullTable) return;
        auto e = static_cast<size_t>(next_code);
        z.prefix_of[e] = static_cast<int16_t>(prefix);
        z.suffix_of[e] = static_cast<uint16_t>(suffix);
        string_of[e] = string;
        ++next_code;
        if (next_code >= grow_at) {
            ++code_size;
            code_limit <<= 1;
            grow_at = grow_limit();
            code_mask = (uint64_t{1} << code_size) - 1;
        }
    };
    auto position_of = [&](int code) { return string_of[code] & kPositionMask; };
    platform::Key key;
    // After the cursor moved through put_pixel or a new row: the row's direct range again.
    auto resync = [&]() {
        row = row_cache(p);
        x = im.cursor_x;
        window = p.video.window_base;
    };

    // Each colour-index root's pixel, in the history at the start of the loop and of every
    // lap of the ring, with string_of pointing at it: the short path copies a root as it
    // copies a table string.
    auto write_roots = [&] {
        if ((stream & kHistoryMask) + 256 + kMaxString > kHistory) stream = (stream | kHistoryMask) + 1;
        uint8_t* at = history + (stream & kHistoryMask);
        for (int c = 0; c <= max_pixel_root; ++c) {
            at[c] = static_cast<uint8_t>(c);
            string_of[c] = uint64_t{1} << kLengthShift | (stream + static_cast<uint64_t>(c));
        }
        stream += 256;
    };
    write_roots();

    // The short path leaves its strings in the history only: they stand there one after
    // the other as on the row, so the run since pending_x goes into the window with one
    // copy when the row ends, and before anything else is placed, the window moves, a key
    // poll asks the machine, or the loop ends.
    // The run's stream position is stream - (x - pending_x).
    int32_t pending_x = x;
    // A pending graphic control extension's transparent colour is left out of the run:
    // its bytes of the window keep what they hold.
    const bool skip_transparent = transparency_applies(p);
    const uint8_t transparent = p.gce.transparent_index;
    auto flush = [&] {
        if (x > pending_x) {
            uint8_t* to = window + (row.row_offset + pending_x);
            const uint8_t* from = history + ((stream - static_cast<uint64_t>(x - pending_x)) & kHistoryMask);
            const auto n = static_cast<size_t>(x - pending_x);
            if (!skip_transparent) {
                std::memcpy(to, from, n);
            } else {
                for (size_t i = 0; i < n; ++i) to[i] = from[i] == transparent ? to[i] : from[i];
            }
        }
        pending_x = x;
    };

    // The machine's quiet polls, counted down here; handed back around every call that may
    // reach the machine (a window move) and at the end.
    int64_t quiet = m.take_quiet_polls();
    auto lend = [&] { m.give_back_quiet_polls(quiet); };
    auto reclaim = [&] { quiet = m.take_quiet_polls(); };
    // The key poll after a code; true when a key interrupts the image.
    auto key_pressed = [&] {
        if (quiet > 0) {
            --quiet;
            return false;
        }
        flush();
        if (m.poll_key(key)) {
            p.view.interrupt_key = key;
            p.view.interrupted = true;
            return true;
        }
        reclaim();
        return false;
    };

    // Length of the string of `code` as the table chain gives it, 0 when not known.
    auto known_length = [&](int code) -> int {
        if (code <= max_root) return 1;
        if (code >= first_free && code < next_code) return length_of(code);
        return 0;
    };

    // Places the string of n pixels at `pixels` (0..255) on the row: straight into the
    // window when it fits the row's direct range, passed over when it is wholly off the
    // screen, else through the row writer.
    auto place = [&](const uint8_t* pixels, int n) {
        const int32_t last = x + (n - 1);
        if (!skip_transparent && x >= row.fast_lo && last <= row.fast_hi) {
            copy_string(window + (row.row_offset + x), pixels, n);
        } else if (!(last <= image_right && (x > row.keep_hi || last < row.keep_lo))) {
            im.cursor_x = x;
            lend();
            put_pixels(p, pixels, n);
            reclaim();
            resync();
            return;
        }
        x = last + 1;
        if (x > image_right) {
            im.cursor_x = x;
            advance_row(p);
            resync();
        }
    };

    for (;;) {
        if (r.count < code_size && !need_bits(p, r, code_size)) {
            ending = Ending::Terminator;
            break;
        }
        int code = static_cast<int>(r.bits & code_mask);
        r.bits >>= code_size;
        r.count -= code_size;

        // Where this code's string goes in the history; near the end of the ring it goes
        // to the start, and the previous string is no longer right before it.
        uint8_t* out = history + (stream & kHistoryMask);
        if (out > history + (kHistory - kMaxString)) {
            flush();
            stream = (stream | kHistoryMask) + 1;
            grown = (grown & ~kPositionMask) | kNoPosition;
            write_roots();
            out = history + (stream & kHistoryMask);
        }
        const uint64_t start = stream;

        if (!after_clear) {
            // The short path: a colour index, or a table code whose string is still in
            // the history where it was made.
            // Roots are copied from the root pixels like table strings, so that nothing
            // branches between the two.
            // The code about to be made (the previous string and its own first pixel)
            // is the previous string, right before this one, read on by one pixel.
            const bool root = code <= max_pixel_root;
            const bool in_table =
                static_cast<unsigned>(code - first_free) < static_cast<unsigned>(next_code - first_free);
            const bool repeat = code == next_code;
            const uint64_t string = repeat ? grown : string_of[code];
            const int n = static_cast<int>(string >> kLengthShift);
            if ((root | in_table | repeat) & still_in_history(stream, string & kPositionMask, n)) {
                const uint8_t* from = history + (string & kHistoryMask);
                // A repeat's last pixel is its first: the copy then leaves the string at
                // `from` too, n pixels long.
                if (repeat) {
                    copy_to_history(out, from, n - 1);
                    out[n - 1] = from[0];
                } else {
                    copy_to_history(out, from, n);
                }
                first_pixel = from[0];
                const int32_t last = x + (n - 1);
                if (x >= row.fast_lo && last <= row.fast_hi) {
                    // Joins the pending run.
                    x = last + 1;
                    stream += static_cast<uint64_t>(n);
                    if (x > image_right) {
                        flush();
                        im.cursor_x = x;
                        advance_row(p);
                        resync();
                        pending_x = x;
                    }
                } else {
                    flush();
                    place(from, n);
                    stream += static_cast<uint64_t>(n);
                    pending_x = x;
                }
                add_table_entry(old_code, first_pixel, grown);
                old_code = code;
                grown = uint64_t(n + 1) << kLengthShift | start;
                if (key_pressed()) {
                    ending = Ending::Key;
                    break;
                }
                continue;
            }
        }

        flush();
        if (code == end_code) break;
        if (code == clear_code) {
            code_size = im.initial_code_size;
            code_limit = 1 << code_size;
            grow_at = grow_limit();
            code_mask = (uint64_t{1} << code_size) - 1;
            next_code = first_free;
            after_clear = true;
            continue;
        }

        const int in_code = code;
        const bool add_entry = !after_clear;
        int kept = 0;  // the length of the string in the history (0: it is not kept there)
        if (after_clear || code <= max_root) {
            // One pixel; a corrupt code after a clear code stands for its own value.
            after_clear = false;
            if (!add_entry) old_code = code;
            first_pixel = code;
            if (code <= 255) {
                *out = static_cast<uint8_t>(code);
                kept = 1;
            } else {
                im.cursor_x = x;
                lend();
                put_pixel(p, code);
                reclaim();
                resync();
            }
        } else {
            int length = 0;
            bool substitute = false;
            if (code < next_code) {
                length = known_length(code);
            } else {
                substitute = true;
                int lo = known_length(old_code);
                length = (lo > 0 && first_pixel <= 255) ? lo + 1 : 0;
            }
            if (length > 0) {
                // The chain is known to reach a root in length - 1 steps. The string is
                // made in the history, copied from where it was made before when that is
                // still there, else from its end back along the chain.
                int c = code;
                int n = length;
                if (substitute) {
                    out[length - 1] = static_cast<uint8_t>(first_pixel);
                    c = old_code;
                    n = length - 1;
                }
                if (c <= max_root) {
                    out[0] = static_cast<uint8_t>(c);
                } else if (uint64_t from = position_of(c);
                           still_in_history(stream, from, n)) {
                    copy_string(out, history + (from & kHistoryMask), n);
                } else {
                    uint8_t* d = out + (n - 1);
                    while (c > max_root) {
                        *d-- = static_cast<uint8_t>(z.suffix_of[static_cast<size_t>(c)]);
                        c = z.prefix_of[static_cast<size_t>(c)];
                    }
                    *d = static_cast<uint8_t>(c);
                }
                first_pixel = out[0];
                kept = length;
            } else {
                // The table chain as it stands, through the pixel stack. A chain that does
                // not reach a root within the longest possible string is corrupt data: the
                // image ends there as if its end code had come.
                int top = 0;
                if (substitute) {
                    code = old_code;
                    z.pixel_stack[0] = static_cast<uint16_t>(first_pixel);
                    top = 1;
                }
                while (code > max_root && top < kMaxString - 1) {
                    z.pixel_stack[static_cast<size_t>(top++)] = z.suffix_of[static_cast<size_t>(code)];
                    code = z.prefix_of[static_cast<size_t>(code)];
                }
                if (code > max_root) break;
                first_pixel = code;
                z.pixel_stack[static_cast<size_t>(top)] = static_cast<uint16_t>(code);
                im.cursor_x = x;
                lend();
                for (int i = top; i >= 0; --i) put_pixel(p, z.pixel_stack[static_cast<size_t>(i)]);
                reclaim();
                resync();
            }
        }
        if (kept > 0) place(out, kept);
        stream += static_cast<uint64_t>(kept);

        if (add_entry) {
            // A full table takes no more entries; 12-bit codes go on until a clear code.
            if (next_code < kFullTable) {
                int lo = known_length(old_code);
                bool known = lo > 0 && first_pixel <= 255;
                // The new string is the previous code's string and this one's first pixel:
                // in the history when both were kept there one after the other.
                const uint64_t length = known ? static_cast<uint64_t>(lo + 1) : 0;
                const uint64_t position = known && kept > 0 ? (grown & kPositionMask) : kNoPosition;
                add_table_entry(old_code, first_pixel, length << kLengthShift | position);
            }
            old_code = in_code;
        }
        const int old_length = known_length(old_code);
        grown = static_cast<uint64_t>(old_length > 0 ? old_length + 1 : 0) << kLengthShift |
                (kept > 0 && kept == old_length ? start : kNoPosition);
        pending_x = x;

        if (key_pressed()) {
            ending = Ending::Key;
            break;
        }
    }

    flush();
    lend();
    im.cursor_x = x;
    z.stream_position = stream;
    im.code_size = code_size;
    im.code_limit = code_limit;
    im.next_code = next_code;
    z.old_code = old_code;
    z.first_pixel = first_pixel;
    store_reader(im, r);
    if (ending == Ending::Terminator) z.data_ended = true;
    return ending;
}

}  // namespace

int read_bit(Program& p) {
    gif::ImageState& im = p.image;
    if (p.lzw.data_ended) return 0;
    int bit_index = im.bit_index + 1;
    if (bit_index > 7) {
        if (im.byte_index + 1 > im.block_length) {
            if (!next_sub_block(p)) return 0;
            im.byte_index = 0;
        }
        im.byte_index += 1;
        bit_index = 0;
    }
    im.bit_index = bit_index;
    return (im.block_data[static_cast<size_t>(im.byte_index - 1)] >> bit_index) & 1;
}

int read_code(Program& p, int code_size) {
    int code = 0;
    for (int i = 0; i < code_size; ++i) {
        if (read_bit(p) != 0) code |= 1 << i;
    }
    return code;
}

DecodeOutcome decode_image(Program& p) {
    // A machine that is winding down starts no new image.
    if (p.machine.stopping()) {
        p.view.interrupted = false;
        return DecodeOutcome::Interrupted;
    }
    if (p.log.images_shown == 0) prepare_first_image(p);
    palette_step(p);
    p.log.images_shown += 1;
    p.walk.image_since_restart = true;

    Ending ending = code_loop(p);
    if (ending == Ending::Key) return DecodeOutcome::Interrupted;
    if (ending == Ending::Terminator) return DecodeOutcome::Completed;
    uint8_t zero = 0;
    gif::read_record(p, &zero, 1);
    if (zero != 0) {
        p.log.deferred_message = kMissingZeroByte;
        return DecodeOutcome::MissingZeroByte;
    }
    return DecodeOutcome::Completed;
}

Step decode_image_step(Program& p) {
    DecodeOutcome outcome = decode_image(p);
    switch (outcome) {
        case DecodeOutcome::Completed:
            return Step::AfterImage;
        case DecodeOutcome::Interrupted:
            // Stopped before the first image of the file: the screen is still in text mode.
            if (!p.view.interrupted && p.log.images_shown == 0) return Step::CloseFile;
            return Step::AwaitCommand;
        case DecodeOutcome::MissingZeroByte:
            return Step::AwaitCommand;
    }
    return Step::AwaitCommand;
}

}  // namespace decode
