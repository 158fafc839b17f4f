// The steps one file's road is made of, in the order the road usually takes them.
#pragma once

enum class Step {
    ReadHeader,       // the header, the screen descriptor and the global colour table
    BlockLoop,        // read blocks up to an image, the trailer or an error
    LoopRestart,      // the trailer with an animation loop pending: walk the loop again
    ImageDescriptor,  // the image separator was met
    ModeMenu,         // first image of a file: choose the display mode
    DecodeImage,      // decode one image (mode set and settle first for the first image)
    AfterImage,       // delay and disposal of a completed image
    AwaitCommand,     // beep and wait for a command key
    Redisplay,        // fill the screen and walk the file again
    EndFile,          // fade, restore the start-up mode, then close
    CloseFile,        // close the files and finish the log (no fade, no mode change)
    FormatFault,      // a fatal format error met just after a block kept one at a time
    Done,             // back to the prompt
};

const char* to_string(Step s);
