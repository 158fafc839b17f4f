// The whole program's state: every module's groups, and the machine it runs on. Only the
// driver sees it; it hands each step the groups that step reads or writes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "decode/decode.h"
#include "gif/gif.h"
#include "platform/machine.h"
#include "video/video.h"
#include "view/view.h"

// Run-long state of the driver: consent, log directory, the name being viewed.
struct RunState {
    bool log_consent = false;
    std::string log_directory;
    std::string file_name;
    // Names from the command line, typed at the next "Filename: " prompts in this order.
    std::deque<std::string> command_line_names;
    bool ending = false;  // the machine is stopping: wind down at the next safe point
};

struct Program {
    explicit Program(platform::Machine& m) : machine(m) {}
    platform::Machine& machine;
    RunState run;
    gif::LzwTables tables;      // run-long
    video::VideoState video;    // run-long catalogue, the mode in use
    decode::LzwState lzw;       // run-long
    gif::LogState log;          // per file from here on
    gif::GifFile file;
    gif::HeaderState header;
    gif::PaletteState palette;
    gif::GraphicControl gce;
    gif::WalkState walk;
    view::ViewState view;
    gif::ImageState image;      // per image
    decode::SubBlock block;     // per image: its data's current sub-block, the decoder reads on in it
    decode::Cursor cursor;
    gif::Records records;       // per file; kept only by the report walk
    text::FormatFault fault;    // for Step::FormatFault
};
