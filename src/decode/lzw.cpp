// The LZW decoder: the code table, the code loop with its key poll, its fast loop and its
// long path, and the decode step around it (the first image's mode set, the palette, the
// zero-byte check). The bit reader is in decode/bits.h, the history in decode/history.h,
// the row writer in decode/row_writer.h.
//
// The rules the code loop rests on:
// - A table code's string is copied from where it was made in the history (a ring of
//   kHistory bytes indexed by the stream position, the count of pixels kept so far), not
//   followed along its chain. string_of[code] packs the string's length (low 16 bits; 0: not
//   known, follow the chain) and the stream position where it starts. A string of known
//   length that the history no longer holds is made along its chain once, and the codes of
//   the chain then point at what was made.
// - A string never crosses the end of a lap of the ring: near it the next string starts the
//   next lap, with the roots written again. Copies write up to kHistorySlack bytes past a
//   string; a position more than a lap less the slack behind the stream is too old.
// - In the fast loop only the stream position moves with each string: the cursor's column is
//   worked out from it (column_at) at a row's end and when the loop ends. Over the rows ahead
//   that go straight into the window whole its strings go on past each row's end, and the
//   rows they finished are written from the history (catch_up_rows) when the loop pauses:
//   the history holds them until the next lap, which the loop never reaches.
// - The machine's quiet polls are counted down in a register (KeyPoll): they are handed back
//   (lend) before every call that may reach the machine (a window move, a key poll) and taken
//   again (reclaim) after it. A call that misses either makes the poll count drift.
// - The fast loop makes its entries as it takes its codes: the string reference of entry
//   next_code one code ahead (outside the fast loop nothing reads string_of from next_code
//   on), the prefixes into prefix_taken, copied to prefix_of when it ends. Until a code
//   completes entry next_code its prefix and suffix keep what they held: a code beyond the
//   table follows the chain as it stands, through that entry too.
// - An image and every clear code start the history two laps on (restart_history), so that
//   the strings of the table codes from next_code on, made before, are too old: the fast
//   loop leaves a code beyond the table to the code loop as it leaves one whose string the
//   history no longer holds.
#include <algorithm>
#include <cstring>

#include "decode/bits.h"
#include "decode/decode.h"
#include "decode/history.h"
#include "decode/row_writer.h"

