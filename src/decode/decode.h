// The image decoder and renderer: the LZW decoder (bit reader, history of decoded pixels,
// code loop) and the placement of each decoded pixel (interlace passes, transparency,
// clipping, banked writes), with the row writer the code loop places its strings through.
// decode_image reads the image descriptor's start values and the graphic control, writes
// the decoder's own groups (the code table and history, the pixel cursor) and display
// memory, and returns how the decode ended.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gif/gif.h"
#include "platform/machine.h"
#include "video/video.h"

namespace decode {

// How a decode ended.
enum class DecodeOutcome {
    Completed,        // the end code and the zero-length sub-block, or the data's end
    Interrupted,      // a key was pressed: the key is handed back
    MissingZeroByte,  // the byte after the end code's sub-block is not 0
    Stopped,          // the machine is winding down: no image was begun
};
const char* to_string(DecodeOutcome o);

// Codes are at most 12 bits wide; the table holds indices 0..4096, and no code is made at
// kFullTable = 4096 (a full table takes no more entries until a clear code). The entry at
// next_code, up to 4096, may already hold the string reference the next entry is made from
// (its prefix and suffix keep what they held until the entry is made).
constexpr int kTableSize = 4097;
constexpr int kFullTable = 4096;
// The longest string a 4096-entry table can make, plus one.
constexpr int kMaxString = 4097;
constexpr int kHistory = 1 << 20;
// Strings are copied into the history 8, 64 or 32 bytes at a time: up to this many bytes
// after it are written too, and a position that close to a lap behind counts as too old.
constexpr int kHistorySlack = 64;

// What one image's code loop found besides its pixels, for the roads that inspect a file
// (the viewer leaves it off). Offsets are byte offsets in the file: a code's offset is the
// byte that holds its first bit.
struct LzwFigures {
    bool start_values_fit = true;  // else no code was read: the table cannot hold them
    bool first_code_clear = false;  // the stream's first code is a clear code
    uint64_t codes = 0;             // codes read, clear and end codes included
    uint64_t clear_codes = 0;
    int initial_code_size = 0;      // bits
    int widest_code_size = 0;       // the widest code read, bits
    uint64_t width_growths = 0;     // times the code width grew
    // The offset of the first code read at each width (index: bits), 0 for a width never
    // reached by growing (the initial width has the stream's first code's).
    std::array<uint64_t, 13> width_reached_at{};
    uint64_t full_table_events = 0;       // times the table's last entry (4095) was made
    uint64_t codes_after_full_table = 0;  // codes read with the table full, clear and end codes left out
    uint64_t first_code_after_full_table_at = 0;
    uint64_t codes_beyond_table = 0;      // codes above the next entry, decoded as the next entry
    uint64_t first_code_beyond_table_at = 0;
    // Codes below the clear code past the colour table's last entry (each a pixel whose
    // index has no colour), the first one's offset and value.
    uint64_t codes_past_colors = 0;
    uint64_t first_code_past_colors_at = 0;
    int first_code_past_colors = 0;
    // 1 for each colour index that begins a decoded string: every index the image's
    // pixels take begins some string.
    std::array<uint8_t, 256> first_pixels{};
    uint64_t longest_string = 0;          // pixels of the longest string one code gave
    uint64_t pixels = 0;                  // pixels the codes gave, also those beyond the image
    bool broken_chain = false;  // a table chain that reaches no root ended the data
    bool end_code = false;      // the end code came (else the data ran out first)
    uint64_t end_code_at = 0;
    uint32_t bytes_after_end_code = 0;       // in the end code's own sub-block
    uint32_t sub_blocks_after_end_code = 0;  // non-empty sub-blocks after that one
    uint64_t bytes_in_sub_blocks_after_end_code = 0;
    // The bytes of the file the image data took, after its minimum code size byte: the
    // sub-blocks' size bytes (the terminator, or the byte in its place, included) and data
    // bytes, as far as they were read and present.
    uint64_t size_bytes = 0;
    uint64_t data_bytes = 0;
};

// Run-long: allocated once with the program, never cleared.
struct LzwState {
    std::array<int16_t, kTableSize> prefix_of{};
    // Last pixel of each table code's string. 16 bits: a corrupt code straight after a clear
    // code may stand for a "pixel" above 255, which put_pixel leaves out.
    std::array<uint16_t, kTableSize> suffix_of{};
    // One string in reverse order, for a table chain whose length is not known.
    std::array<uint16_t, kMaxString> pixel_stack{};
    // The pixels decoded last, by stream position (the count of pixels kept so far, never
    // reset), so that a table code's string is copied from where it was made rather than
    // followed along its chain. Left as the allocation gives it: a pixel is only taken
    // from where a string was written (the copies' slack may read past it, and writes what
    // it read into the slack of the next slot, which the next string overwrites), so the
    // megabyte costs no clearing when a program is made.
    std::array<uint8_t, kHistory + kHistorySlack> history;
    // For each table code: its string's length and where it starts in the history, packed
    // (the code loop's string references).
    std::array<uint64_t, kTableSize> string_of{};
    // The fast loop's prefixes of the entries it makes, each written when its code is taken
    // (one entry ahead) and copied to prefix_of when the loop ends.
    std::array<int16_t, kTableSize> prefix_taken{};
    // Starts a lap in, so that a reference of all zeros (no string yet) is too old.
    uint64_t stream_position = kHistory;
    // Of the image decoded last: the codes read (clear and end codes included) and the
    // pixels their strings gave.
    uint64_t codes_read = 0;
    uint64_t pixels_decoded = 0;
    // The figures of the image decoded last, gathered only while figures_wanted.
    bool figures_wanted = false;
    LzwFigures figures;
    // The palette the DAC holds: None after a mode set, else the source loaded last.
    gif::PaletteSource loaded_palette = gif::PaletteSource::None;
};

// The pixel cursor over the image's rectangle: the decoder's own copy of where the image
// descriptor starts it, advanced as pixels are placed.
struct Cursor {
    int32_t cursor_x = 0, cursor_y = 0;  // viewport-relative
    int row_step = 1;                    // rows to the next row of the pass
    int pass_start = 0;                  // first row of the interlace pass: 0, 4, 2, 1
};
Cursor start_cursor(const gif::ImageState& im);

// What placing an image's pixels touches: the machine and the mode's window, the image's
// rectangle with the cursor over it, and the graphic control that names the transparent
// colour. A raster's `given` plane (below), when the pixels go to a raster: a value above
// 255 marks its pixel there.
struct Placement {
    platform::Machine& machine;
    video::VideoState& video;
    const gif::ImageState& image;
    Cursor& cursor;
    const gif::GraphicControl& gce;
    uint8_t* no_index = nullptr;
};

// ---- the raster: an image's indices at the image's own size ---------------------------

// What the codes gave for a pixel of a raster.
enum RasterPixel : uint8_t {
    kNotGiven = 0,  // the data ended before it
    kGiven = 1,     // a colour index
    kNoIndex = 2,   // a value above 255 (corrupt data): no colour index, left out as on the screen
};

// One image's decoded colour indices, width x height, row by row from its top left corner
// (an interlaced image's rows in their places), and per pixel what the codes gave.
// Nothing is clipped to a display mode; pixels beyond the last row are not kept.
struct Raster {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> indices;  // 0 where nothing was given
    std::vector<uint8_t> given;    // RasterPixel
};

// Makes `r` width x height with nothing given (width * height below 2^31).
void clear_raster(Raster& r, int32_t width, int32_t height);
// The display a raster is to the decoder: one window over all of it, a line per image row.
// With `r` null, a display of no pixels (the image decoded into nothing).
video::VideoState raster_video(Raster* r);
// The image state `im` placed at the raster's origin: the same image, its rectangle 0, 0 to
// width - 1, height - 1.
gif::ImageState at_raster_origin(const gif::ImageState& im);
// After the decode: the first `pixels` pixels in the image's row order (the interlace
// passes for an interlaced image) are given.
void mark_given(Raster& r, bool interlaced, uint64_t pixels);

// The decode step for the image `place.image` describes: for the first image of a file the
// mode set and the settle, then the palette (pal, when the image needs another one), the
// code loop from the image's start values, and the zero-byte check. The cursor starts where
// the descriptor put it. `key` receives the key of an interrupted decode.
DecodeOutcome decode_image(const Placement& place, gif::GifFile& file, const gif::PaletteState& pal,
                           LzwState& z, bool first_image, platform::Key& key);

// Places one pixel at the cursor (or leaves it out: transparent, off the screen, or a value
// above 255), then advances the cursor.
void put_pixel(const Placement& p, int colour_index);
// Places n pixels of values 0..255 exactly as n put_pixel calls would, a row run at a time.
void put_pixels(const Placement& p, const uint8_t* pixels, int n);
// A pending graphic control extension's transparent colour applies: pixels of that value
// are left out.
bool transparency_applies(const gif::GraphicControl& g);
// A rectangle of screen pixels, its edges included.
struct Rect {
    int32_t left = 0, top = 0, right = -1, bottom = -1;
};
// Fills `r` (inside the screen) with the background colour.
void fill_background(platform::Machine& m, video::VideoState& v, const Rect& r, uint8_t background);

// ---- the row writer: how the code loop places its strings ------------------------------

// The cursor's row as the code loop sees it: the columns fast_lo..fast_hi where a string
// goes straight into the window (visible, inside the image's row, covered by the window),
// the visible columns keep_lo..keep_hi (none on a row off the screen), and the run of
// strings from pending_x to x that waits in the history to be copied into the window.
struct RowWriter {
    int32_t fast_lo = 1, fast_hi = 0;
    int32_t keep_lo = INT32_MAX, keep_hi = INT32_MIN;
    int64_t row_offset = 0;  // window offset of column 0 of the row
    uint8_t* window = nullptr;
    int32_t x = 0;  // the cursor's column; image.cursor_x is behind it until handed over
    int32_t pending_x = 0;
    int32_t image_right = 0;
    // A pending graphic control extension's transparent colour: left out of every write,
    // its bytes of the window keep what they hold.
    bool skip_transparent = false;
    uint8_t transparent = 0;
};

// The writer for the row the cursor stands on; nothing pending.
RowWriter row_writer(const Placement& p);
// The cursor at column x has passed the row's end: the writer for the next row.
RowWriter next_row(const Placement& p, int32_t x);
// Bytes of display memory from one row to the next.
int64_t row_stride(const Placement& p);
// The last row, from the cursor's on, that a row writer like `w` (whose whole row goes
// straight into the window) still covers, moved on by the cursor's row step: the rows
// before the pass or the image ends, on the screen, inside the window. The cursor's row when
// `w` does not cover its whole row.
int32_t last_straight_row(const Placement& p, const RowWriter& w);
// Places n pixels (0..255) from column x through put_pixels; the writer after them.
RowWriter put_string(const Placement& p, int32_t x, const uint8_t* pixels, int n);
// Places values[n - 1], ..., values[0] (any value; above 255 left out) from column x
// through put_pixel; the writer after them.
RowWriter put_reversed(const Placement& p, int32_t x, const uint16_t* values, int n);

// Copies a string of n >= 1 bytes to where it does not overlap its source, writing no byte
// outside it: a few overlapping loads and stores for short strings, no loop.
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

// One word of `from` over `to`, its bytes equal to t left out: per byte, the high bit of
// ((x & 7F) + 7F) | x is set exactly where x = from ^ t is not zero.
template <typename Word>
inline void copy_opaque_word(uint8_t* to, const uint8_t* from, uint8_t t) {
    constexpr Word ones = static_cast<Word>(~Word{0}) / 0xFF;  // 01 in every byte
    constexpr Word low7 = ones * 0x7F;
    Word f, d;
    std::memcpy(&f, from, sizeof f);
    std::memcpy(&d, to, sizeof d);
    const Word x = f ^ static_cast<Word>(ones * t);
    const Word opaque = static_cast<Word>(((((x & low7) + low7) | x) & ~low7) >> 7) * 0xFF;
    const Word result = (f & opaque) | (d & static_cast<Word>(~opaque));
    std::memcpy(to, &result, sizeof result);
}

// Copies n bytes to where they do not overlap their source, leaving out those equal to
// t: their bytes of `to` keep what they hold. Sixteen bytes (SSE2) or a word at a time;
// the last block may overlap the one before, which gives the same bytes again.
inline void copy_opaque(uint8_t* to, const uint8_t* from, size_t n, uint8_t t) {
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i tt = _mm_set1_epi8(static_cast<char>(t));
        auto block = [tt](uint8_t* d, const uint8_t* f) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
            const __m128i left_out = _mm_cmpeq_epi8(v, tt);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                             _mm_or_si128(_mm_and_si128(left_out, old), _mm_andnot_si128(left_out, v)));
        };
        for (size_t i = 0; i + 16 <= n; i += 16) block(to + i, from + i);
        if (n % 16 != 0) block(to + n - 16, from + n - 16);
        return;
    }
