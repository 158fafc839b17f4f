// The whole program's state: every module's struct, and the machine it runs on.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "decode/decode.h"
#include "gif/gif.h"
#include "platform/machine.h"
#include "video/video.h"
#include "view/view.h"

// Run-long state of the driver: tables, consent, log directory, the name being viewed.
struct RunState {
    std::array<int32_t, 15> power_table{};       // 2^i, i = 0..14
    std::array<int32_t, 14> code_limit_table{};  // 2^i, i = 2..13 (0 and 1 unused)
    std::array<int32_t, 9> bit_mask_table{};     // 2^i - 1, i = 1..8 (0 unused)
    int log_consent = 0;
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
    video::VideoState video;
    gif::LogState log;
    gif::GifFile file;
    gif::HeaderState header;
    gif::PaletteState palette;
    gif::GraphicControl gce;
    gif::WalkState walk;
    gif::ImageState image;
    decode::LzwState lzw;
    view::ViewState view;
};