namespace decode {

namespace {

enum class Ending {
    EndCode,     // the end code came: the zero byte must follow
    Terminator,  // the data ran out at a zero-length sub-block or the end of the file
    Key,         // a key was pressed
};

// What one image's code loop reads and writes besides its own values: where its pixels
// go, the file and the current sub-block its codes come from, the code table and history,
// and the key that interrupted it.
struct Decoding {
    platform::Machine& machine;
    video::VideoState& video;
    Cursor& cursor;
    const Placement& place;
    gif::GifFile& file;
    SubBlock& block;
    LzwState& lzw;
    platform::Key key;
};

// ---- the code table ------------------------------------------------------------------

// What the image's codes mean: fixed for the image.
struct CodeSpace {
    int clear_code = 0, end_code = 0;
    int first_free = 0;      // the first table code after a clear code
    int max_root = 0;        // the highest code that stands for one pixel
    int max_pixel_root = 0;  // the highest root that is a colour index (0..255)
};

// The code width and the table's next entry. The width grows when next_code reaches
// grow_at (never once codes are 12 bits).
struct Codes {
    int code_size = 0;
    int next_code = 0;
    int grow_at = 0;
    uint64_t mask = 0;  // the low code_size bits
};

// Start values the code table can hold.
bool start_values_fit(const gif::ImageState& im) {
    return im.initial_code_size >= 1 && im.initial_code_size <= 12 && im.first_free_code <= kFullTable &&
           im.code_size >= im.initial_code_size && im.code_size <= 12;
}

CodeSpace code_space(const gif::ImageState& im) {
    CodeSpace s;
    s.clear_code = im.clear_code;
    s.end_code = im.end_code;
    s.first_free = im.first_free_code;
    s.max_root = std::min(im.max_root_code, im.clear_code - 1);
    s.max_pixel_root = std::min(s.max_root, 255);
    return s;
}

// code_limit: the next_code at which the width grows, 2 to the power code_size.
inline void set_width(Codes& c, int code_size, int code_limit) {
    c.code_size = code_size;
    c.grow_at = code_size < 12 ? code_limit : INT32_MAX;
    c.mask = (uint64_t{1} << code_size) - 1;
}

Codes start_codes(const gif::ImageState& im) {
    Codes c;
    set_width(c, im.code_size, im.code_limit);
    c.next_code = im.next_code;
    return c;
}

// A clear code: the start width, and the table from first_free on again (its entries stay).
inline void clear_table(Codes& c, const gif::ImageState& im) {
    set_width(c, im.initial_code_size, 1 << im.initial_code_size);
    c.next_code = im.first_free_code;
}

// Takes the next code; -1 at the terminator.
inline int take_code(Decoding& p, BitReader& r, const Codes& c) {
    if (r.count < c.code_size && !refill(p.file, p.block, p.lzw, r, c.code_size)) return -1;
    const int code = static_cast<int>(r.bits & c.mask);
    r.bits >>= c.code_size;
    r.count -= c.code_size;
    return code;
}

// ---- the history ---------------------------------------------------------------------

// Starts the history anew for a table of nothing but roots (at the start of an image and
// at every clear code): two laps on from the stream, so that every string made before is
// too old, at the start of a lap, where the colour-index roots are written again. Table
// codes from next_code on are then never found in the history (the fast loop takes a code
// beyond the table for one whose string is too old), and nothing an earlier image or table
// left in the history is read: each image and each table writes the ring from its start,
// so that a small one writes the same pages of it as the one before did, not the next ones
// (a first touch of a page is a page fault). Nothing to do when no string was written since
// it last started anew (a clear code first in the data).
void restart_history(LzwState& z, History& h, const CodeSpace& space) {
    if (h.stream == h.restarted_at) return;
    if (h.stream >= kStreamLimit) {
        // Never within one run in practice; every position kept so far is then too old.
        h.stream = 0;
        forget_positions(z, 0, kTableSize);
    }
    h.stream = (h.stream | kHistoryMask) + 1 + kHistory;
    write_roots(z, h, space.max_pixel_root);
    h.restarted_at = h.stream;
}

// The history at the start of an image. Below the first table code only the image's
// colour-index roots have a position: the codes between them and the first table code
// (roots above 255, the clear and end codes) are forgotten, whatever an earlier image
// made of them.
History open_history(LzwState& z, const CodeSpace& space) {
    History h{z.stream_position};
    restart_history(z, h, space);
    forget_positions(z, space.max_pixel_root + 1, space.first_free);
    return h;
}

// ---- the code loop -------------------------------------------------------------------

// What the next table entry is made from: the previous code as it was read, the first
// pixel of the string placed last, and the entry that code's string and the next string's
// first pixel make (its length when known; its position when the previous string lies
// right before the next one in the history). old_code is kNoCode after a clear code: a
// first code that is not a clear code is taken as if one came before it, so nothing
// drawn depends on the previous image.
constexpr int kNoCode = -1;
struct Previous {
    int old_code = kNoCode;
    int first_pixel = 0;
    StringRef grown = kNoString;
};

// The key poll after every code. The machine's quiet polls are counted down here, in a
// register; they are handed back around every call that may reach the machine (a window
// move) and at the end.
struct KeyPoll {
    platform::Machine& m;
    int64_t quiet;
};

inline void lend(KeyPoll& k) { k.m.give_back_quiet_polls(k.quiet); }
inline void reclaim(KeyPoll& k) { k.quiet = k.m.take_quiet_polls(); }

// The values of one image's code loop, kept together so that each part takes the ones it
// works on; one local of the loop, which the compiler splits into registers.
struct Loop {
    // Made member by member: braces (an aggregate) had GCC clear the whole of it first, with
    // a rep stos that is slow to start, once each image.
    Loop(LzwState& table, const CodeSpace& s, const Codes& c, const History& h, const RowWriter& w)
        : z(table), space(s), codes(c), history(h), row(w) {}
    LzwState& z;  // the table, the history and the string references
    CodeSpace space;
    Codes codes;
    BitReader reader;
    History history;
    RowWriter row;
    Previous prev;
    // For the image's record: the codes taken (clear and end codes included) and the
    // pixels their strings gave.
    uint64_t codes_taken = 0;
    uint64_t pixels_given = 0;
    // The figures to gather (null: none wanted, as on the viewer's road).
    LzwFigures* figures = nullptr;
    // The entries the fast loop's codes made in the table, for the figures (none while
    // fast_last < fast_first).
    int fast_first = 0, fast_last = -1;
};

// ---- the figures ---------------------------------------------------------------------

// The file offset of the byte that holds the reader's next bit: the bits it holds are the
// last ones of the bytes it has taken from the current sub-block.
uint64_t next_bit_at(const SubBlock& b, const BitReader& r) {
    const int64_t bit = int64_t{r.pos} * 8 - r.count;
    if (bit < int64_t{b.block_length} * 8) return b.data_offset + static_cast<uint64_t>(bit / 8);
    return b.data_offset + static_cast<uint64_t>(b.block_length) + 1;  // the next sub-block's first byte
}

// What the code loop stood at before a code of the slow path: its figures follow from it.
struct CodeMark {
    uint64_t pixels;
    int code_size;
    int next_code;
};

// A code taken by the slow path, at offset `at`, before it is decoded.
void note_code(LzwFigures& f, const Loop& l, const SubBlock& b, int code, uint64_t at) {
    if (l.codes_taken == 1) {
        f.first_code_clear = code == l.space.clear_code;
        f.width_reached_at[static_cast<size_t>(l.codes.code_size)] = at;
    }
    if (code == l.space.clear_code) {
        ++f.clear_codes;
        return;
    }
    if (code == l.space.end_code) {
        f.end_code = true;
        f.end_code_at = at;
        f.bytes_after_end_code = static_cast<uint32_t>(b.block_length - l.reader.pos + l.reader.count / 8);
        return;
    }
    if (l.codes.next_code >= kFullTable && f.codes_after_full_table++ == 0) f.first_code_after_full_table_at = at;
    if (l.prev.old_code != kNoCode && code > l.codes.next_code && f.codes_beyond_table++ == 0)
        f.first_code_beyond_table_at = at;
    // Such codes have no string of the table: the fast loop leaves them to this path.
    if (code > l.space.max_root && code < l.space.clear_code && f.codes_past_colors++ == 0) {
        f.first_code_past_colors_at = at;
        f.first_code_past_colors = code;
    }
}

inline void note_first_pixel(LzwFigures& f, int pixel) {
    if (pixel >= 0 && pixel <= 255) f.first_pixels[static_cast<size_t>(pixel)] = 1;
}

// A code of the slow path decoded: its string's length, the width's growth, a full table.
void note_decoded(LzwFigures& f, const Loop& l, const SubBlock& b, const CodeMark& before) {
    f.longest_string = std::max(f.longest_string, l.pixels_given - before.pixels);
    note_first_pixel(f, l.prev.first_pixel);
    if (l.codes.code_size > before.code_size) {
        ++f.width_growths;
        f.widest_code_size = std::max(f.widest_code_size, l.codes.code_size);
        uint64_t& at = f.width_reached_at[static_cast<size_t>(l.codes.code_size)];
        if (at == 0) at = next_bit_at(b, l.reader);
    }
    if (l.codes.next_code >= kFullTable && before.next_code < kFullTable) ++f.full_table_events;
}

// The longest string of the references refs[0..count). A reference's low 16 bits are its
// length: the greatest 16-bit lane in each reference's low place is the longest (lengths
// stay far below 2 to the power 15, so a signed maximum takes them).
int longest_of(const StringRef* refs, size_t count) {
    int longest = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const auto pair = [refs](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(refs + at)); };
    __m128i most = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        const __m128i low = _mm_max_epi16(pair(i), pair(i + 2)), high = _mm_max_epi16(pair(i + 4), pair(i + 6));
        most = _mm_max_epi16(most, _mm_max_epi16(low, high));
    }
    for (; i + 2 <= count; i += 2) most = _mm_max_epi16(most, pair(i));
    longest = std::max(_mm_extract_epi16(most, 0), _mm_extract_epi16(most, 4));
#endif
    for (; i < count; ++i) longest = std::max(longest, length_of(refs[i]));
    return longest;
}

// The fast loop took the codes that completed entries first..last - 1, the last one
// `last`, with the table not full (the loop made for the figures marks the colour index each
// string begins with as it goes; the viewer's loop does not). The entries it made since
// the table last started, fast_first..fast_last, are kept for longest_fast_string.
void note_fast_codes(LzwFigures& f, Loop& l, int first, int last) {
    if (l.fast_last < l.fast_first) l.fast_first = first;
    l.fast_last = last;
    if (last >= kFullTable && first < kFullTable) ++f.full_table_events;
}