#endif
    if (n >= 8) {
        for (size_t i = 0; i + 8 <= n; i += 8) copy_opaque_word<uint64_t>(to + i, from + i, t);
        if (n % 8 != 0) copy_opaque_word<uint64_t>(to + n - 8, from + n - 8, t);
    } else if (n >= 4) {
        copy_opaque_word<uint32_t>(to, from, t);
        copy_opaque_word<uint32_t>(to + n - 4, from + n - 4, t);
    } else {
        for (size_t i = 0; i < n; ++i) {
            if (from[i] != t) to[i] = from[i];
        }
    }
}

// A string of n pixels at the cursor goes straight into the window.
inline bool goes_straight(const RowWriter& w, int n) {
    return w.x >= w.fast_lo && w.x + (n - 1) <= w.fast_hi;
}

// A string of n pixels at the cursor ends on this row wholly outside the visible columns.
inline bool passes_over(const RowWriter& w, int n) {
    const int32_t last = w.x + (n - 1);
    return last <= w.image_right && (w.x > w.keep_hi || last < w.keep_lo);
}

// Writes the pending run, which ends in the history right before run_end, into the window.
inline void flush_run(RowWriter& w, const uint8_t* run_end) {
    if (w.x > w.pending_x) {
        const auto n = static_cast<size_t>(w.x - w.pending_x);
        uint8_t* to = w.window + (w.row_offset + w.pending_x);
        const uint8_t* from = run_end - n;
        if (!w.skip_transparent) {
            std::memcpy(to, from, n);
        } else {
            copy_opaque(to, from, n, w.transparent);
        }
    }
    w.pending_x = w.x;
}

}  // namespace decode
