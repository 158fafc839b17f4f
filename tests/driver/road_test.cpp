// The decisions of the road: what comes after each outcome, as a table of cases.
#include <gtest/gtest.h>

#include "driver/steps.h"

namespace {

using decode::DecodeOutcome;
using gif::BlockEnd;

// Sets just the two fields the cases vary; the rest of the WalkState keeps its defaults. A
// position of 0 stands for no loop pending, and the 40 used below is simply a position other than
// 0.
gif::WalkState walk(uint32_t loop_restart_position, bool image_since_restart) {
    gif::WalkState w;
    w.loop_restart_position = loop_restart_position;
    w.image_since_restart = image_since_restart;
    return w;
}

// The rule turns on whether an image has been shown yet: with 0 the file is closed at once, with 1
// or more the viewer goes to the command wait. The row with 7 checks that a higher count changes
// nothing.
TEST(Road, FatalFormatErrorRule) {
    struct Case {
        int images_shown;
        bool want_at_once;
        Step want;
    } cases[] = {{0, true, Step::CloseFile}, {1, false, Step::AwaitCommand}, {7, false, Step::AwaitCommand}};
    for (const Case& c : cases) {
        const driver::FaultRule r = driver::fatal_format_rule(c.images_shown);
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the count
        // in the message tells which row it was.
        EXPECT_EQ(r.at_once, c.want_at_once) << "images_shown " << c.images_shown;
        EXPECT_EQ(r.next, c.want) << "images_shown " << c.images_shown << ": have " << to_string(r.next)
                                  << ", want " << to_string(c.want);
    }
}

TEST(Road, NextStepAfterEachOutcome) {
    struct Case {
        const char* name;
        // Filled by the driver call written in the row itself, so all the calls have run before
        // the loop below compares the first result.
        Step have;
        // A trailer leads back to LoopRestart only when a loop is pending and an image was drawn
        // since the last restart: walk(40, true) restarts, while walk(40, false) waits for a
        // command, so a loop that draws nothing cannot go round without end. A stopped decode
        // splits on the images shown as the fatal format rule does: 0 closes the file, 2 awaits a
        // command.
        Step want;
    } cases[] = {
        {"image separator", driver::after_block_loop({BlockEnd::Image, {}}, walk(0, false)), Step::ImageDescriptor},
        {"trailer, no loop", driver::after_block_loop({BlockEnd::Trailer, {}}, walk(0, true)), Step::AwaitCommand},
        {"trailer, loop pending, image drawn", driver::after_block_loop({BlockEnd::Trailer, {}}, walk(40, true)),
         Step::LoopRestart},
        {"trailer, loop pending, nothing drawn since the restart",
         driver::after_block_loop({BlockEnd::Trailer, {}}, walk(40, false)), Step::AwaitCommand},
        {"a block kept one at a time", driver::after_block_loop({BlockEnd::Kept, {}}, walk(0, false)), Step::BlockLoop},
        {"a block kept, loop pending", driver::after_block_loop({BlockEnd::Kept, {}}, walk(40, true)), Step::BlockLoop},
        {"first image", driver::after_image_descriptor(0), Step::ModeMenu},
        {"later image", driver::after_image_descriptor(3), Step::DecodeImage},
        {"decode completed", driver::after_decode(DecodeOutcome::Completed, 1), Step::AfterImage},
        {"decode interrupted by a key", driver::after_decode(DecodeOutcome::Interrupted, 1), Step::AwaitCommand},
        {"decode stopped before the first image", driver::after_decode(DecodeOutcome::Stopped, 0), Step::CloseFile},
        {"decode stopped with images shown", driver::after_decode(DecodeOutcome::Stopped, 2), Step::AwaitCommand},
        {"after image, walk on", driver::after_image_wait(view::AfterImage::NextBlock), Step::BlockLoop},
        {"after image, key", driver::after_image_wait(view::AfterImage::Interrupted), Step::AwaitCommand},
        {"Return", driver::after_command(view::Command::EndDisplay), Step::EndFile},
        {"a move or T / t", driver::after_command(view::Command::Redisplay), Step::Redisplay},
        {"no move", driver::after_command(view::Command::BeepAgain), Step::AwaitCommand},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.have, c.want) << c.name << ": have " << to_string(c.have) << ", want " << to_string(c.want);
    }
}

// The report walk: once through each file, closed where the viewer would wait or repeat.
TEST(Road, ReportWalkTakesTheViewersStepsOnce) {
    // Four steps turn into CloseFile: LoopRestart, AwaitCommand, Redisplay and EndFile. The others
    // map to themselves, CloseFile and Done among them, so a walk that is already ending is not
    // diverted. The rows are listed by hand, so a new Step needs its own row here.
    struct Case {
        Step step;
        Step want;
    } cases[] = {
        {Step::ReadHeader, Step::ReadHeader},     {Step::BlockLoop, Step::BlockLoop},
        {Step::LoopRestart, Step::CloseFile},     {Step::ImageDescriptor, Step::ImageDescriptor},
        {Step::ModeMenu, Step::ModeMenu},         {Step::DecodeImage, Step::DecodeImage},
        {Step::AfterImage, Step::AfterImage},     {Step::AwaitCommand, Step::CloseFile},
        {Step::Redisplay, Step::CloseFile},       {Step::EndFile, Step::CloseFile},
        {Step::CloseFile, Step::CloseFile},       {Step::Done, Step::Done},
        {Step::FormatFault, Step::FormatFault},
    };
    for (const Case& c : cases) {
        const Step have = driver::report_step(c.step);
        EXPECT_EQ(have, c.want) << to_string(c.step) << ": have " << to_string(have) << ", want " << to_string(c.want);
    }
}

}  // namespace