// The longest string of the fast loop's codes in the table, at its end (a clear code, the
// image's end), read from the table off the loop's own path. Every entry from fast_first
// on was made in this table, from a code taken in it: its length is that code's string's
// and one (0 where not known). The fast loop's codes made the entries after fast_first up
// to fast_last; the codes of the code loop between them made the others, and their lengths
// are noted as they come, so the greatest entry of the range has the longest string and one.
void longest_fast_string(LzwFigures& f, Loop& l) {
    if (l.fast_last < l.fast_first) return;
    const auto from = static_cast<size_t>(l.fast_first);
    const int longest = longest_of(l.z.string_of.data() + from, static_cast<size_t>(l.fast_last) - from + 1);
    f.longest_string = std::max(f.longest_string, static_cast<uint64_t>(longest - 1));
    l.fast_last = -1;
}

// True when a key interrupts the image; the pending run is written before the machine is
// asked.
inline bool key_pressed(Decoding& p, KeyPoll& k, Loop& l) {
    if (k.quiet > 0) {
        --k.quiet;
        return false;
    }
    flush_run(l.row, slot(l.z, l.history));
    platform::Key key;
    if (k.m.poll_key(key)) {
        p.key = key;
        return true;
    }
    reclaim(k);
    return false;
}

// Where the next string goes in the history. Near the end of the ring it goes to the next
// lap, and the previous string is no longer right before it.
inline uint8_t* string_slot(Loop& l) {
    History& h = l.history;
    if ((h.stream & kHistoryMask) > static_cast<uint64_t>(kHistory - kMaxString)) {
        flush_run(l.row, slot(l.z, h));
        h.stream = (h.stream | kHistoryMask) + 1;
        l.prev.grown = without_position(l.prev.grown);
        write_roots(l.z, h, l.space.max_pixel_root);
    }
    return slot(l.z, h);
}

// A new table entry at next_code (none once the table is full), then the width grows
// when next_code reaches its limit.
inline void add_entry(Loop& l, int prefix, int suffix, StringRef string) {
    Codes& c = l.codes;
    LzwState& z = l.z;
    if (c.next_code >= kFullTable) return;
    const auto e = static_cast<size_t>(c.next_code);
    z.prefix_of[e] = static_cast<int16_t>(prefix);
    z.suffix_of[e] = static_cast<uint16_t>(suffix);
    z.string_of[e] = string;
    ++c.next_code;
    if (c.next_code >= c.grow_at) set_width(c, c.code_size + 1, c.grow_at << 1);
}

// Length of the string of `code` as the table gives it, 0 when not known.
inline int known_length(const Loop& l, int code) {
    if (code <= l.space.max_root) return 1;
    if (code < l.space.first_free || code >= l.codes.next_code) return 0;
    return length_of(l.z.string_of[static_cast<size_t>(code)]);
}

// The short path's string: a colour-index root, a table code, or the code about to be
// made (the previous string and its own first pixel, right before this one), when the
// history still holds it where it was made (s: its reference). The codes between the
// roots and the first table code have no position (see open_history); codes beyond
// next_code are not in the table.
inline bool string_in_history(const Loop& l, int code, StringRef& s) {
    s = code == l.codes.next_code ? l.prev.grown : l.z.string_of[static_cast<size_t>(code)];
    return code <= l.codes.next_code && holds(l.history, position_of(s), length_of(s));
}

// A string of n pixels at the cursor that ends on this row and is all the transparent
// colour: nothing of it is written, and it moves no window.
inline bool left_out_whole(const RowWriter& w, const uint8_t* pixels, int n) {
    return w.skip_transparent && w.x + (n - 1) <= w.image_right && first_opaque(pixels, 0, n, w.transparent) == n;
}

// Places a string of n pixels (0..255) at the cursor: straight into the window, passed
// over when it is wholly off the screen or wholly transparent, else through put_pixels
// (which may move the window). The pending run has been written.
inline void place(Decoding& p, KeyPoll& k, RowWriter& row, const uint8_t* pixels, int n) {
    if (goes_straight(row, n)) {
        uint8_t* to = row.window + (row.row_offset + row.x);
        if (!row.skip_transparent) copy_string(to, pixels, n);
        else copy_opaque(to, pixels, static_cast<size_t>(n), row.transparent);
    } else if (!passes_over(row, n) && !left_out_whole(row, pixels, n)) {
        lend(k);
        row = put_string(p.machine, p.video, p.cursor, p.place, row.x, pixels, n);
        reclaim(k);
        return;
    }
    row.x += n;
    if (row.x > row.image_right) row = next_row(p.video, p.cursor, p.place, row.x);
}

// Ends the cursor's row for a string at column x that runs past the row's last column
// `row_end` (the string just copied to the history's slot at `stream`): the string's part up
// to it joins the pending run, which is written. Moves `stream` past the part and returns the
// part's length.
inline int finish_row(RowWriter& row, int32_t x, int32_t row_end, const uint8_t* history, uint64_t& stream) {
    const int part = row_end - x + 1;
    stream += static_cast<uint64_t>(part);
    row.x = x + part;
    flush_run(row, history + (stream & kHistoryMask));
    return part;
}

// Places the string the history holds at `from`, just copied to the slot: it joins the
// pending run when it goes straight into the window, else the run is written first.
inline void place_from_history(Decoding& p, KeyPoll& k, Loop& l, const uint8_t* from, int n) {
    RowWriter& row = l.row;
    if (!goes_straight(row, n)) {
        if (passes_over(row, n)) {
            // Off the screen (most of an image larger than the mode): the pending run is
            // written and only the cursor moves, without the general placement.
            if (row.x > row.pending_x) flush_run(row, slot(l.z, l.history));
            row.x += n;
            l.history.stream += static_cast<uint64_t>(n);
            if (row.x > row.image_right) row = next_row(p.video, p.cursor, p.place, row.x);
            row.pending_x = row.x;
            return;
        }
        // A string that runs past the end of a row whose rest goes straight into the
        // window: that part joins the pending run, which is written, and the string goes
        // on at the next row (of the pass), as often as it crosses a row's end. A row with
        // no column left (an image of width 0) has no such part: put_pixels takes it.
        while (row.x >= row.fast_lo && row.x <= row.image_right && row.image_right <= row.fast_hi &&
               row.x + (n - 1) > row.image_right) {
            const int part = finish_row(row, row.x, row.image_right, l.z.history.data(), l.history.stream);
            from += part;
            n -= part;
            row = next_row(p.video, p.cursor, p.place, row.x);
        }
        if (!goes_straight(row, n)) {
            flush_run(row, slot(l.z, l.history));
            place(p, k, row, from, n);
            l.history.stream += static_cast<uint64_t>(n);
            row.pending_x = row.x;
            return;
        }
    }
    row.x += n;
    l.history.stream += static_cast<uint64_t>(n);
    // The row's end lies at or beyond the end of the straight columns.
    if (row.x > row.fast_hi && row.x > row.image_right) {
        flush_run(row, slot(l.z, l.history));
        row = next_row(p.video, p.cursor, p.place, row.x);
    }
}

