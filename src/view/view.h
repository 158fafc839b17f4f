// Viewer interaction: the mode choice menu, the display cycle (delays, disposal, keys,
// scrolling, redisplay) and the palette fade with the end-of-file step.
#pragma once

#include <cstdint>
#include <string>

#include "driver/step.h"
#include "platform/machine.h"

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
    int use_transparency = 1;
};

// Mode choice for the first image of a file; sets display_mode. Returns Step::DecodeImage.
Step mode_menu(Program& p);
// The menu's number rule: longest leading decimal number, rounded (halves away from zero).
int menu_answer_number(const std::string& field);

Step after_image(Program& p);    // returns Step::BlockLoop or Step::AwaitCommand
Step await_command(Program& p);  // returns Step::Redisplay, Step::EndFile or itself
Step redisplay(Program& p);      // returns Step::BlockLoop
Step end_file(Program& p);       // fade, mode restore, then close_file
Step close_file(Program& p);     // close the GIF file, finish_log; returns Step::Done
void fade_out(Program& p);

}  // namespace view
