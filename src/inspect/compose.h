// The compositor: each image's raster drawn onto a canvas of the logical screen under a
// policy, the way this program shows a file (palimar) or the way the major browsers do
// (browser), with the rules of both for delays, disposal and loops.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "decode/decode.h"
#include "gif/records.h"

namespace inspect {

enum class Policy { Palimar, Browser };
const char* to_string(Policy p);  // "palimar", "browser"

// The graphic control extension that applies to an image (present false: none).
struct FrameControl {
    bool present = false;
    int disposal = 0;  // 0..7 as read
    bool user_input = false;
    bool transparent = false;
    uint8_t transparent_index = 0;
    uint16_t delay = 0;  // hundredths of a second, as read
};
FrameControl frame_control(const gif::GraphicControlFields& g);

// The delay a policy plays, in hundredths of a second: here as read (0 without an
// extension; 500 for 0 with the user input flag), in a browser below 2 as 10.
uint64_t played_delay(Policy p, const FrameControl& c);
// The disposal a policy carries out, 0..3: 4 to 7 as 0 under both.
int played_disposal(Policy p, const FrameControl& c);
// Plays of the walk under a policy: 0 without end. `loop_count` is the count of the loop
// sub-block (none: no loop extension); here the loop repeats only the frames after the
// extension, and only when there are any.
uint64_t played_plays(Policy p, bool loop, uint16_t loop_count, bool frames_after_loop);

// A rectangle of the canvas, its edges included (empty when right < left).
struct Area {
    int64_t left = 0, top = 0, right = -1, bottom = -1;
    uint64_t pixels() const;
};

// One policy's canvas: the logical screen's size, drawn frame by frame. Memory: the
// picture, and for browser's disposal 3 the picture before the frame; for palimar the
// screen's indices and the DAC, as the viewer's display memory and palette hold them.
struct Canvas {
    Policy policy = Policy::Browser;
    int32_t width = 0, height = 0;
    bool on = false;  // the screen has pixels and fits in max_pixels
    uint8_t background = 0;
    std::vector<uint8_t> rgba;    // browser: 4 bytes a pixel
    std::vector<uint8_t> before;  // browser: the picture a disposal 3 restores
    std::vector<uint8_t> screen;  // palimar: an index a pixel
    // palimar: the palette as the viewer chooses and loads it (6-bit values).
    std::array<uint8_t, 768> dac{};
    std::array<uint8_t, 768> current_palette{};
    std::array<uint8_t, 768> global_palette{};
    bool global_present = false;
    int global_bits = 1;
    int palette_entries = 0;
    int wanted = 0, loaded = 0;  // text::PaletteSource values
    // What the previous frame's disposal does before the next frame is drawn.
    Area pending;
    int pending_disposal = 0;
    // The file's global table as it stands in the file (browser's colours).
    std::vector<uint8_t> global_rgb;
};

// What drawing a frame did: the screen pixels it drew, the pixels the previous frame's
// disposal restored, and (palimar) those of earlier frames its palette recoloured.
struct FrameStats {
    uint64_t drawn = 0;
    uint64_t restored = 0;
    uint64_t recoloured = 0;
};

// A new file: the canvas of the screen `h` describes, when it has pixels and no more
// than max_pixels; else off (frames are still timed, not drawn).
void start_canvas(Canvas& c, Policy p, const gif::HeaderRecord& h, uint64_t max_pixels);
// The frame's rectangle on a screen of width x height, clipped to it.
Area frame_area(int64_t width, int64_t height, const gif::ImageFields& image);
// Draws one frame: the previous frame's disposal, the frame's palette, its raster (null:
// nothing to draw).
FrameStats draw_frame(Canvas& c, const FrameControl& control, const gif::ImageFields& image,
                      const decode::Raster* raster);
// The canvas as RGBA (4 bytes a pixel), as the policy shows it: the browser's canvas is
// its picture; the viewer's screen is indices through the DAC, made RGBA in `out`.
const uint8_t* canvas_rgba(const Canvas& c, std::vector<uint8_t>& out);

}  // namespace inspect