// Copies the string of a code (n pixels at `from`) to the slot. A repeat (the code about to
// be made: the string right before the slot and its own first pixel) has its first pixel
// last, which the copy read from the slot itself.
inline void copy_code_string(uint8_t* out, const uint8_t* from, int n, bool repeat) {
    copy_to_history(out, from, n);
    if (repeat) out[n - 1] = from[0];
}

// The short path of a code whose string the history holds (s): copied to the slot,
// placed, and the entry made from the previous code added.
inline void short_path(Decoding& p, KeyPoll& k, Loop& l, int code, StringRef s, uint8_t* out) {
    const uint64_t start = l.history.stream;
    const uint8_t* from = at(l.z, position_of(s));
    const int n = length_of(s);
    copy_code_string(out, from, n, code == l.codes.next_code);
    const int first_pixel = from[0];
    place_from_history(p, k, l, from, n);
    l.pixels_given += static_cast<uint64_t>(n);
    add_entry(l, l.prev.old_code, first_pixel, l.prev.grown);
    l.prev.old_code = code;
    l.prev.first_pixel = first_pixel;
    l.prev.grown = string_ref(n + 1, start);
}

// ---- the fast loop -------------------------------------------------------------------

// A string the fast loop has taken but not placed: the n pixels at `from` in the history,
// copied to the slot (n = 0: none).
struct Unplaced {
    const uint8_t* from = nullptr;
    int n = 0;
};

// The rows after the cursor's that go straight into the window whole, as its row does (or,
// for a row off the screen, that are passed over as it is): down to last_row, step apart.
struct RowsAhead {
    int32_t y;  // the cursor's row
    int32_t last_row;
    int32_t step;
    int32_t row_start;        // the image's first column
    int64_t next_row_offset;  // from one row's window offset to the next's
};

// Where a string split at row ends leaves off: the rest of `left` pixels at column x, the
// history's slot at `stream`; `fits` when the rest fits in the row at x.
struct Split {
    uint64_t stream;
    int32_t x;
    int left;
    bool fits;
};

// A string of `left` pixels at column x, just copied to the history's slot at `stream`,
// crosses the end of its row (`row`, whose run is pending from row.pending_x): each row's
// part joins the run, which is written, and the rest goes on at the next row while that is
// one of the rows ahead. When the rest does not fit, it is at the slot for the code loop to
// place. Off the fast loop's own path, whose values it takes and gives back by value, so
// that they stay in registers there.
[[gnu::noinline]] Split split_at_row_ends(RowsAhead& rows, RowWriter& row, const uint8_t* history,
                                          uint64_t stream, int32_t x, int left) {
    // A row with no straight columns is off the screen, passed over up to the image's right
    // edge: a string that crosses that is the code loop's, whatever its columns.
    const int32_t row_end = row.fast_lo <= row.fast_hi ? row.fast_hi : row.image_right;
    while (x + left > row_end && rows.y + rows.step <= rows.last_row) {
        left -= finish_row(row, x, row_end, history, stream);
        rows.y += rows.step;
        row.row_offset += rows.next_row_offset;
        x = row.pending_x = rows.row_start;
    }
    return {stream, x, left, x + left <= row_end};
}

// The same for a string passing over rows off the screen (from `stream`, not yet moved
// past, at column x): nothing is written; the rest goes on at the next row while that is
// one of the rows ahead, which are off the screen too. The figures' loop only (the check
// and the stats decode into no raster, every row off the screen); the viewer's loop leaves
// a row's end off the screen to the code loop.
[[gnu::noinline]] Split pass_row_ends(RowsAhead& rows, RowWriter& row, uint64_t stream, int32_t x, int left) {
    const int32_t row_end = row.image_right;
    while (x + left > row_end && rows.y + rows.step <= rows.last_row) {
        const int part = row_end - x + 1;
        stream += static_cast<uint64_t>(part);
        left -= part;
        rows.y += rows.step;
        x = row.pending_x = rows.row_start;
    }
    return {stream, x, left, x + left <= row_end};
}

// The last row of the cursor's interlace pass (or of the image), rows step apart, that is
// off the screen as the cursor's row is: every row below the screen's last, or above its
// first. The cursor's own row when its row is on the screen.
int32_t last_passing_row(const video::VideoState& v, const Cursor& c, const gif::ImageState& im) {
    if (c.row_step <= 0) return c.cursor_y;
    if (c.cursor_y > v.max_y) return std::max(im.image_bottom, c.cursor_y);
    if (c.cursor_y < 0) return std::max(std::min(im.image_bottom, -1), c.cursor_y);
    return c.cursor_y;
}

// The fast loop's refill: eight bytes at once while the sub-block holds that many (its
// position at most refill_end), in the loop's own registers.
[[gnu::always_inline]] inline void refill_eight(const SubBlock& block, BitReader& r, uint64_t& bits, int& count) {
    uint64_t word;
    std::memcpy(&word, block.block_data.data() + r.pos, 8);
    bits |= word << count;
    r.pos += (63 - count) >> 3;
    count |= 56;
}

// The cursor went on to the row `rows` stands on: its writer, the run pending as it was.
void go_on_to_row(Decoding& p, const RowsAhead& rows, RowWriter& row) {
    p.cursor.cursor_x = rows.row_start;
    p.cursor.cursor_y = rows.y;
    const int32_t pending_x = row.pending_x;
    row = row_writer(p.video, p.cursor, p.place);
    row.pending_x = pending_x;
}

