// The image decoder and renderer: the LZW decoder with its bit reader, and the placement
// of each decoded pixel (interlace passes, transparency, clipping, banked writes).
#pragma once

#include <array>
#include <cstdint>

#include "driver/step.h"

struct Program;

namespace decode {

enum class DecodeOutcome { Completed, Interrupted, MissingZeroByte };

// The longest string a 4096-entry table can make, plus one.
constexpr int kMaxString = 4097;

// Run-long: allocated once with the program, never cleared.
struct LzwState {
    std::array<int16_t, 4097> prefix_of{};
    std::array<uint8_t, 4097> suffix_of{};
    std::array<uint8_t, kMaxString> pixel_stack{};
    int old_code = 0;
    int first_pixel = 0;
};

int read_bit(Program& p);
int read_code(Program& p, int code_size);

// The decode step: preparation for the first image of a file, palette, code loop, end
// checks. Returns the outcome; decode_image_step maps it to the next step.
DecodeOutcome decode_image(Program& p);
Step decode_image_step(Program& p);

// Places one pixel at the cursor (or leaves it out), then advances the cursor.
void put_pixel(Program& p, int colour_index);
// Fills image_left..image_right x image_top..image_bottom (inside the screen) with the
// background colour.
void fill_background(Program& p);

}  // namespace decode
