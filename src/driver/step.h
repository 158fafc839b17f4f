// The steps one file's road is made of; each step function returns the step that follows.
#pragma once

enum class Step {
    BlockLoop,        // read the next block
    ImageDescriptor,  // the image separator was met
    ModeMenu,         // first image of a file: choose the display mode
    DecodeImage,      // decode one image (mode set and settle first for the first image)
    AfterImage,       // delay and disposal of a completed image
    AwaitCommand,     // beep and wait for a command key
    Redisplay,        // fill the screen and walk the file again
    EndFile,          // fade, restore the start-up mode, then close
    CloseFile,        // close the files and finish the log (no fade, no mode change)
    Done,             // back to the prompt
};