// Where the fast loop's strings may go without a look at the row or the history's lap: a
// string that ends at stream position `limit` or before needs neither. That is the nearer
// of row_stream_end, where the row's last column row_end stands (a string that reaches it
// goes to the row's end), and new_lap_after, the last position a string may start at
// before the next lap. The cursor's column follows the stream.
struct FastBounds {
    int32_t row_end;
    uint64_t row_stream_end;
    uint64_t new_lap_after;
    uint64_t limit;
    // Where the last of the rows ahead that go straight into the window ends (0: none
    // counted, nothing for catch_up_rows to write): the strings go on over the ends of the
    // rows before it, which catch_up_rows writes afterwards.
    uint64_t rows_stream_end = 0;
};

constexpr int32_t kRowsAheadWidth = 1024;

inline void set_row_bounds(FastBounds& b, uint64_t stream, int32_t x) {
    b.row_stream_end = stream + static_cast<uint64_t>(static_cast<int64_t>(b.row_end) - x);
    b.limit = std::min(std::max(b.row_stream_end, b.rows_stream_end), b.new_lap_after);
}

// The rows ahead whose ends the strings have passed, up to the slot at `stream`: each row's
// run (from row.pending_x on the first, whole on the others) written from the history into
// the window, and the cursor's row (rows.y, its window offset, b.row_stream_end) the one the
// slot is on, its run pending from its first column.
[[gnu::noinline]] void catch_up_rows(RowsAhead& rows, RowWriter& row, FastBounds& b, const uint8_t* history,
                                     uint64_t stream) {
    const int32_t row_end = b.row_end;
    const auto width = static_cast<uint64_t>(row_end - rows.row_start + 1);
    do {
        const int n = row_end + 1 - row.pending_x;
        const uint8_t* run_end = history + ((b.row_stream_end + 1) & kHistoryMask);
        copy_run(row.window + (row.row_offset + row.pending_x), run_end - n, n, row.skip_transparent,
                 row.transparent);
        rows.y += rows.step;
        row.row_offset += rows.next_row_offset;
        row.pending_x = rows.row_start;
        b.row_stream_end += width;
    } while (stream > b.row_stream_end);
}

inline int32_t column_at(const FastBounds& b, uint64_t stream) {
    return static_cast<int32_t>(b.row_end - static_cast<int64_t>(b.row_stream_end - stream));
}

// The entry the previous code and the next string make, as the fast loop keeps it: its
// string reference in string_of one entry ahead (the codes from next_code on are never taken
// from string_of outside the fast loop, see string_in_history), so that a code equal to
// next_code is looked up like any other. Its prefix is written only when the next code
// completes the entry: until then a table chain followed through entry next_code finds
// what that entry held.
[[gnu::noinline]] void take_previous_back(LzwState& z, Previous& prev, int start_code, int next_code) {
    const auto start = static_cast<size_t>(start_code);
    z.prefix_of[start] = static_cast<int16_t>(prev.old_code);
    std::copy(z.prefix_taken.begin() + static_cast<ptrdiff_t>(start + 1),
              z.prefix_taken.begin() + next_code, z.prefix_of.begin() + static_cast<ptrdiff_t>(start + 1));
    prev.old_code = z.prefix_taken[static_cast<size_t>(next_code)];
    prev.grown = z.string_of[static_cast<size_t>(next_code)];
    prev.first_pixel = z.history[position_of(prev.grown) & kHistoryMask];
}

// The same with a full table: the last code taken and its string, from entry kFullTable.
void take_previous_back_full(LzwState& z, Previous& prev) {
    prev.old_code = z.prefix_taken[kFullTable];
    prev.grown = z.string_of[kFullTable];
    prev.first_pixel = z.history[position_of(prev.grown) & kHistoryMask];
}

