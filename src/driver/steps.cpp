// The decisions of the road: from what a module found to the next step.
#include "driver/steps.h"

// Chooses the next Step of a file's walk from the outcome of the step just run. The functions keep
// no state: what they need, such as the count of images shown or the walk's loop position, comes
// in as arguments. report_step works on a Step already chosen, turning those that would replay or
// wait into CloseFile.
const char* to_string(Step s) {
    switch (s) {
    case Step::ReadHeader: return "ReadHeader";
    case Step::BlockLoop: return "BlockLoop";
    case Step::LoopRestart: return "LoopRestart";
    case Step::ImageDescriptor: return "ImageDescriptor";
    case Step::ModeMenu: return "ModeMenu";
    case Step::DecodeImage: return "DecodeImage";
    case Step::AfterImage: return "AfterImage";
    case Step::AwaitCommand: return "AwaitCommand";
    case Step::Redisplay: return "Redisplay";
    case Step::EndFile: return "EndFile";
    case Step::CloseFile: return "CloseFile";
    case Step::FormatFault: return "FormatFault";
    case Step::Done: return "Done";
    }
    return "?";
}

namespace driver {

FaultRule fatal_format_rule(int images_shown) {
    if (images_shown == 0) return {true, Step::CloseFile};
    return {false, Step::AwaitCommand};
}

Step after_block_loop(const gif::BlockLoopOutcome& o, const gif::WalkState& w) {
    if (o.end == gif::BlockEnd::Image) return Step::ImageDescriptor;
    if (o.end == gif::BlockEnd::Kept) return Step::BlockLoop;
    // A restart position of 0 means no loop is pending; restart_loop sets it to 0 once the count
    // runs out. With a count of 2 and an image decoded in each pass, the first two trailers
    // restart the loop and the third leads to the command wait. A count of 0 is never lowered, so
    // that loop stays pending.
    if (w.loop_restart_position == 0 || !w.image_since_restart) return Step::AwaitCommand;
    return Step::LoopRestart;
}

// The count is taken before this image is decoded, so 0 means the display mode has not been chosen
// yet.
Step after_image_descriptor(int images_shown) { return images_shown == 0 ? Step::ModeMenu : Step::DecodeImage; }

Step after_decode(decode::DecodeOutcome o, int images_shown) {
    switch (o) {
    case decode::DecodeOutcome::Completed: return Step::AfterImage;
    case decode::DecodeOutcome::Interrupted: return Step::AwaitCommand;
    // With an image already shown, a stopped decode goes to the command wait, just as an
    // interrupted one does.
    case decode::DecodeOutcome::Stopped: return images_shown == 0 ? Step::CloseFile : Step::AwaitCommand;
    case decode::DecodeOutcome::MissingZeroByte: break;  // fatal_format_error's step
    }
    return Step::AwaitCommand;
}

Step after_image_wait(view::AfterImage a) {
    return a == view::AfterImage::Interrupted ? Step::AwaitCommand : Step::BlockLoop;
}

// Steps not listed pass through unchanged. Closing at LoopRestart also makes an endless animation
// finish after one pass.
Step report_step(Step s) {
    switch (s) {
    case Step::LoopRestart:
    case Step::AwaitCommand:
    case Step::Redisplay:
    case Step::EndFile: return Step::CloseFile;
    default: return s;
    }
}

Step after_command(view::Command c) {
    switch (c) {
    case view::Command::EndDisplay: return Step::EndFile;
    case view::Command::Redisplay: return Step::Redisplay;
    // Choosing AwaitCommand again is what sounds the beep, as that step starts with one.
    case view::Command::BeepAgain: return Step::AwaitCommand;
    }
    return Step::AwaitCommand;
}

}  // namespace driver
