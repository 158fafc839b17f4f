// The timeline analysis: frames timed under both policies as they come, their differences
// once it is known whether a frame follows, and the pictures of --frames.
#include "inspect/timeline.h"

#include <cinttypes>

#include "platform/headless/headless.h"
#include "text/text.h"

namespace inspect {

namespace {

void put(TimelineState& t, std::FILE* out, const std::string& text) {
    if (out != nullptr && std::fwrite(text.data(), 1, text.size(), out) != text.size()) t.failed = true;
}

// A difference, listed while the list is short; past that only counted, so that a file of
// many frames holds no more than kListedDifferences of them.
constexpr size_t kListedDifferences = 1000;
void note(writer::Timeline& tl, const writer::Difference& d) {
    if (tl.differences.size() < kListedDifferences) {
        tl.differences.push_back(d);
    } else {
        ++tl.more_differences;
    }
}

writer::PlayedFrame play(Policy p, const FrameControl& c, uint64_t start) {
    const uint64_t ms = 10 * played_delay(p, c);
    return {ms, start, start + ms, played_disposal(p, c)};
}

// The pixels of the screen a frame's rectangle covers.
uint64_t covered(const gif::HeaderRecord& h, const gif::ImageFields& image) {
    return frame_area(h.width, h.height, image).pixels();
}

// A frame's delay and disposal matter once another frame follows it.
void frame_differences(TimelineState& t, const writer::TimelineFrame& f, uint64_t disposal_pixels) {
    using writer::Difference;
    using writer::DifferenceKind;
    if (f.here.delay_ms != f.browser.delay_ms) {
        Difference d{DifferenceKind::Delay, f.frame, f.delay, f.user_input, f.control};
        d.here = f.here.delay_ms;
        d.browser = f.browser.delay_ms;
        note(t.timeline, d);
    }
    if (f.here.disposal >= 2 && disposal_pixels > 0) {
        Difference d{DifferenceKind::Disposal, f.frame};
        d.disposal = f.here.disposal;
        d.pixels = disposal_pixels;
        note(t.timeline, d);
    }
}

std::string picture_name(uint64_t frame) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03" PRIu64 ".png", frame);
    return buf;
}

// Writes the frame's picture under the chosen policy; its name, or "" when it could not be.
std::string write_picture(TimelineState& t, uint64_t frame) {
    const Canvas& c = t.policy == Policy::Palimar ? t.here : t.browser;
    if (!c.on || t.frame_failed) return "";  // after a picture that could not be written, no more
    const uint8_t* rgba = canvas_rgba(c, t.picture);
    const std::string name = picture_name(frame);
    std::string error;
    if (!platform::write_rgba_png(t.frames_dir + "/" + name, c.width, c.height, rgba, error)) {
        if (!t.frame_failed) t.timeline.note = "the pictures cannot be written: " + name + ": " + error;
        t.frame_failed = true;
        return "";
    }
    return name;
}

// Why a file's frames get no pictures, if so.
std::string no_pictures(const gif::HeaderRecord& h, uint64_t max_pixels) {
    const uint64_t pixels = uint64_t{h.width} * h.height;
    if (pixels == 0) return "the logical screen has no pixels: not composited";
    if (pixels <= max_pixels) return "";
    return "the logical screen is " + std::to_string(h.width) + " x " + std::to_string(h.height) + " (" +
           writer::grouped(pixels) + " pixels), more than --max-pixels allows (" + writer::grouped(max_pixels) +
           "): not composited";
}

}  // namespace

void timeline_start(TimelineState& t, const gif::FileRecord& file) {
    const std::string policy = t.frames ? to_string(t.policy) : "";
    t.timeline = writer::Timeline{};
    t.timeline.file = &file;
    t.timeline.policy = policy;
    t.timeline.note = no_pictures(file.header, t.max_pixels);
    t.timeline.screen_refused = uint64_t{file.header.width} * file.header.height > t.max_pixels;
    start_canvas(t.here, Policy::Palimar, file.header, t.max_pixels);
    if ((t.frames && t.policy == Policy::Browser) || t.for_page)
        start_canvas(t.browser, Policy::Browser, file.header, t.max_pixels);
    t.control = FrameControl{};
    t.previous.reset();
    t.loop = false;
    t.loop_count = 0;
    t.repeats_from = 0;
    t.frame_failed = false;
    put(t, t.text_out, writer::timeline_heading(t.timeline));
    put(t, t.json_out, writer::timeline_json_opening(t.timeline));
}

void timeline_block(TimelineState& t, const gif::BlockRecord& block) {
    if (block.kind == gif::BlockKind::GraphicControl) {
        t.control = frame_control(block.graphic_control);
    } else if (block.kind == gif::BlockKind::Application && block.application.loop_count) {
        // The last loop sub-block met rules, as in the viewer's walk.
        t.loop = true;
        t.loop_count = *block.application.loop_count;
        t.repeats_from = t.timeline.frames;
    }
}

