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

// One data sub-block: its size byte (0 ends the sequence) and the bytes present of it.
struct SubBlock {
    uint8_t size = 0;
    size_t present = 0;
    std::array<uint8_t, 255> data{};
};

bool next_sub_block(GifFile& f, SubBlock& b) {
    read_record(f, &b.size, 1);
    if (b.size == 0) return false;
    b.present = read_bytes(f, b.data.data(), b.size);
    return true;
}

void skip_sub_blocks(GifFile& f) {
    SubBlock b;
    while (next_sub_block(f, b)) {
    }
}

// Graphic control extension (label F9h), laid out as
//   block size (must be 4), packed (bits 4..2 disposal, bit 1 user input, bit 0
//   transparent colour flag), delay time (16 bits, hundredths of a second),
//   transparent colour index, block terminator (must be 0).
// Returns the fatal format error of a wrong size or terminator, if any.
std::optional<text::FormatFault> graphic_control_extension(Io& io, GraphicControl& g,
                                                           bool use_transparency) {
    report(io, "");
    report(io, "Graphic Control Extension:");
    std::array<uint8_t, 6> r{};
    read_record(io.file, r.data(), r.size());
    if (r[0] != 4) return text::FormatFault{text::FormatError::GceBlockSize};
    if (r[5] != 0) return text::FormatFault{text::FormatError::GceTerminator};

    g.gce_pending = r[0];
    const uint8_t packed = r[1];
    g.delay_time = static_cast<uint16_t>(r[2] | (r[3] << 8));
    g.transparent_index = r[4];

    const int disposal = (packed & 0x1C) >> 2;
    if (disposal > 3) {
        report(io, "  invalid disposal method:" + text::number_text(disposal) + " - changed to 0.");
        g.disposal_method = 0;
    } else {
        log_only(io, "  disposal method:" + text::number_text(disposal));
        g.disposal_method = disposal;
    }
    log_only(io, "  delay time:" + text::picture_text("#####.##", g.delay_time / 100.0) + " seconds");

    g.user_input_flag = (packed & 0x02) != 0;
    if (g.user_input_flag) {
        // Waiting for the user's key: a zero delay would give no time to press it.
        if (g.delay_time == 0) g.delay_time = 500;
        log_only(io, "  user input flag is set");
    } else {
        log_only(io, "  user input flag is NOT set");
    }

    g.transparency_active = (packed & 0x01) != 0;
    if (g.transparency_active) {
        log_only(io, "  transparent color is set to palette entry" + text::number_text(g.transparent_index));
        if (!use_transparency) g.transparency_active = false;
    } else {
        log_only(io, "  transparent color flag is NOT set");
    }
    return std::nullopt;
}

// Application extension (label FFh): block size 11, identifier (8 bytes), authentication
// code (3 bytes), then sub-blocks. The NETSCAPE2.0 loop sub-block is 03 01 count(16 bits).
// Returns the fatal format error of a wrong block size, if any.
std::optional<text::FormatFault> application_extension(Io& io, const GraphicControl& g, WalkState& w) {
    log_only(io, "");
    uint8_t size = 0;
    read_record(io.file, &size, 1);
    if (size != 11) return text::FormatFault{text::FormatError::ApplicationLength, size};
    log_only(io, "Application Extension:");
    std::array<uint8_t, 8> identifier{};
    std::array<uint8_t, 3> authentication{};
    read_record(io.file, identifier.data(), identifier.size());
    log_only(io, "  identifier: " + as_text(identifier.data(), identifier.size()));
    read_record(io.file, authentication.data(), authentication.size());
    log_only(io, "  authentication code: " + as_text(authentication.data(), authentication.size()));
    const bool netscape = as_text(identifier.data(), 8) == "NETSCAPE" &&
                          as_text(authentication.data(), 3) == "2.0";

    bool loop_met = false;
    SubBlock b;
    while (next_sub_block(io.file, b)) {
        // A loop sub-block cut short by the end of the file has no count: it is data.
        if (netscape && b.size == 3 && b.present == 3 && b.data[0] == 1) {
            w.loop_count = static_cast<uint16_t>(b.data[1] | (b.data[2] << 8));
            log_only(io, "  loop count:" + text::number_text(w.loop_count));
            loop_met = true;
        } else {
            log_only(io, "  data block:" + text::number_text(b.size) + " bytes:");
            log_only(io, as_text(b.data.data(), b.present));
        }
    }
    // The loop resumes at the block after this extension, also when further sub-blocks
    // follow the loop sub-block, with the graphic control state as it stands here: many
    // encoders write the first image's extension before the loop extension.
    if (loop_met) {
        w.loop_restart_position = file_position(io.file);
        w.loop_graphic_control = g;
    }
    return std::nullopt;
}

// Comment extension (label FEh): every sub-block is logged as it is.
void comment_extension(Io& io) {
    log_only(io, "");
    log_only(io, "Comment Extension:");
    SubBlock b;
    while (next_sub_block(io.file, b)) {
        log_only(io, "  data block: ");
        log_only(io, as_text(b.data.data(), b.present));
    }
}

void bypassed_extension(Io& io, uint8_t label) {
    log_only(io, "");
    report(io, "Extension block with ID" + text::number_text(label) + " bypassed.");
    skip_sub_blocks(io.file);
}

// One extension after its introducer: the label and what follows it.
std::optional<text::FormatFault> extension(Io& io, GraphicControl& g, WalkState& w,
                                           bool use_transparency) {
    uint8_t label = 0;
    read_record(io.file, &label, 1);
    switch (label) {
    case kGraphicControlLabel: return graphic_control_extension(io, g, use_transparency);
    case kApplicationLabel: return application_extension(io, g, w);
    case kCommentLabel: comment_extension(io); return std::nullopt;
    default: bypassed_extension(io, label); return std::nullopt;
    }
}

}  // namespace

void clear_graphic_control(GraphicControl& g) { g.gce_pending = 0; }

void start_walk(WalkState& w, uint32_t first_block_position) {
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
    }
    return "?";
}

BlockLoopOutcome block_loop(GifFile& f, LogState& log, platform::Machine& m, GraphicControl& g,
                            WalkState& w, bool use_transparency) {
    Io io{f, log, m};
    for (;;) {
        uint8_t introducer = 0;
        read_record(f, &introducer, 1);
        if (introducer == kImageSeparator) {
            log_only(io, "");
            report(io, "Image descriptor block:");
            return {BlockEnd::Image, {}};
        }
        if (introducer == kTrailer) return {BlockEnd::Trailer, {}};
        if (introducer != kExtensionIntroducer)
            return {BlockEnd::Fault, {text::FormatError::BadBlockId, introducer}};
        if (const auto fault = extension(io, g, w, use_transparency)) return {BlockEnd::Fault, *fault};
    }
}

}  // namespace gif