// The codes the short path takes in the common case, in a loop of its own whose values
// stay in registers: codes whose strings the history holds (the bits taken eight bytes at a
// time while the sub-block holds that many, else as take_code takes them), while the
// history needs no new lap, the keyboard's quiet polls last and the next entry neither
// widens the codes nor fills the table (one bound on next_code), or with the table full
// while the quiet polls last. A string that goes
// straight into the row joins the pending run (past the row's visible columns, with
// nothing pending, one that ends before the row's end only moves the cursor). Strings go on
// over the ends of the rows ahead that go straight into the window whole, as the row does
// (the rows they finish are written when the loop pauses); past the last of them, or past
// a row's end with no such rows (off the screen), a string is split there: each row's part
// ends the row's run, which is written, and the rest goes on at the next row. The first
// one that does not (at the row's end) ends the loop
// with all but its placement done, which the code loop then does as the short path does.
// The loop stops before the first code that needs anything else, which the code loop takes
// as it takes every code. Each code ends exactly as short_path and a quiet key poll would
// leave it. Only the history's stream position moves with each string: the cursor's
// column is worked out from it at a row's end and when the loop ends.
// With a full table (kFull) the loop makes no entries: what the next entry would be made
// from goes to entry kFullTable, one past the table, which nothing else reads, and next_code
// only counts the codes taken.
template <bool kFigures, bool kFull>
[[gnu::noinline]] Unplaced fast_codes(Decoding& p, KeyPoll& k, Loop& l) {
    Previous& prev = l.prev;
    RowWriter& row = l.row;
    Unplaced unplaced;
    if (prev.old_code == kNoCode) return unplaced;
    // Past the row's visible columns (a row off the screen has none) with nothing pending,
    // the strings up to the row's end pass over the screen; else they must go straight.
    const bool straight = row.x >= row.fast_lo && row.x <= row.fast_hi;
    const bool passing = !straight && row.x > row.keep_hi && row.x <= row.image_right && row.pending_x == row.x;
    if (!straight && !passing) return unplaced;
    Codes& c = l.codes;
    const int start_code = c.next_code;
    const int last_entry = kFull ? kFullTable + (1 << 30) : std::min(c.grow_at - 1, kFullTable);
    const int stop_code = start_code + static_cast<int>(std::min<int64_t>(k.quiet, last_entry - start_code));
    uint64_t stream = l.history.stream;
    FastBounds b{passing ? row.image_right : row.fast_hi, 0,
                 (stream & ~kHistoryMask) + (kHistory - kMaxString), 0};
    if (stop_code <= start_code || stream > b.new_lap_after) return unplaced;
    set_row_bounds(b, stream, row.x);

    LzwState& z = l.z;
    z.string_of[static_cast<size_t>(start_code)] = prev.grown;
    z.history[stream & kHistoryMask] = static_cast<uint8_t>(prev.first_pixel);  // for a repeat of it
    int refill_end = p.block.block_length - 8;  // a refill loads 8 bytes
    BitReader& r = l.reader;
    uint64_t bits = r.bits;
    int count = r.count;
    const int code_size = c.code_size;
    const uint64_t mask = c.mask;
    // The entry the next code completes; codes and entries are unsigned here, so that one
    // register serves as the table's index and as the bound each code is held to.
    size_t next_code = static_cast<size_t>(start_code);
    const size_t stop = static_cast<size_t>(stop_code);
    // The rows ahead that go straight into the window whole; only a row's end needs them.
    RowsAhead rows{p.cursor.cursor_y,
                   kFigures && passing ? last_passing_row(p.video, p.cursor, p.place.image)
                                       : last_straight_row(p.video, p.cursor, p.place, row),
                   p.cursor.row_step,
                   p.place.image.image_left, row_stride(p.video) * p.cursor.row_step};
    const int32_t first_row = rows.y;
    // Rows wider than kRowsAheadWidth are written at each row's end, as their strings come
    // (a 4000 x 3000 picture of flat colour was 5% slower with its rows written at the pauses).
    if (!(kFigures && passing) && rows.last_row > rows.y && b.row_end - rows.row_start < kRowsAheadWidth) {
        const auto rows_after = static_cast<uint64_t>((rows.last_row - rows.y) / rows.step);
        b.rows_stream_end = b.row_stream_end + rows_after * static_cast<uint64_t>(b.row_end - rows.row_start + 1);
        b.limit = std::min(b.rows_stream_end, b.new_lap_after);
    }
    // With a full table the figures' loop counts its codes' longest string as it goes (it
    // makes no entries to read it from afterwards) and where the first of them was read.
    uint64_t longest = 0;
    uint64_t first_at = 0;
    if constexpr (kFigures && kFull) {
        if (l.figures->codes_after_full_table == 0) first_at = next_bit_at(p.block, r);
    }
    // The codes' common path runs in a loop of its own with no call in it, so that its
    // values stay in registers: it ends at a refill from the sub-block's last bytes, at a
    // string that reaches the row's end or the lap's, and where the fast loop ends.
    enum class Pause { Refill, Bound, End };
    const SubBlock& block = p.block;
    for (;;) {
        Pause pause = Pause::End;
        size_t n = 0;
        uint64_t end = 0;
        const uint64_t limit = b.limit;
        while (next_code < stop) {
            if (count < code_size) [[unlikely]] {
                if (r.pos > refill_end) {
                    pause = Pause::Refill;
                    break;
                }
                refill_eight(block, r, bits, count);
            }
            // A code beyond the table finds no position, as a code the history does not hold.
            const size_t code = bits & mask;
            const StringRef s = z.string_of[code];
            n = s & kLengthMask;  // length_of(s)
            end = stream + n;
            if (end - position_of(s) > static_cast<uint64_t>(kHistory - kHistorySlack)) break;
            bits >>= code_size;
            count -= code_size;
            const uint8_t* from = &z.history[position_of(s) & kHistoryMask];
            // The string's first pixel goes after it too, where a repeat of it (the next
            // code, when it is the one about to be made) finds it: no test for a repeat, whose
            // outcome is hard to foresee. A repeat's string is the previous one, right
            // before the slot, and the pixel at the slot: the copy reads that from the slot
            // before it writes it (16 or 64 bytes loaded before they are stored), or, for a
            // longer one, finds it written by its own first block, which is the same pixel.
            uint8_t* const out = &z.history[stream & kHistoryMask];
            const uint8_t first = from[0];
            if (n <= 16) [[likely]] {
                uint8_t chunk[16];
                std::memcpy(chunk, from, 16);
                std::memcpy(out, chunk, 16);
            } else {
                copy_long_to_history(out, from, n);
            }
            out[n] = first;
            z.suffix_of[kFull ? kFullTable : next_code] = first;
            if constexpr (kFigures) z.figures.first_pixels[first] = 1;  // l.figures is &z.figures
            if constexpr (kFigures && kFull) longest = std::max(longest, static_cast<uint64_t>(n));
            ++next_code;
            const size_t entry = kFull ? kFullTable : next_code;
            z.prefix_taken[entry] = static_cast<int16_t>(code);
            z.string_of[entry] = string_ref(0, stream) + (n + 1);  // this string and one pixel more
            if (end > limit) [[unlikely]] {
                pause = Pause::Bound;
                break;
            }
            stream = end;
        }
        if (pause == Pause::End) break;
        if (pause == Pause::Refill) {
            // As take_code reads them (the sub-block's last bytes, then the next one); at
            // the terminator the code loop finds it again.
            r.bits = bits;
            r.count = count;
            const bool more = refill(p.file, p.block, p.lzw, r, code_size);
            bits = r.bits;
            count = r.count;
            refill_end = p.block.block_length - 8;
            if (!more) break;
            if (b.rows_stream_end != 0 && stream > b.row_stream_end) catch_up_rows(rows, row, b, z.history.data(), stream);
            continue;
        }
        uint8_t* const history = z.history.data();
        const int left = static_cast<int>(n);
        if (b.rows_stream_end != 0 && stream > b.row_stream_end) catch_up_rows(rows, row, b, history, stream);
        if (end > b.row_stream_end) {
            const Split split = kFigures && passing
                                    ? pass_row_ends(rows, row, stream, column_at(b, stream), left)
                                    : split_at_row_ends(rows, row, history, stream, column_at(b, stream), left);
            stream = split.stream;
            set_row_bounds(b, stream, split.x);
            if (!split.fits) {
                unplaced = {history + (stream & kHistoryMask), split.left};
                break;
            }
            stream += static_cast<uint64_t>(split.left);
        } else {
            stream = end;
        }
        if (stream > b.new_lap_after) break;
    }
    r.bits = bits;
    r.count = count;
    const int taken = static_cast<int>(next_code) - start_code;
    if constexpr (kFigures && kFull) {
        LzwFigures& f = *l.figures;
        if (taken > 0 && f.codes_after_full_table == 0) f.first_code_after_full_table_at = first_at;
        f.codes_after_full_table += static_cast<uint64_t>(taken);
        f.longest_string = std::max(f.longest_string, longest);
    } else if constexpr (kFigures) {
        if (taken > 0) note_fast_codes(*l.figures, l, start_code, static_cast<int>(next_code));
    }
    if constexpr (kFull) {
        if (taken > 0) take_previous_back_full(z, prev);
    } else {
        c.next_code = static_cast<int>(next_code);
        if (taken > 0) take_previous_back(z, prev, start_code, c.next_code);
    }
    l.codes_taken += static_cast<uint64_t>(taken);
    l.pixels_given += stream - l.history.stream;
    l.history.stream = stream;
    if (b.rows_stream_end != 0 && stream > b.row_stream_end) catch_up_rows(rows, row, b, z.history.data(), stream);
    if (rows.y != first_row) go_on_to_row(p, rows, row);
    row.x = column_at(b, stream);
    if (passing) row.pending_x = row.x;
    k.quiet -= taken;
    return unplaced;
}

