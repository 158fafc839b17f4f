// The inspection walk: each named file walked once on the report road, its images decoded
// into a raster of each image's own size (or into nothing), and the records, rasters and
// figures handed to the analyses as they come.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "driver/driver.h"
#include "driver/steps.h"

namespace driver {

namespace {

// The text report's lines, as the walk writes them, taken part by part for the analyses
// that want them: the log channel writes them to a memory stream, and each take gives
// what came since the last, the stream then written again from its start (so that it
// holds one part, not the whole file's lines).
struct LineTaker {
    char* buffer = nullptr;
    size_t size = 0;  // the stream's position as of its last flush
    std::FILE* stream = nullptr;
};

void take_lines(gif::LogState& log, LineTaker& t, std::string& lines) {
    lines.clear();
    if (t.stream == nullptr) return;
    gif::end_report(log);
    std::fflush(t.stream);
    lines.assign(t.buffer, t.size);
    std::fseek(t.stream, 0, SEEK_SET);
}

// What the walk holds for the image being decoded, until its record is handed on: two
// rasters for the whole run, used in turn, so that the image before's pixels are still
// there for the analyses when the next image comes; memory stays that of the two largest
// images.
struct InspectionWalk {
    inspect::Inspection& ins;
    std::array<decode::Raster, 2> rasters;
    size_t current = 0;               // the raster the image being decoded goes to
    bool previous_in_raster = false;  // the other one holds the file's image before
    bool decoded = false;  // the image's data was decoded (its record now follows)
    bool in_raster = false;
    bool too_large = false;
    bool interlaced = false;
    uint64_t images = 0;  // of the file, decoded or not
    LineTaker lines{};  // while the analyses want the text report's lines
    // A file's first image decoded without its raster (inspect::rasters_wait): what decoding
    // it again into its raster takes, as it was when its decode began: its state, its first
    // sub-block, the file position after that, and the table chains an earlier image left
    // (a chain followed as it stands may reach them).
    struct Waiting {
        bool on = false;
        gif::ImageState image;
        decode::SubBlock block;
        uint64_t data_at = 0;
        std::array<int16_t, decode::kTableSize> prefix_of;
        std::array<uint16_t, decode::kTableSize> suffix_of;
    };
    Waiting waiting{};
};

// Where an image's pixels go on the walk: a raster, or nothing (null), as a display of the
// image's own size with the image at its origin, every index kept (no transparency,
// nothing clipped but the image's own edges). The colour table the DAC holds is the
// program's, from one image to the next.
struct RasterTarget {
    video::VideoState video;
    gif::ImageState at_origin;
    gif::GraphicControl no_transparency{};
    uint8_t* no_index = nullptr;
};

RasterTarget raster_target(decode::Raster* raster, const gif::ImageState& im, text::PaletteSource loaded) {
    RasterTarget t{decode::raster_video(raster), decode::at_raster_origin(im)};
    t.video.loaded_palette = loaded;
    if (raster != nullptr) t.no_index = raster->given.data();
    return t;
}

// The first image's raster may wait, as far as a look ahead tells: the image data's
// sub-blocks after `block` (the first one, which the file stands after) passed over, the
// block after them is the trailer or there is none. An image's data longer than the look
// ahead goes without a raster too (a large image, whose raster would cost the most); a
// second image decodes it again all the same. The file is left where it stood.
bool raster_may_wait(gif::GifFile& f, const decode::SubBlock& block) {
    constexpr uint64_t kLookAhead = 32 * 1024;  // bytes of data
    constexpr uint8_t kTrailer = 0x3B;          // ";"
    const uint64_t at = gif::file_position(f);
    uint64_t passed = 0;
    uint8_t byte = 0;
    bool more = block.block_length > 0;  // else the first one was the terminator
    while (more && passed <= kLookAhead) {
        if (gif::read_bytes(f, &byte, 1) != 1) break;
        more = byte != 0;
        passed += byte;
        gif::set_file_position(f, gif::file_position(f) + byte);
    }
    const bool wait = more || gif::read_bytes(f, &byte, 1) != 1 || byte == kTrailer;
    gif::set_file_position(f, at);
    return wait;
}

// The image decoded with its figures into a raster, or into nothing (null); the step after.
Step decode_into(Program& p, decode::Raster* raster) {
    RasterTarget t = raster_target(raster, p.image, p.video.loaded_palette);
    decode::Cursor cursor;
    const Step next = run_decode(p, t.video, cursor, {t.at_origin, t.no_transparency, t.no_index}, false).next;
    p.video.loaded_palette = t.video.loaded_palette;
    return next;
}

// The waiting image decoded again, into `raster`, from where its decode began: the same
// pixels, and the table left as its first decode left it. Nothing else of the walk changes:
// the file stands where it stood, the figures and counts of the image decoded last stay.
void decode_waiting(Program& p, InspectionWalk& w, decode::Raster& raster) {
    InspectionWalk::Waiting& a = w.waiting;
    a.on = false;
    const gif::ImageState& im = a.image;
    decode::clear_raster(raster, im.image_right - im.image_left + 1, im.image_bottom - im.image_top + 1);
    RasterTarget t = raster_target(&raster, im, p.video.loaded_palette);
    gif::PaletteState none = p.palette;  // no palette to load
    none.force_palette_load = false;
    none.wanted_palette = t.video.loaded_palette;
    decode::Cursor cursor;
    const decode::Placement place{t.at_origin, t.no_transparency, t.no_index};
    decode::LzwState& z = p.lzw;
    const uint64_t position = gif::file_position(p.file), codes = z.codes_read, pixels = z.pixels_decoded;
    const bool figures = z.figures_wanted;
    z.prefix_of = a.prefix_of;
    z.suffix_of = a.suffix_of;
    z.figures_wanted = false;
    gif::set_file_position(p.file, a.data_at);
    platform::Key key;
    decode::decode_image(p.machine, t.video, cursor, place, p.file, a.block, none, z, false, key);
    decode::mark_given(raster, im.interlaced, z.pixels_decoded);
    gif::set_file_position(p.file, position);
    z.figures_wanted = figures;
    z.codes_read = codes;
    z.pixels_decoded = pixels;
}

// Hands a kept block on: an image with what its decode left.
void hand_on(InspectionWalk& w, Program& p, gif::BlockRecord block) {
    take_lines(p.log, w.lines, w.ins.lines);
    if (block.kind != gif::BlockKind::Image) {
        inspect::take_block(w.ins, std::move(block));
        return;
    }
    decode::Raster& raster = w.rasters[w.current];
    const bool first = w.images++ == 0;
    // The first image goes on without its raster while its figures tell its colours used;
    // a later one whose data was never decoded still has it before it.
    bool left_out = first && w.waiting.on;
    if (left_out && !inspect::indices_from_figures(p.lzw.figures, uint64_t{block.image.width} * block.image.height)) {
        decode_waiting(p, w, raster);
        left_out = false;
        w.in_raster = true;
    } else if (!first && w.waiting.on) {
        decode_waiting(p, w, w.rasters[1 - w.current]);
        w.previous_in_raster = true;
    } else if (w.in_raster) {
        decode::mark_given(raster, w.interlaced, p.lzw.pixels_decoded);
    }
    inspect::ImageData image{block, w.in_raster ? &raster : nullptr, w.decoded ? &p.lzw.figures : nullptr,
                             w.too_large, w.previous_in_raster ? &w.rasters[1 - w.current] : nullptr};
    image.raster_left_out = left_out;
    inspect::take_image(w.ins, image);
    w.previous_in_raster = w.in_raster;
    if (w.in_raster) w.current = 1 - w.current;
    w.decoded = w.in_raster = w.too_large = false;
}

// The decode step of the inspection walk: the image into its own raster, or into nothing
// when no analysis wants it or it is too large, or when it is the file's first image and
// its raster may wait (inspect::rasters_wait, and no second image seen ahead).
Step decode_step(Program& p, InspectionWalk& w) {
    const gif::ImageState& im = p.image;
    const int64_t width = int64_t{im.image_right} - im.image_left + 1;
    const int64_t height = int64_t{im.image_bottom} - im.image_top + 1;
    const uint64_t pixels = static_cast<uint64_t>(std::max<int64_t>(width, 0) * std::max<int64_t>(height, 0));
    w.too_large = pixels > w.ins.max_pixels;
    w.in_raster = w.ins.rasters && !w.too_large;
    w.interlaced = im.interlaced;
    w.decoded = true;
    // A second image: the first one's raster, if it waits, is made before this one's decode
    // changes the table.
    if (w.waiting.on) {
        decode_waiting(p, w, w.rasters[1 - w.current]);
        w.previous_in_raster = true;
    }
    if (w.in_raster && w.images == 0 && inspect::rasters_wait(w.ins) && raster_may_wait(p.file, p.block)) {
        InspectionWalk::Waiting& a = w.waiting;
        a.on = true;
        a.image = im;
        a.block = p.block;
        a.data_at = gif::file_position(p.file);
        a.prefix_of = p.lzw.prefix_of;
        a.suffix_of = p.lzw.suffix_of;
        w.in_raster = false;
        return decode_into(p, nullptr);
    }
    if (w.in_raster) decode::clear_raster(w.rasters[w.current], static_cast<int32_t>(width), static_cast<int32_t>(height));
    return decode_into(p, w.in_raster ? &w.rasters[w.current] : nullptr);
}

// Walks the open file to its end; the analyses write its output. The file's status.
int walk_file(Program& p, InspectionWalk& w, std::FILE* out, std::FILE* err) {
    gif::LogState& log = p.log;
    LineTaker& t = w.lines;
    t = LineTaker{};
    w.previous_in_raster = false;
    w.images = 0;
    w.waiting.on = false;
    if (w.ins.report_lines) t.stream = open_memstream(&t.buffer, &t.size);
    gif::open_report(log, "\n", t.stream);
    log.logging_on = t.stream != nullptr;
    p.records.one_at_a_time = true;
    // Only the page shows an extension's sub-blocks from its record; the others read what
    // the record does not keep of a large one again from the file.
    if (!w.ins.page_on) p.records.keep_limit = gif::kKeptSubBlockBytes;
    w.ins.file = &p.file;
    for (Step s = Step::ReadHeader; s != Step::Done;) {
        const Step now = report_step(s);
        s = now == Step::DecodeImage ? decode_step(p, w) : run_report_step(p, s);
        if (now == Step::ReadHeader) {
            take_lines(log, t, w.ins.lines);
            inspect::start_file(w.ins, p.records.file);
        }
        // The block the step kept: an image's record after its decode, while its raster
        // and figures are still there.
        if (std::optional<gif::BlockRecord> block = gif::take_kept_block(p.records)) hand_on(w, p, std::move(*block));
    }
    p.records.one_at_a_time = false;
    p.records.keep_limit = SIZE_MAX;
    take_lines(log, t, w.ins.lines);
    gif::end_report(log);
    if (t.stream != nullptr) std::fclose(t.stream);
    std::free(t.buffer);
    t = LineTaker{};
    w.ins.deferred_message = gif::take_deferred_message(log);
    return inspect::end_file(w.ins, p.records.file, out, err);
}

}  // namespace

int run_inspection(platform::Machine& m, const std::vector<std::string>& names, inspect::Inspection& ins,
                   std::FILE* out, std::FILE* err) {
    auto program = std::make_unique<Program>(m);
    Program& p = *program;
    fill_tables(p);
    p.records.on = true;
    p.lzw.figures_wanted = true;
    InspectionWalk w{ins, {}};
    bool all_opened = true;
    int status = 0;
    for (const std::string& name : names) {
        if (!open_for_report(p, name, err)) {
            all_opened = false;
            continue;
        }
        const int file_status = walk_file(p, w, out, err);
        if (file_status == inspect::kFindingsLost) return 2;  // said
        if (file_status < 0 || std::fflush(out) != 0) {
            std::fprintf(err, "palimar: the output cannot be written\n");
            return 2;
        }
        status = std::max(status, file_status);
    }
    return all_opened ? status : 2;
}

int run_timeline(platform::Machine& m, const std::vector<std::string>& names, const TimelineOptions& options,
                 std::FILE* out, std::FILE* err) {
    auto ins = std::make_unique<inspect::Inspection>();
    ins->max_pixels = options.max_pixels;
    ins->rasters = true;
    ins->timeline_on = true;
    inspect::TimelineState& t = ins->timeline;
    t.policy = options.policy;
    if (options.frames_dir.empty()) {
        (options.json ? t.json_out : t.text_out) = out;
        return run_inspection(m, names, *ins, out, err);
    }
    t.frames = true;
    t.frames_dir = options.frames_dir;
    std::error_code error;
    std::filesystem::create_directories(options.frames_dir, error);
    const std::string json_path = options.frames_dir + "/timeline.json";
    std::FILE* json = error ? nullptr : std::fopen(json_path.c_str(), "w");
    if (json == nullptr) {
        // A folder that cannot be made (a plain file of that name) is named as given.
        const std::string& path = error ? options.frames_dir : json_path;
        const std::string reason = error ? error.message() : std::strerror(errno);
        std::fprintf(err, "palimar: %s: %s\n", text::screen_safe(path).c_str(), text::screen_safe(reason).c_str());
        return 2;
    }
    t.json_out = json;
    // timeline.json's own failures are said here, after the walk, or in the note of a
    // picture that could not be written: once.
    int status = run_inspection(m, names, *ins, out, err);
    const bool written = std::ferror(json) == 0;
    const bool closed = std::fclose(json) == 0;
    if (!closed && status != 2)
        std::fprintf(err, "palimar: %s: %s\n", text::screen_safe(json_path).c_str(), std::strerror(errno));
    if (!written || !closed) {
        std::remove(json_path.c_str());  // a timeline cut short (a full disk, say) is no timeline
        status = 2;
    }
    return status;
}

}  // namespace driver
