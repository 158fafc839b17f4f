// Viewer interaction: the mode choice menu, the display cycle (delays, disposal, keys,
// scrolling, redisplay) and the palette fade with the end-of-file step.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "driver/step.h"
#include "platform/machine.h"
#include "video/video.h"

struct Program;

namespace view {

// Key codes of the command wait: a character's code, or minus an extended key's scan code.
constexpr int kReturn = 13, kUpperT = 84, kLowerT = 116, kHome = -71, kUp = -72, kPgUp = -73,
              kLeft = -75, kRight = -77, kEnd = -79, kDown = -80, kPgDn = -81;

struct ViewState {
    int32_t scroll_x = 0, scroll_y = 0;          // logical-screen column/row at the top left
    int32_t extent_right = 0, extent_bottom = 0;  // far edges of the images of the first pass
    bool interrupted = false;                     // interrupt_key holds a key
    platform::Key interrupt_key;
    int use_transparency = 1;                     // 1: honour transparent indices (T), 0: not (t)
};

// Mode choice for the first image of a file; sets display_mode. Returns Step::DecodeImage.
Step mode_menu(Program& p);
// The entry proposed for an image whose far corner is (r - 1, b - 1): the first exact fit,
// or from mode 101h up the first entry the image fits in; else the last entry.
int default_choice(const std::array<video::ModeEntry, 10>& catalogue, int vesa_mode_count,
                   int32_t r, int32_t b);
// The menu's number rule: longest leading decimal number, rounded (halves away from zero);
// 0 when the field does not begin with one. Clamped to +-1000000000.
int menu_answer_number(const std::string& field);

// What the command wait does with a key.
enum class Command { EndDisplay, Redisplay, BeepAgain };
struct CommandResult {
    Command command = Command::BeepAgain;
    int32_t scroll_x = 0, scroll_y = 0;  // the viewport for a redisplay
    int use_transparency = 1;
};
int key_code(platform::Key k);  // character code, or minus the scan code of an extended key
// The command table: `v` before the key, max_x / max_y of the mode in use.
CommandResult command_for(int code, const ViewState& v, int32_t max_x, int32_t max_y);

// Pause, key check and disposal after a completed image: Step::BlockLoop, or
// Step::AwaitCommand with interrupt_key set.
Step after_image(Program& p);
// Beep and one command key: Step::Redisplay, Step::EndFile (Return, or no input left) or
// Step::AwaitCommand (beep again).
Step await_command(Program& p);
Step redisplay(Program& p);   // background fill, back to the first block: Step::BlockLoop
// Fade and the start-up mode when an image was shown; returns Step::CloseFile.
Step end_file(Program& p);
Step close_file(Program& p);  // closes the GIF file, finish_log; returns Step::Done
void fade_out(Program& p);    // dims current_palette to black, one changed block per retrace

}  // namespace view
