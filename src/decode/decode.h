// The image decoder and renderer: the LZW decoder (bit reader, history of decoded pixels,
// code loop) and the placement of each decoded pixel (interlace passes, transparency,
// clipping, banked writes). The row writer the code loop places its strings through is the
// module's own (decode/row_writer.h).
// decode_image reads the image descriptor's start values and the graphic control, writes
// the decoder's own groups (the code table and history, the pixel cursor) and display
// memory, and returns how the decode ended.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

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
    // Strings placed by following the table chain as it stands (their length not known):
    // only these may hold an index that is neither their first pixel nor a copy of an
    // earlier pixel of the image.
    uint64_t chained_strings = 0;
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
};

// The image data's current sub-block: the first one, read by the image descriptor step
// (read_first_sub_block), then each one after it as the decoder reads on. The decoder takes
// it whole and reads on in place; a caller that decodes one image twice keeps a copy.
struct SubBlock {
    int block_length = 0;
    std::array<uint8_t, 256> block_data{};
    uint64_t data_offset = 0;          // in the file, of block_data[0] (set when figures are wanted)
    bool block_size_present = false;   // the first one's size byte was in the file (not read past the end)
};

// Reads the image data's first sub-block; the decoder starts before its first bit.
void read_first_sub_block(gif::GifFile& f, SubBlock& b);

// The pixel cursor over the image's rectangle (its one copy; the row writer works a row
// ahead of it, see decode/row_writer.h), started at the rectangle's top left corner in the
// first pass, advanced as pixels are placed.
struct Cursor {
    int32_t cursor_x = 0, cursor_y = 0;  // viewport-relative
    int row_step = 1;                    // rows to the next row of the pass
    int pass_start = 0;                  // first row of the interlace pass: 0, 4, 2, 1
};
Cursor start_cursor(const gif::ImageState& im);  // at the image's first pixel

// What placing an image's pixels reads: the image's rectangle and the graphic control that
// names the transparent colour; and, when the pixels go to a raster, its `given` plane
// (below), where a value above 255 marks its pixel. What placing writes is passed by itself:
// the machine (a window move), the mode's window state and the cursor.
struct Placement {
    const gif::ImageState& image;
    const gif::GraphicControl& gce;
    uint8_t* no_index = nullptr;
};

// ---- the raster: an image's indices at the image's own size ---------------------------

// What the codes gave for a pixel of a raster.
enum RasterPixel : uint8_t {
    kGiven = 0,     // a colour index (0: a new plane's pages, as the system gives them, say so)
    kNotGiven = 1,  // the data ended before it
    kNoIndex = 2,   // a value above 255 (corrupt data): no colour index, left out as on the screen
};

// n bytes of memory the system gives zeroed: from kMappedBytes on a mapping of their own,
// whose pages are not made until they are touched (the heap's calloc may write them all),
// else calloc's; null when there is none. Given back with the same n.
constexpr size_t kMappedBytes = 16 * 1024;
void* zeroed_bytes(size_t n);
void free_zeroed(void* p, size_t n);

// Memory the system gives zeroed (zeroed_bytes); an element made without a value keeps
// what the memory holds, so that a plane resized from nothing is all zero without a byte of
// it written, and its pages are not made until they are written.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        void* p = n <= SIZE_MAX / sizeof(T) ? zeroed_bytes(n * sizeof(T)) : nullptr;
        if (p == nullptr) {
            // As a failed operator new: the program's handler ends it with its message.
            if (std::new_handler h = std::get_new_handler()) h();
            throw std::bad_alloc();
        }
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept { free_zeroed(p, n * sizeof(T)); }
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept {
        return true;
    }
};

// One image's decoded colour indices, width x height, row by row from its top left corner
// (an interlaced image's rows in their places), and per pixel what the codes gave.
// Nothing is clipped to a display mode; pixels beyond the last row are not kept. Its planes
// are written only by the decode and mark_given.
struct Raster {
    int32_t width = 0, height = 0;
    std::vector<uint8_t, ZeroedAllocator<uint8_t>> indices;  // 0 where nothing was given (once marked)
    std::vector<uint8_t, ZeroedAllocator<uint8_t>> given;  // RasterPixel
    bool all_given = false;  // after mark_given: every pixel was given (`given` all kGiven)
    // The plane of what the codes gave is kGiven from its start for this many bytes, as
    // the system gave it or as an image whose pixels were all given left it: the next image
    // that fits needs no fill of it.
    size_t given_zero = 0;
};

// Makes `r` width x height for an image's decode (width * height below 2^31): every pixel
// given in the plane of what the codes gave, the indices as the image before left them
// (mark_given makes those the decode does not give 0).
void clear_raster(Raster& r, int32_t width, int32_t height);
// The display a raster is to the decoder: one window over all of it, a line per image row.
// With `r` null, a display of no pixels (the image decoded into nothing).
video::VideoState raster_video(Raster* r);
// The image state `im` placed at the raster's origin: the same image, its rectangle 0, 0 to
// width - 1, height - 1.
gif::ImageState at_raster_origin(const gif::ImageState& im);
// After the decode: the first `pixels` pixels in the image's row order (the interlace
// passes for an interlaced image) are given, the rest not; each index not given (or
// without one) is 0; all_given says whether every pixel was given.
void mark_given(Raster& r, bool interlaced, uint64_t pixels);

// The decode step for the image `place.image` describes: for the first image of a file the
// mode set and the settle, then the palette (pal, when the image needs another one), the
// code loop from the image's start values, and the zero-byte check. The cursor starts where
// the descriptor put it; the reader starts before the first bit of `block`, the first
// sub-block, and reads on in it. `key` receives the key of an interrupted decode.
DecodeOutcome decode_image(platform::Machine& m, video::VideoState& v, Cursor& cursor, const Placement& place,
                           gif::GifFile& file, SubBlock& block, const gif::PaletteState& pal, LzwState& z,
                           bool first_image, platform::Key& key);

// Places one pixel at the cursor (or leaves it out: transparent, off the screen, or a value
// above 255), then advances the cursor.
void put_pixel(platform::Machine& m, video::VideoState& v, Cursor& c, const Placement& p, int colour_index);
// Places n pixels of values 0..255 exactly as n put_pixel calls would, a row run at a time.
void put_pixels(platform::Machine& m, video::VideoState& v, Cursor& c, const Placement& p, const uint8_t* pixels,
                int n);
// A pending graphic control extension's transparent colour applies: pixels of that value
// are left out.
bool transparency_applies(const gif::GraphicControl& g);
// A rectangle of screen pixels, its edges included.
struct Rect {
    int32_t left = 0, top = 0, right = -1, bottom = -1;
};
// Fills `r` (inside the screen) with the background colour.
void fill_background(platform::Machine& m, video::VideoState& v, const Rect& r, uint8_t background);

}  // namespace decode