// ---- the long path -------------------------------------------------------------------

// Makes the string of a table code of known length in the slot: copied from where it was
// made when the history still holds it, else from its end back along the chain. The
// chain is known to reach a root in length - 1 steps. A code beyond the table stands for
// the previous string and its first pixel.
inline void make_string(Loop& l, int code, int length, uint8_t* out) {
    int c = code;
    int n = length;
    if (code >= l.codes.next_code) {
        out[length - 1] = static_cast<uint8_t>(l.prev.first_pixel);
        c = l.prev.old_code;
        n = length - 1;
    }
    LzwState& z = l.z;
    const int max_root = l.space.max_root;
    const uint64_t from = position_of(z.string_of[static_cast<size_t>(c)]);
    if (c <= max_root) {
        out[0] = static_cast<uint8_t>(c);
    } else if (holds(l.history, from, n)) {
        copy_string(out, at(l.z, from), n);
    } else {
        // Each code of the chain then finds its string here, at the slot (the start of
        // this one), the next time it comes, as it finds one where it was made.
        const uint64_t here = l.history.stream;
        uint8_t* d = out + (n - 1);
        int left = n;
        while (c > max_root) {
            *d-- = static_cast<uint8_t>(z.suffix_of[static_cast<size_t>(c)]);
            z.string_of[static_cast<size_t>(c)] = string_ref(left--, here);
            c = z.prefix_of[static_cast<size_t>(c)];
        }
        *d = static_cast<uint8_t>(c);
    }
}

// Places the string of a code whose length the table does not know, following the chain
// as it stands through the pixel stack. False when the chain does not reach a root within
// the longest possible string (corrupt data).
inline bool place_chain(Decoding& p, KeyPoll& k, Loop& l, int code) {
    LzwState& z = l.z;
    int top = 0;
    if (code >= l.codes.next_code) {
        code = l.prev.old_code;
        z.pixel_stack[0] = static_cast<uint16_t>(l.prev.first_pixel);
        top = 1;
    }
    while (code > l.space.max_root && top < kMaxString - 1) {
        z.pixel_stack[static_cast<size_t>(top++)] = z.suffix_of[static_cast<size_t>(code)];
        code = z.prefix_of[static_cast<size_t>(code)];
    }
    if (code > l.space.max_root) return false;
    if (l.figures != nullptr) ++l.figures->chained_strings;
    l.prev.first_pixel = code;
    z.pixel_stack[static_cast<size_t>(top)] = static_cast<uint16_t>(code);
    lend(k);
    l.row = put_reversed(p.machine, p.video, p.cursor, p.place, l.row.x, z.pixel_stack.data(), top + 1);
    l.pixels_given += static_cast<uint64_t>(top + 1);
    reclaim(k);
    return true;
}

// The long path: a code right after a clear code or a root (one pixel; a corrupt code
// after a clear code stands for its own value), or a table code whose string the history
// does not hold. Places the string and adds the entry; false when the chain is corrupt.
inline bool long_path(Decoding& p, KeyPoll& k, Loop& l, int code, uint8_t* out) {
    Previous& prev = l.prev;
    const bool add = prev.old_code != kNoCode;
    const uint64_t start = l.history.stream;
    int kept = 0;  // the length of the string in the history (0: it is not kept there)
    if (!add || code <= l.space.max_root) {
        if (!add) prev.old_code = code;
        prev.first_pixel = code;
        if (code <= 255) {
            *out = static_cast<uint8_t>(code);
            kept = 1;
        } else {
            const uint16_t value = static_cast<uint16_t>(code);
            lend(k);
            l.row = put_reversed(p.machine, p.video, p.cursor, p.place, l.row.x, &value, 1);
            l.pixels_given += 1;
            reclaim(k);
        }
    } else {
        int length = 0;
        if (code < l.codes.next_code) {
            length = known_length(l, code);
        } else {
            const int previous = known_length(l, prev.old_code);
            length = previous > 0 && prev.first_pixel <= 255 ? previous + 1 : 0;
        }
        if (length > 0) {
            make_string(l, code, length, out);
            prev.first_pixel = out[0];
            kept = length;
        } else if (!place_chain(p, k, l, code)) {
            return false;
        }
    }
    if (kept > 0) place(p, k, l.row, out, kept);
    l.pixels_given += static_cast<uint64_t>(kept);
    l.history.stream += static_cast<uint64_t>(kept);

    if (add) {
        // The new string is the previous code's string and this one's first pixel: in the
        // history when both were kept there one after the other.
        const int previous = known_length(l, prev.old_code);
        const bool known = previous > 0 && prev.first_pixel <= 255;
        const uint64_t position = known && kept > 0 ? position_of(prev.grown) : kNoPosition;
        add_entry(l, prev.old_code, prev.first_pixel, string_ref(known ? previous + 1 : 0, position));
        prev.old_code = code;
    }
    const int old_length = known_length(l, prev.old_code);
    prev.grown = string_ref(old_length > 0 ? old_length + 1 : 0,
                            kept > 0 && kept == old_length ? start : kNoPosition);
    l.row.pending_x = l.row.x;
    return true;
}

