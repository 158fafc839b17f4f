// Viewer interaction: the mode choice menu, the display cycle (delays, disposal, keys,
// scrolling, redisplay) and the palette fade that ends a display. Owns the viewport, the
// transparency toggle and the interrupt; each step returns what happened, the driver
// decides what comes next.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "gif/gif.h"
#include "platform/machine.h"
#include "video/video.h"

namespace view {

// Key codes of the command wait: a character's code, or minus an extended key's scan code.
constexpr int kReturn = 13, kUpperT = 84, kLowerT = 116, kHome = -71, kUp = -72, kPgUp = -73,
              kLeft = -75, kRight = -77, kEnd = -79, kDown = -80, kPgDn = -81;

// Per file: reset when the file's walk starts.
struct ViewState {
    int32_t scroll_x = 0, scroll_y = 0;          // logical-screen column/row at the top left
    int32_t extent_right = 0, extent_bottom = 0;  // far edges of the images met in any walk
    std::optional<platform::Key> interrupt_key;   // the key that interrupted the display; empty otherwise
    bool use_transparency = true;                 // honour transparent indices (T), or not (t)
};

// The walk of a new file starts: viewport at the origin, no extent, transparency honoured,
// no interrupt.
void reset_view(ViewState& v);
// An image of any walk of the file reaches to (right_edge, bottom_edge) of the logical
// screen: the extent grows to take it in, and never shrinks within the file.
void widen_extent(ViewState& v, int32_t right_edge, int32_t bottom_edge);
// A key interrupted the display.
void take_interrupt(ViewState& v, platform::Key k);
// A key waiting (when none interrupted yet) is taken as the interrupt; true when one is held.
bool key_interrupts(platform::Machine& m, ViewState& v);

// Mode choice for the first image of a file, whose far corner is (r - 1, b - 1): returns the
// chosen display mode.
uint16_t mode_menu(platform::Machine& m, const video::VideoState& v, int32_t r, int32_t b);
// The entry proposed for an image whose far corner is (r - 1, b - 1): the first exact fit,
// or from mode 101h up the first entry the image fits in; else the last entry.
int default_choice(const std::array<video::ModeEntry, 10>& catalogue, int vesa_mode_count,
                   int32_t r, int32_t b);
// The menu's number rule: longest leading decimal number, rounded (halves away from zero);
// 0 when the field does not begin with one. Clamped to +-1000000000.
int menu_answer_number(const std::string& field);

// How the wait after a completed image ended.
enum class AfterImage {
    NextBlock,    // the walk goes on
    Interrupted,  // a key came during the pause or was waiting after it: interrupt_key
};
const char* to_string(AfterImage a);
// Pause, key check and disposal after a completed image, for the graphic control `g` that
// preceded it (none when gce_pending is 0) and its viewport-relative rectangle.
AfterImage after_image(platform::Machine& m, ViewState& v, const gif::GraphicControl& g,
                       const gif::ImageState& im, video::VideoState& video, uint8_t background);

// What the command wait does with a key.
enum class Command { EndDisplay, Redisplay, BeepAgain };
const char* to_string(Command c);
struct CommandResult {
    Command command = Command::BeepAgain;
    int32_t scroll_x = 0, scroll_y = 0;  // the viewport for a redisplay
    bool use_transparency = true;
};
int key_code(platform::Key k);  // character code, or minus the scan code of an extended key
// The command table: `v` before the key, max_x / max_y of the mode in use.
CommandResult command_for(int code, const ViewState& v, int32_t max_x, int32_t max_y);
// Beep and one command key (no input left counts as Return); a redisplay's viewport and
// transparency are taken into `v`.
Command await_command(platform::Machine& m, ViewState& v, const video::VideoState& video);

// The viewer's part of a redisplay: no interrupt, and the whole screen in the background
// colour once graphics are shown (while none are, the screen is still in text mode).
void redisplay(platform::Machine& m, ViewState& v, video::VideoState& video, uint8_t background,
               bool graphics_shown);
// Ends a display: fade and the start-up mode when graphics are shown. Returns true when the
// palette was faded (it is all black then).
bool end_file(platform::Machine& m, ViewState& v, video::VideoState& video, bool graphics_shown);
// Dims the DAC registers the file's images loaded to black, one changed block per retrace.
void fade_out(platform::Machine& m, video::VideoState& video);

}  // namespace view