void timeline_image(TimelineState& t, const gif::BlockRecord& block, const decode::Raster* raster, bool too_large) {
    writer::Timeline& tl = t.timeline;
    const gif::ImageFields& image = block.image;
    const FrameControl control = t.control;
    t.control = FrameControl{};  // the extension applied to this image only
    if (t.previous) frame_differences(t, *t.previous, t.previous_disposal_pixels);

    writer::TimelineFrame f;
    f.frame = tl.frames;
    f.offset = block.offset;
    f.control = control.present;
    f.delay = control.delay;
    f.user_input = control.user_input;
    f.disposal = control.disposal;
    f.transparent = control.transparent;
    f.transparent_index = control.transparent_index;
    f.here = play(Policy::Palimar, control, tl.here.play_ms);
    f.browser = play(Policy::Browser, control, tl.browser.play_ms);
    tl.here.play_ms = f.here.end_ms;
    tl.browser.play_ms = f.browser.end_ms;

    const FrameStats here = draw_frame(t.here, control, image, raster);
    if ((t.frames && t.policy == Policy::Browser) || t.for_page) draw_frame(t.browser, control, image, raster);
    using writer::Difference;
    using writer::DifferenceKind;
    const uint64_t screen = uint64_t{tl.file->header.width} * tl.file->header.height;
    if (f.frame == 0 && t.here.on && here.drawn < screen) {
        Difference d{DifferenceKind::Start};
        d.pixels = screen - here.drawn;
        note(tl, d);
    }
    if (f.frame > 0 && here.recoloured > 0) {  // the first palette replaces the mode set's
        Difference d{DifferenceKind::Palette, f.frame};
        d.pixels = here.recoloured;
        note(tl, d);
    }
    if (too_large && !t.frame_failed && tl.note.empty())
        tl.note = "frame " + std::to_string(f.frame) + " is " + std::to_string(image.width) + " x " +
                  std::to_string(image.height) + ", more than --max-pixels allows: not drawn";
    if (t.frames) f.png = write_picture(t, f.frame);
    put(t, t.text_out, writer::timeline_row(f));
    put(t, t.json_out, (f.frame > 0 ? "," : "") + writer::timeline_json_frame(f));
    t.previous = f;
    t.previous_disposal_pixels = covered(tl.file->header, image);
    ++tl.frames;
}

int timeline_end(TimelineState& t, const gif::FileRecord& file, std::FILE* err) {
    writer::Timeline& tl = t.timeline;
    const bool after_loop = t.repeats_from < tl.frames;
    tl.here.plays = played_plays(Policy::Palimar, t.loop, t.loop_count, after_loop);
    tl.browser.plays = played_plays(Policy::Browser, t.loop, t.loop_count, after_loop);
    tl.here.repeats_from = t.loop && after_loop ? t.repeats_from : 0;
    // The last frame is followed by the first again when the file plays more than once.
    if (t.previous && (tl.here.plays != 1 || tl.browser.plays != 1))
        frame_differences(t, *t.previous, t.previous_disposal_pixels);
    using writer::Difference;
    using writer::DifferenceKind;
    if (tl.here.plays != tl.browser.plays) {
        Difference d{DifferenceKind::Plays};
        d.here = tl.here.plays;
        d.browser = tl.browser.plays;
        tl.differences.push_back(d);  // about the file: always listed
    }
    if (tl.here.repeats_from > 0 && tl.here.plays != 1) {
        Difference d{DifferenceKind::LoopPart};
        d.here = tl.here.repeats_from;
        tl.differences.push_back(d);  // about the file: always listed
    }
    put(t, t.text_out, writer::timeline_ending(tl));
    put(t, t.json_out, writer::timeline_json_closing(tl) + "\n");
    if (t.frames && file.fault)
        std::fprintf(err, "palimar: %s: %s\n", text::screen_safe(file.file_name).c_str(),
                     text::screen_safe(file.fault->message).c_str());
    // --timeline says a refused screen as --frames does, for its differences are not all known.
    if ((t.frames && !tl.note.empty()) || (!t.for_page && tl.screen_refused))
        std::fprintf(err, "palimar: %s: %s\n", text::screen_safe(file.file_name).c_str(),
                     text::screen_safe(tl.note).c_str());
    // DIR could not take a picture: said in the note, once, though timeline.json failed too.
    if (t.frames && t.frame_failed) return 2;
    if (t.failed) return -1;
    if (t.frames) return file.fault || !t.here.on ? 1 : 0;
    if (tl.screen_refused) return 1;
    return tl.differences.empty() ? 0 : 1;  // the list is empty only when nothing was counted
}

}  // namespace inspect