// The code loop. Every code's whole string is placed before the keyboard is polled; a
// clear code and the code after it count as one.
Ending code_loop(Decoding& p) {
    const gif::ImageState& im = p.place.image;
    p.lzw.codes_read = 0;
    p.lzw.pixels_decoded = 0;
    LzwFigures* figures = p.lzw.figures_wanted ? &p.lzw.figures : nullptr;
    if (figures != nullptr) {
        *figures = LzwFigures{};
        figures->initial_code_size = figures->widest_code_size = im.code_size;
        figures->size_bytes = p.block.block_size_present ? 1 : 0;
        figures->data_bytes = static_cast<uint64_t>(std::max(p.block.block_length, 0));
    }
    if (!start_values_fit(im)) {
        if (figures != nullptr) figures->start_values_fit = false;
        return Ending::EndCode;
    }
    const CodeSpace space = code_space(im);
    // The reader starts before the first sub-block's first bit, with no previous code.
    Loop l{p.lzw, space, start_codes(im), open_history(p.lzw, space), row_writer(p.video, p.cursor, p.place)};
    l.figures = figures;
    KeyPoll k{p.machine, p.machine.take_quiet_polls()};
    Ending ending = Ending::EndCode;
    for (;;) {
        const bool full = l.codes.next_code >= kFullTable;
        const Unplaced u = l.figures != nullptr ? (full ? fast_codes<true, true>(p, k, l) : fast_codes<true, false>(p, k, l))
                                                : (full ? fast_codes<false, true>(p, k, l) : fast_codes<false, false>(p, k, l));
        if (u.n > 0) {  // its key poll is counted
            place_from_history(p, k, l, u.from, u.n);
            l.pixels_given += static_cast<uint64_t>(u.n);
            continue;
        }
        const uint64_t code_at = l.figures != nullptr ? next_bit_at(p.block, l.reader) : 0;
        const int code = take_code(p, l.reader, l.codes);
        if (code < 0) {
            ending = Ending::Terminator;
            break;
        }
        ++l.codes_taken;
        const CodeMark mark{l.pixels_given, l.codes.code_size, l.codes.next_code};
        if (l.figures != nullptr) [[unlikely]]
            note_code(*l.figures, l, p.block, code, code_at);
        uint8_t* out = string_slot(l);
        StringRef s = 0;
        if (l.prev.old_code != kNoCode && string_in_history(l, code, s)) {
            short_path(p, k, l, code, s, out);
        } else {
            flush_run(l.row, slot(l.z, l.history));
            if (code == l.space.end_code) break;
            if (code == l.space.clear_code) {
                if (l.figures != nullptr) longest_fast_string(*l.figures, l);
                clear_table(l.codes, im);
                restart_history(l.z, l.history, l.space);
                l.prev.old_code = kNoCode;
                continue;
            }
            if (!long_path(p, k, l, code, out)) {
                if (l.figures != nullptr) l.figures->broken_chain = true;
                break;
            }
        }
        if (l.figures != nullptr) [[unlikely]]
            note_decoded(*l.figures, l, p.block, mark);
        if (key_pressed(p, k, l)) {
            ending = Ending::Key;
            break;
        }
    }
    flush_run(l.row, slot(l.z, l.history));
    lend(k);
    p.cursor.cursor_x = l.row.x;
    l.z.stream_position = l.history.stream;
    l.z.codes_read = l.codes_taken;
    l.z.pixels_decoded = l.pixels_given;
    if (l.figures != nullptr) {
        longest_fast_string(*l.figures, l);
        l.figures->codes = l.codes_taken;
        l.figures->pixels = l.pixels_given;
    }
    return ending;
}

// ---- the decode step -----------------------------------------------------------------

void prepare_first_image(platform::Machine& m, video::VideoState& v) {
    video::vbe_get_mode_info(m, v.display_mode, v.mode_info);
    video::set_display_mode(m, v, true);
    v.loaded_palette = text::PaletteSource::None;
    m.wait_seconds(3);
    // Keys pressed while the monitor settles do not interrupt the decode.
    platform::Key key;
    while (m.poll_key(key)) {
    }
    m.waiting_for(text::kDrawingStatus);
}

// The data goes on after the end code's sub-block with one of `length` bytes: counts the
// sub-blocks up to the terminator or the file's end, and leaves the file where it was.
void count_sub_blocks_after(gif::GifFile& file, uint8_t length, LzwFigures& f) {
    const uint64_t position = gif::file_position(file);
    std::array<uint8_t, 256> data;
    while (length != 0) {
        const size_t got = gif::read_bytes(file, data.data(), length);
        ++f.sub_blocks_after_end_code;
        f.bytes_in_sub_blocks_after_end_code += got;
        if (got < length) break;
        gif::read_record(file, &length, 1);
    }
    gif::set_file_position(file, position);
}

void palette_step(platform::Machine& m, video::VideoState& v, const gif::PaletteState& pal) {
    if (!pal.force_palette_load && v.loaded_palette == pal.wanted_palette) return;
    int entries = std::clamp(pal.palette_entries, 0, 256);
    if (entries > 0) video::load_palette(m, v, 0, entries, pal.current_palette.data());
    v.loaded_palette = pal.wanted_palette;
}

}  // namespace

const char* to_string(DecodeOutcome o) {
    switch (o) {
    case DecodeOutcome::Completed: return "Completed";
    case DecodeOutcome::Interrupted: return "Interrupted";
    case DecodeOutcome::MissingZeroByte: return "MissingZeroByte";
    case DecodeOutcome::Stopped: return "Stopped";
    }
    return "?";
}

void read_first_sub_block(gif::GifFile& f, SubBlock& b) {
    uint8_t length = 0;
    b.block_size_present = gif::read_bytes(f, &length, 1) == 1;
    // A sub-block cut short by the end of the file holds only the bytes present, as the
    // later sub-blocks do: the image data ends where the file does.
    b.block_length = static_cast<int>(gif::read_bytes(f, b.block_data.data(), length));
}

DecodeOutcome decode_image(platform::Machine& m, video::VideoState& v, Cursor& cursor, const Placement& place,
                           gif::GifFile& file, SubBlock& block, const gif::PaletteState& pal, LzwState& z,
                           bool first_image, platform::Key& key) {
    // A machine that is winding down starts no new image.
    if (m.stopping()) return DecodeOutcome::Stopped;
    if (first_image) prepare_first_image(m, v);
    palette_step(m, v, pal);

    const gif::ImageState& im = place.image;
    cursor = start_cursor(im);
    // Only the figures need the data's offsets (a file position costs a call to the C library).
    block.data_offset =
        z.figures_wanted ? gif::file_position(file) - static_cast<uint64_t>(std::max(block.block_length, 0)) : 0;
    Decoding d{m, v, cursor, place, file, block, z, {}};
    const Ending ending = code_loop(d);
    if (ending == Ending::Key) {
        key = d.key;
        return DecodeOutcome::Interrupted;
    }
    if (ending == Ending::Terminator) return DecodeOutcome::Completed;
    uint8_t zero = 0;
    const size_t present = gif::read_bytes(file, &zero, 1);
    if (z.figures_wanted) z.figures.size_bytes += present;
    if (zero != 0 && z.figures_wanted) count_sub_blocks_after(file, zero, z.figures);
    return zero != 0 ? DecodeOutcome::MissingZeroByte : DecodeOutcome::Completed;
}

}  // namespace decode
