// The block loop: introducers, the graphic control, application and comment extensions,
// bypassed extensions, and the trailer with the NETSCAPE animation loop.
#include <array>
#include <string>

#include "gif/gif.h"

namespace gif {

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;  // "!"
constexpr uint8_t kImageSeparator = 0x2C;       // ","
constexpr uint8_t kTrailer = 0x3B;              // ";"
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kApplicationLabel = 0xFF;
constexpr uint8_t kCommentLabel = 0xFE;
constexpr uint8_t kPlainTextLabel = 0x01;

// The open file and the log channel the block loop reads and reports through.
struct Io {
    GifFile& file;
    LogState& log;
    platform::Machine& m;
};

void report(Io& io, std::string_view line) { report_line(io.log, io.m, line); }
void log_only(Io& io, std::string_view line) { log_line(io.log, io.m, line); }

std::string as_text(const uint8_t* bytes, size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// ---- reading: a block's bytes into its record ------------------------------------

// One data sub-block; false at the size byte 0 that ends the sequence (also read past the
// end of the file).
bool next_sub_block(GifFile& f, SubBlockRecord& b) {
    read_record(f, &b.size, 1);
    if (b.size == 0) return false;
    b.data.resize(b.size);
    b.data.resize(read_bytes(f, reinterpret_cast<uint8_t*>(b.data.data()), b.size));
    return true;
}

// The data sub-blocks up to their terminator: each is handed to `each` as it is read (its
// lines are written from it there) and kept in the record while their bytes stay within
// `keep` (0 keeps none), so that a walk holds no more of an extension of any size.
template <typename Each>
void read_sub_blocks(GifFile& f, BlockRecord& r, size_t keep, Each&& each) {
    r.data_offset = file_position(f);
    size_t kept = 0;
    SubBlockRecord b;
    while (next_sub_block(f, b)) {
        each(b);
        if (keep == 0 || r.sub_blocks_cut) continue;
        kept += b.data.size();
        if (kept > keep) {
            r.sub_blocks_cut = true;
        } else {
            r.sub_blocks.push_back(b);
        }
    }
}

// Graphic control extension (label F9h), laid out as
//   block size (must be 4), packed (bits 4..2 disposal, bit 1 user input, bit 0
//   transparent colour flag), delay time (16 bits, hundredths of a second),
//   transparent colour index, block terminator (must be 0).
// Returns the fatal format error of a wrong size or terminator, if any.
std::optional<text::FormatFault> read_graphic_control(GifFile& f, uint64_t offset, GraphicControlFields& g) {
    std::array<uint8_t, 6> b{};
    read_record(f, b.data(), b.size());
    g.block_size = b[0];
    g.disposal = (b[1] & 0x1C) >> 2;
    g.user_input = (b[1] & 0x02) != 0;
    g.transparent = (b[1] & 0x01) != 0;
    g.delay = static_cast<uint16_t>(b[2] | (b[3] << 8));
    g.transparent_index = b[4];
    g.terminator = b[5];
    if (g.block_size != 4) return text::FormatFault{text::FormatError::GceBlockSize, 0, offset + 2};
    if (g.terminator != 0) return text::FormatFault{text::FormatError::GceTerminator, 0, offset + 7};
    return std::nullopt;
}

// Application extension (label FFh): block size 11, identifier (8 bytes), authentication
// code (3 bytes), then sub-blocks (read_application_data). Returns the fatal format error
// of a wrong block size, if any.
std::optional<text::FormatFault> read_application(GifFile& f, BlockRecord& r) {
    ApplicationFields& a = r.application;
    read_record(f, &a.block_size, 1);
    if (a.block_size != 11)
        return text::FormatFault{text::FormatError::ApplicationLength, a.block_size, r.offset + 2};
    std::array<uint8_t, 8> identifier{};
    std::array<uint8_t, 3> authentication{};
    read_record(f, identifier.data(), identifier.size());
    read_record(f, authentication.data(), authentication.size());
    a.identifier = as_text(identifier.data(), identifier.size());
    a.authentication = as_text(authentication.data(), authentication.size());
    return std::nullopt;
}

// The NETSCAPE2.0 loop sub-block is 03 01 count (16 bits); one cut short by the end of the
// file has no count: it is data.
void find_loop(ApplicationFields& a, SubBlockRecord& b) {
    const bool netscape = a.identifier == "NETSCAPE" && a.authentication == "2.0";
    b.loop = netscape && b.size == 3 && b.data.size() == 3 && b.data[0] == 1;
    if (!b.loop) return;
    b.loop_count = static_cast<uint16_t>(static_cast<uint8_t>(b.data[1]) | (static_cast<uint8_t>(b.data[2]) << 8));
    a.loop_count = b.loop_count;
}

// ---- writing: the lines of a record ----------------------------------------------

// The graphic control extension's lines; with a fault, the heading only.
void log_graphic_control(Io& io, const GraphicControlFields& g, bool fault) {
    if (!lines_written(io.log)) return;
    report(io, "");
    report(io, "Graphic Control Extension:");
    if (fault) return;
    if (g.disposal > 3) {
        report(io, "  invalid disposal method:" + text::number_text(g.disposal) + " - changed to 0.");
    } else {
        log_only(io, "  disposal method:" + text::number_text(g.disposal));
    }
    log_only(io, "  delay time:" + text::picture_text("#####.##", g.delay / 100.0) + " seconds");
    log_only(io, g.user_input ? "  user input flag is set" : "  user input flag is NOT set");
    if (g.transparent) {
        log_only(io, "  transparent color is set to palette entry" + text::number_text(g.transparent_index));
    } else {
        log_only(io, "  transparent color flag is NOT set");
    }
}

// The application extension's lines before its sub-blocks; with a fault, the empty line only.
void log_application(Io& io, const BlockRecord& r, bool fault) {
    if (!lines_written(io.log)) return;
    log_only(io, "");
    if (fault) return;
    log_only(io, "Application Extension:");
    log_only(io, "  identifier: " + r.application.identifier);
    log_only(io, "  authentication code: " + r.application.authentication);
}

void log_application_data(Io& io, const SubBlockRecord& b) {
    if (!lines_written(io.log)) return;
    if (b.loop) {
        log_only(io, "  loop count:" + text::number_text(b.loop_count));
    } else {
        log_only(io, "  data block:" + text::number_text(b.size) + " bytes:");
        log_only(io, b.data);
    }
}

// Comment extension (label FEh): every sub-block is logged as it is.
void log_comment(Io& io) {
    if (!lines_written(io.log)) return;
    log_only(io, "");
    log_only(io, "Comment Extension:");
}

void log_comment_data(Io& io, const SubBlockRecord& b) {
    if (!lines_written(io.log)) return;
    log_only(io, "  data block: ");
    log_only(io, b.data);
}

void log_bypassed(Io& io, const BlockRecord& r) {
    if (!lines_written(io.log)) return;
    log_only(io, "");
    report(io, "Extension block with ID" + text::number_text(r.label) + " bypassed.");
}

// ---- applying: what a record leaves for the images that follow --------------------

void apply_graphic_control(GraphicControl& g, const GraphicControlFields& f, bool use_transparency) {
    g.gce_pending = f.block_size;
    g.disposal_method = f.disposal > 3 ? 0 : f.disposal;
    g.delay_time = f.delay;
    // Waiting for the user's key: a zero delay would give no time to press it.
    g.user_input_flag = f.user_input;
    if (f.user_input && g.delay_time == 0) g.delay_time = 500;
    g.transparent_index = f.transparent_index;
    g.transparency_active = f.transparent && use_transparency;
}

// The loop resumes at the block after this extension, also when further sub-blocks
// follow the loop sub-block, with the graphic control state as it stands here: many
// encoders write the first image's extension before the loop extension.
void apply_application(WalkState& w, const ApplicationFields& a, const GraphicControl& g) {
    if (!a.loop_count) return;
    w.loop_count = *a.loop_count;
    w.loop_restart_position = a.loop_restart_position;
    w.loop_graphic_control = g;
}

BlockKind extension_kind(uint8_t label) {
    switch (label) {
    case kGraphicControlLabel: return BlockKind::GraphicControl;
    case kApplicationLabel: return BlockKind::Application;
    case kCommentLabel: return BlockKind::Comment;
    case kPlainTextLabel: return BlockKind::PlainText;
    default: return BlockKind::Extension;
    }
}

// The graphic control extension of the block at `offset` after its label: read into
// `fields`, written and applied.
std::optional<text::FormatFault> graphic_control(Io& io, GraphicControl& g, bool use_transparency, uint64_t offset,
                                                 GraphicControlFields& fields) {
    const auto fault = read_graphic_control(io.file, offset, fields);
    log_graphic_control(io, fields, fault.has_value());
    if (!fault) apply_graphic_control(g, fields, use_transparency);
    return fault;
}

// One extension after its label (in `r`): what follows it, read into `r`, written and
// applied; its sub-blocks stay in `r` up to `keep` bytes.
std::optional<text::FormatFault> extension(Io& io, GraphicControl& g, WalkState& w,
                                           bool use_transparency, BlockRecord& r, size_t keep) {
    r.kind = extension_kind(r.label);
    std::optional<text::FormatFault> fault;
    switch (r.kind) {
    case BlockKind::GraphicControl:
        fault = graphic_control(io, g, use_transparency, r.offset, r.graphic_control);
        break;
    case BlockKind::Application:
        fault = read_application(io.file, r);
        log_application(io, r, fault.has_value());
        if (fault) break;
        read_sub_blocks(io.file, r, keep, [&](SubBlockRecord& b) {
            find_loop(r.application, b);
            log_application_data(io, b);
        });
        // The loop resumes at the block after this extension.
        if (r.application.loop_count) r.application.loop_restart_position = file_position(io.file);
        apply_application(w, r.application, g);
        break;
    case BlockKind::Comment:
        log_comment(io);
        read_sub_blocks(io.file, r, keep, [&](const SubBlockRecord& b) { log_comment_data(io, b); });
        break;
    default:
        log_bypassed(io, r);
        read_sub_blocks(io.file, r, keep, [](const SubBlockRecord&) {});
        break;
    }
    return fault;
}

// The record of the image whose separator is at `offset`, which the descriptor fills: a
// new one while records are kept; else the one there (the descriptor sets every field of
// it that it reads), without an earlier image's local table.
void start_image_record(Records& rec, uint64_t offset) {
    if (rec.on) {
        rec.image = BlockRecord{};
    } else {
        rec.image.image.local_table.reset();
    }
    rec.image.kind = BlockKind::Image;
    rec.image.offset = offset;
}

}  // namespace

void clear_graphic_control(GraphicControl& g) { g.gce_pending = 0; }

void start_walk(WalkState& w, uint64_t first_block_position) {
    w.display_pass = 1;
    w.first_block_position = first_block_position;
    w.loop_restart_position = 0;
    w.loop_graphic_control = {};
    w.image_since_restart = false;
}

void image_decoded(WalkState& w) { w.image_since_restart = true; }

void walk_again(WalkState& w, LogState& log, GraphicControl& g, GifFile& f) {
    w.display_pass = 2;
    log.logging_on = false;
    // An extension left pending by an interrupted image or an image-less end of the walk
    // must not apply to the first image of the new walk.
    clear_graphic_control(g);
    set_file_position(f, w.first_block_position);
}

void restart_loop(WalkState& w, LogState& log, GraphicControl& g, GifFile& f) {
    log.logging_on = false;
    log.images_shown = 1;
    // An extension left before the trailer belongs to no image of the next walk.
    g = w.loop_graphic_control;
    set_file_position(f, w.loop_restart_position);
    if (w.loop_count > 0) {
        --w.loop_count;
        if (w.loop_count == 0) w.loop_restart_position = 0;
    }
    w.image_since_restart = false;
}

const char* to_string(BlockEnd e) {
    switch (e) {
    case BlockEnd::Image: return "Image";
    case BlockEnd::Trailer: return "Trailer";
    case BlockEnd::Fault: return "Fault";
    case BlockEnd::Kept: return "Kept";
    }
    return "?";
}

BlockLoopOutcome block_loop(GifFile& f, LogState& log, platform::Machine& m, GraphicControl& g,
                            WalkState& w, bool use_transparency, Records& rec) {
    Io io{f, log, m};
    for (;;) {
        const uint64_t offset = file_position(f);
        uint8_t introducer = 0;
        read_record(f, &introducer, 1);
        if (introducer == kImageSeparator) {
            start_image_record(rec, offset);
            log_only(io, "");
            report(io, "Image descriptor block:");
            return {BlockEnd::Image, {}};
        }
        if (introducer == kTrailer) {
            if (rec.on) {
                BlockRecord r;
                r.offset = offset;
                r.length = 1;
                keep_block(rec, std::move(r));
            }
            return {BlockEnd::Trailer, {}};
        }
        if (introducer != kExtensionIntroducer)
            return {BlockEnd::Fault, {text::FormatError::BadBlockId, introducer, offset}};
        uint8_t label = 0;
        read_record(f, &label, 1);
        std::optional<text::FormatFault> fault;
        if (label == kGraphicControlLabel && !rec.on) {
            // No record is kept: the fields alone.
            GraphicControlFields fields;
            fault = graphic_control(io, g, use_transparency, offset, fields);
        } else {
            BlockRecord r;
            r.offset = offset;
            r.label = label;
            fault = extension(io, g, w, use_transparency, r, rec.on ? rec.keep_limit : 0);
            r.length = file_position(f) - r.offset;
            keep_block(rec, std::move(r));
        }
        if (fault) return {BlockEnd::Fault, *fault};
        if (rec.kept) return {BlockEnd::Kept, {}};
    }
}

void each_sub_block(const BlockRecord& r, GifFile* f, const std::function<void(const SubBlockRecord&)>& each) {
    for (const SubBlockRecord& b : r.sub_blocks) each(b);
    if (!r.sub_blocks_cut || f == nullptr) return;
    const uint64_t back = file_position(*f);
    const uint64_t end = r.offset + r.length;
    set_file_position(*f, r.data_offset);
    SubBlockRecord b;
    for (size_t i = 0; file_position(*f) < end && next_sub_block(*f, b); ++i) {
        if (i >= r.sub_blocks.size()) each(b);
    }
    set_file_position(*f, back);
}

}  // namespace gif
