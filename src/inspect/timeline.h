// The timeline analysis (--timeline, --frames): each frame of the file's first walk timed
// under both policies, the differences between them, and for --frames each frame
// composited under the chosen policy and written as a PNG.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "inspect/compose.h"
#include "write/write.h"

namespace inspect {

struct TimelineState {
    // Set up by the option: where the table or the JSON goes (null: not wanted), and for
    // --frames the folder of the pictures and the policy they follow.
    std::FILE* text_out = nullptr;
    std::FILE* json_out = nullptr;
    bool frames = false;
    std::string frames_dir;
    Policy policy = Policy::Browser;
    uint64_t max_pixels = 0;
    // The page: both policies' canvases are drawn, for the pictures of each frame, and
    // what is not composited is the page's to say.
    bool for_page = false;

    // Per file.
    writer::Timeline timeline;
    Canvas here;     // palimar: its recolouring and its pictures
    Canvas browser;  // --frames with the browser policy, and the page
    FrameControl control;  // the extension waiting for the next image
    std::optional<writer::TimelineFrame> previous;  // its differences wait for the next frame
    uint64_t previous_disposal_pixels = 0;           // the screen pixels its rectangle covers
    bool loop = false;
    uint16_t loop_count = 0;
    uint64_t repeats_from = 0;  // the first frame after the last loop extension
    std::vector<uint8_t> picture;  // --frames --policy palimar: the screen as RGBA
    bool failed = false;  // an output could not be written
    bool frame_failed = false;  // a picture could not be written
};

void timeline_start(TimelineState& t, const gif::FileRecord& file);
void timeline_block(TimelineState& t, const gif::BlockRecord& block);
void timeline_image(TimelineState& t, const gif::BlockRecord& block, const decode::Raster* raster, bool too_large);
// The file's status: --timeline 1 when the policies differ or the screen is too large to
// composite, --frames 1 when the file was rejected part way or pictures could not be
// made; -1 when an output failed.
int timeline_end(TimelineState& t, const gif::FileRecord& file, std::FILE* err);

}  // namespace inspect
