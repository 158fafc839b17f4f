// What comes after what on the road of one file: small pure functions from what a module
// found (and the state that decides) to the next step. driver/road.cpp runs the steps.
#pragma once

#include "decode/decode.h"
#include "driver/step.h"
#include "gif/gif.h"
#include "view/view.h"

namespace driver {

// The fatal-format-error rule: while no image is shown the message is reported at once and
// the file ends (behind the fade and the mode restore, which have nothing to undo); once
// graphics are shown it is deferred and the walk ends in the command wait.
struct FaultRule {
    bool at_once = true;
    Step next = Step::CloseFile;
};
FaultRule fatal_format_rule(int images_shown);

// A fault (a block the walk cannot pass, a missing zero byte) is not decided below: its
// step is the one fatal_format_error returns where the fault is met (or, after a block kept
// one at a time, in Step::FormatFault), under the rule above.

// An image separator leads to the descriptor; the trailer to the command wait, unless an
// animation loop is pending that drew something since it last started over (a loop that
// draws nothing would repeat without end and without ever polling a key); a block kept one
// at a time to the block loop again, once the road has taken it. Not for a fault.
Step after_block_loop(const gif::BlockLoopOutcome& o, const gif::WalkState& w);
// The first image of a file goes to the mode menu, later ones straight to the decoder.
Step after_image_descriptor(int images_shown);
// A completed image goes to its pause and disposal; a key leads to the command wait. A
// decode stopped before the first image of a file (the machine winding down) leaves the
// screen in text mode and closes the file. `images_shown` counts the image just decoded.
// Not for a missing zero byte.
Step after_decode(decode::DecodeOutcome o, int images_shown);
Step after_image_wait(view::AfterImage a);
Step after_command(view::Command c);

// The report walk takes the viewer's road once through each file: where the viewer would
// restart an animation loop, wait for a command, redisplay or fade, it closes the file.
// The mode menu and the pause after an image are the report walk's own (no menu, no wait).
Step report_step(Step s);

}  // namespace driver
