// The timeline of --timeline and --frames: a text table and a JSON object per file, from
// the frames and plays the compositor's policies gave.
#include <cinttypes>
#include <cstdio>

#include "text/text.h"
#include "write/write.h"

namespace writer {

namespace {

std::string number(uint64_t n) { return std::to_string(n); }

std::string hex(uint64_t n) {
    // Room enough for any value: "0x", at most 16 digits and the ending null make 19.
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%" PRIx64, n);
    return buf;
}

// 0 stands for endless play and must be caught before the number is written, or it would read "0
// times".
std::string plays_text(uint64_t plays) {
    if (plays == 0) return "forever";
    if (plays == 1) return "once";
    return grouped(plays) + " times";
}

std::string pixels_text(uint64_t n) { return grouped(n) + (n == 1 ? " pixel" : " pixels"); }

// A range of one frame is named by itself: 4 and 4 give "frame 4", 4 and 9 give "frames 4 to 9".
std::string frames_text(uint64_t first, uint64_t last) {
    if (first == last) return "frame " + number(first);
    return "frames " + number(first) + " to " + number(last);
}

// Numbers are written plain in the JSON, since the commas of grouped would break it.
std::string played_json(const PlayedFrame& p) {
    return "{\"delay_ms\":" + number(p.delay_ms) + ",\"start_ms\":" + number(p.start_ms) + ",\"end_ms\":" +
           number(p.end_ms) + ",\"disposal\":" + std::to_string(p.disposal) + "}";
}

// Endless play is null here, so that a script does not take 0 for a file that never plays.
std::string plays_json(const Plays& p) {
    return "{\"play_ms\":" + number(p.play_ms) + ",\"plays\":" + (p.plays == 0 ? "null" : number(p.plays)) +
           ",\"repeats_from\":" + number(p.repeats_from) + "}";
}

// These strings are values in the JSON output, so changing one changes what scripts read.
const char* kind_name(DifferenceKind k) {
    switch (k) {
    case DifferenceKind::Delay: return "delay";
    case DifferenceKind::Disposal: return "disposal";
    case DifferenceKind::Start: return "start";
    case DifferenceKind::Palette: return "palette";
    case DifferenceKind::Plays: return "plays";
    case DifferenceKind::LoopPart: return "loop_part";
    }
    return "delay";
}

// The two kinds left out concern the file as a whole; timeline_json_closing writes null as their
// frame.
bool about_a_frame(DifferenceKind k) { return k != DifferenceKind::Plays && k != DifferenceKind::LoopPart; }

}  // namespace

std::string grouped(uint64_t n) {
    std::string digits = number(n);
    // Works from the right, so an inserted comma never shifts the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567. Stopping at 3 keeps a comma from the front of 123456
    // and the unsigned index from wrapping.
    for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

// Which fields count depends on the kind: here and browser are milliseconds for Delay and numbers
// of plays for Plays, while for LoopPart here is the first frame repeated. The same sentence
// serves the text ending and the JSON.
std::string difference_text(const Difference& d, uint64_t frames) {
    const std::string frame = "frame " + number(d.frame) + ": ";
    switch (d.kind) {
    case DifferenceKind::Delay: {
        // A missing graphic control is tested first, because the delay field then holds nothing
        // read from the file. The delay is in hundredths of a second and the two times after it in
        // milliseconds, so "delay 5" asks for 50 ms.
        std::string what = !d.control ? "no graphic control"
                           : d.user_input && d.delay == 0 ? "delay 0 with the user input flag"
                                                          : "delay " + number(d.delay);
        return frame + what + " plays " + grouped(d.here) + " ms here, " + grouped(d.browser) + " ms in a browser";
    }
    case DifferenceKind::Disposal:
        return frame + "disposal " + std::to_string(d.disposal) + " restores " + pixels_text(d.pixels) +
               " to the background colour here, " +
               (d.disposal == 3 ? "to the frame before" : "to transparency") + " in a browser";
    case DifferenceKind::Start:
        return "frame 0 leaves " + pixels_text(d.pixels) +
               " of the screen undrawn: the background colour here, transparency in a browser";
    case DifferenceKind::Palette:
        return frame + "its colour table recolours " + pixels_text(d.pixels) +
               " of the frames before it here (the screen has one palette), none in a browser";
    case DifferenceKind::Plays:
        return "the file plays " + plays_text(d.here) + " here, " + plays_text(d.browser) + " in a browser";
    case DifferenceKind::LoopPart:
        // Frames count from 0, so with 10 frames and a loop from 3 this reads "frames 3 to 9".
        // With no frames, subtracting 1 would wrap to a huge number, hence the test.
        return "the loop repeats " + frames_text(d.here, frames == 0 ? 0 : frames - 1) +
               " here, every frame in a browser";
    }
    return "";
}

// Needs t.file to be set, as do the ending and the JSON opening and closing: none of them tests
// the pointer.
std::string timeline_heading(const Timeline& t) {
    const gif::HeaderRecord& h = t.file->header;
    std::string out = text::screen_safe(t.file->file_name) + ": " + number(h.width) + " x " + number(h.height) + " screen";
    if (!t.policy.empty()) out += ", frames as a " + t.policy + " shows them";
    out += "\n";
    // The spacing follows the column widths in timeline_row, so the two have to be changed
    // together.
    out += "frame      offset  delay  disposal  transparent  here ms    start      end  browser ms    start      end\n";
    return out;
}

std::string timeline_row(const TimelineFrame& f) {
    char buf[200];
    // A dash marks what the file did not give, so a field's default 0 is not mistaken for a value
    // that was read.
    const std::string delay = f.control ? number(f.delay) : "-";
    const std::string disposal = f.control ? std::to_string(f.disposal) : "-";
    const std::string transparent = f.control && f.transparent ? number(f.transparent_index) : "-";
    // The widths are minimums: a larger number pushes its row out of line but is not shortened to
    // fit the column. The temporary string from hex lives until the call ends, so its pointer
    // stays valid.
    std::snprintf(buf, sizeof buf, "%5" PRIu64 "  %10s  %5s  %8s  %11s  %7" PRIu64 "  %7" PRIu64 "  %7" PRIu64
                  "  %10" PRIu64 "  %7" PRIu64 "  %7" PRIu64 "\n",
                  f.frame, hex(f.offset).c_str(), delay.c_str(), disposal.c_str(), transparent.c_str(),
                  f.here.delay_ms, f.here.start_ms, f.here.end_ms, f.browser.delay_ms, f.browser.start_ms,
                  f.browser.end_ms);
    return buf;
}

// Meant for when the walk is over, since the frame count, the plays and the fault are final only
// then.
std::string timeline_ending(const Timeline& t) {
    std::string out = grouped(t.frames) + (t.frames == 1 ? " frame" : " frames") + "; one play " +
                      grouped(t.here.play_ms) + " ms here, " + grouped(t.browser.play_ms) + " ms in a browser\n";
    out += "plays " + plays_text(t.here.plays) + " here, " + plays_text(t.browser.plays) + " in a browser\n";
    if (t.file->fault)
        out += "stopped at " + hex(t.file->fault->offset) + ": " + text::screen_safe(t.file->fault->message) + "\n";
    if (!t.note.empty()) out += t.note + "\n";
    // Without differences the text ends here, and it claims that there are none only when the
    // screen was composited.
    if (t.differences.empty()) return t.screen_refused ? out : out + "no differences\n";
    out += "differences:\n";
    for (const Difference& d : t.differences) out += "  " + difference_text(d, t.frames) + "\n";
    // Counts only what lies beyond the list above, so the full number is the listed lines plus
    // this one.
    if (t.more_differences > 0)
        out += "  and " + grouped(t.more_differences) + (t.more_differences == 1 ? " more difference\n" : " more differences\n");
    return out;
}

// Leaves the frames array and the object open for timeline_json_closing. The policy key is missing
// when there is none, unlike note, which is written as null.
std::string timeline_json_opening(const Timeline& t) {
    const gif::HeaderRecord& h = t.file->header;
    std::string out = "{\"format\":1,\"file\":" + text::json_string(t.file->file_name) + ",\"screen\":{\"width\":" +
                      number(h.width) + ",\"height\":" + number(h.height) + "}";
    if (!t.policy.empty()) out += ",\"policy\":" + text::json_string(t.policy);
    return out + ",\"frames\":[";
}

// Delay and disposal are written even when control is false, where timeline_row has dashes, so a
// reader must look at control before using them. Only the transparent index turns to null.
std::string timeline_json_frame(const TimelineFrame& f) {
    std::string out = "{\"frame\":" + number(f.frame) + ",\"offset\":" + number(f.offset) +
                      ",\"control\":" + (f.control ? "true" : "false") + ",\"delay\":" + number(f.delay) +
                      ",\"user_input\":" + (f.user_input ? "true" : "false") +
                      ",\"disposal\":" + std::to_string(f.disposal) + ",\"transparent_index\":" +
                      (f.control && f.transparent ? number(f.transparent_index) : "null") +
                      ",\"here\":" + played_json(f.here) + ",\"browser\":" + played_json(f.browser);
    if (!f.png.empty()) out += ",\"png\":" + text::json_string(f.png);
    return out + "}";
}

// Starts by closing the frames array, so it must follow timeline_json_opening even when no frame
// came between. The object ends without a line end, which is left to the caller.
std::string timeline_json_closing(const Timeline& t) {
    std::string out = "],\"frame_count\":" + number(t.frames) + ",\"here\":" + plays_json(t.here) +
                      ",\"browser\":" + plays_json(t.browser) + ",\"differences\":[";
    for (size_t i = 0; i < t.differences.size(); ++i) {
        const Difference& d = t.differences[i];
        if (i > 0) out += ",";
        // One operand has to be a std::string, as two character pointers cannot be added.
        out += "{\"kind\":\"" + std::string(kind_name(d.kind)) + "\",\"frame\":" +
               (about_a_frame(d.kind) ? number(d.frame) : "null") +
               ",\"text\":" + text::json_string(difference_text(d, t.frames)) + "}";
    }
    out += "],\"more_differences\":" + number(t.more_differences);
    out += ",\"note\":" + (t.note.empty() ? std::string("null") : text::json_string(t.note));
    out += ",\"fault\":";
    if (t.file->fault) {
        out += "{\"message\":" + text::json_string(t.file->fault->message) + ",\"offset\":" +
               number(t.file->fault->offset) + "}";
    } else {
        out += "null";
    }
    return out + "}";
}

}  // namespace writer
