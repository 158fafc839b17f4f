// The block loop: introducers, the graphic control, application and comment extensions,
// bypassed extensions, and the trailer with the NETSCAPE animation loop.
#include <array>
#include <string>

#include "driver/program.h"

namespace gif {

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;  // "!"
constexpr uint8_t kImageSeparator = 0x2C;       // ","
constexpr uint8_t kTrailer = 0x3B;              // ";"
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kApplicationLabel = 0xFF;
constexpr uint8_t kCommentLabel = 0xFE;

std::string as_text(const uint8_t* bytes, size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// One data sub-block: its size byte (0 ends the sequence) and the bytes present of it.
struct SubBlock {
    uint8_t size = 0;
    size_t present = 0;
    std::array<uint8_t, 255> data{};
};

bool next_sub_block(Program& p, SubBlock& b) {
    read_record(p, &b.size, 1);
    if (b.size == 0) return false;
    b.present = read_bytes(p, b.data.data(), b.size);
    return true;
}

void skip_sub_blocks(Program& p) {
    SubBlock b;
    while (next_sub_block(p, b)) {
    }
}

// Graphic control extension (label F9h), laid out as
//   block size (must be 4), packed (bits 4..2 disposal, bit 1 user input, bit 0
//   transparent colour flag), delay time (16 bits, hundredths of a second),
//   transparent colour index, block terminator (must be 0).
// Returns Step::BlockLoop, or the fatal-error step for a wrong size or terminator.
Step graphic_control_extension(Program& p) {
    report_line(p, "");
    report_line(p, "Graphic Control Extension:");
    std::array<uint8_t, 6> r{};
    read_record(p, r.data(), r.size());
    if (r[0] != 4) return fatal_format_error(p, {text::FormatError::GceBlockSize});
    if (r[5] != 0) return fatal_format_error(p, {text::FormatError::GceTerminator});

    GraphicControl& g = p.gce;
    g.gce_pending = r[0];
    const uint8_t packed = r[1];
    g.delay_time = static_cast<uint16_t>(r[2] | (r[3] << 8));
    g.transparent_index = r[4];

    const int disposal = (packed & 0x1C) >> 2;
    if (disposal > 3) {
        report_line(p, "  invalid disposal method:" + text::number_text(disposal) + " - changed to 0.");
        g.disposal_method = 0;
    } else {
        log_line(p, "  disposal method:" + text::number_text(disposal));
        g.disposal_method = disposal;
    }
    log_line(p, "  delay time:" + text::picture_text("#####.##", g.delay_time / 100.0) + " seconds");

    g.user_input_flag = (packed & 0x02) ? 1 : 0;
    if (g.user_input_flag == 1) {
        // Waiting for the user's key: a zero delay would give no time to press it.
        if (g.delay_time == 0) g.delay_time = 500;
        log_line(p, "  user input flag is set");
    } else {
        log_line(p, "  user input flag is NOT set");
    }

    g.transparency_active = packed & 0x01;
    if (g.transparency_active == 1) {
        log_line(p, "  transparent color is set to palette entry" + text::number_text(g.transparent_index));
        if (p.view.use_transparency == 0) g.transparency_active = 0;
    } else {
        log_line(p, "  transparent color flag is NOT set");
    }
    return Step::BlockLoop;
}

// Application extension (label FFh): block size 11, identifier (8 bytes), authentication
// code (3 bytes), then sub-blocks. The NETSCAPE2.0 loop sub-block is 03 01 count(16 bits).
Step application_extension(Program& p) {
    log_line(p, "");
    uint8_t size = 0;
    read_record(p, &size, 1);
    if (size != 11) return fatal_format_error(p, {text::FormatError::ApplicationLength, size});
    log_line(p, "Application Extension:");
    std::array<uint8_t, 8> identifier{};
    std::array<uint8_t, 3> authentication{};
    read_record(p, identifier.data(), identifier.size());
    log_line(p, "  identifier: " + as_text(identifier.data(), identifier.size()));
    read_record(p, authentication.data(), authentication.size());
    log_line(p, "  authentication code: " + as_text(authentication.data(), authentication.size()));
    const bool netscape = as_text(identifier.data(), 8) == "NETSCAPE" &&
                          as_text(authentication.data(), 3) == "2.0";

    bool loop_met = false;
    SubBlock b;
    while (next_sub_block(p, b)) {
        // A loop sub-block cut short by the end of the file has no count: it is data.
        if (netscape && b.size == 3 && b.present == 3 && b.data[0] == 1) {
            p.walk.loop_count = static_cast<uint16_t>(b.data[1] | (b.data[2] << 8));
            log_line(p, "  loop count:" + text::number_text(p.walk.loop_count));
            loop_met = true;
        } else {
            log_line(p, "  data block:" + text::number_text(b.size) + " bytes:");
            log_line(p, as_text(b.data.data(), b.present));
        }
    }
    // The loop resumes at the block after this extension, also when further sub-blocks
    // follow the loop sub-block.
    if (loop_met) p.walk.loop_restart_position = file_position(p);
    return Step::BlockLoop;
}

// Comment extension (label FEh): every sub-block is logged as it is.
void comment_extension(Program& p) {
    log_line(p, "");
    log_line(p, "Comment Extension:");
    SubBlock b;
    while (next_sub_block(p, b)) {
        log_line(p, "  data block: ");
        log_line(p, as_text(b.data.data(), b.present));
    }
}

void bypassed_extension(Program& p, uint8_t label) {
    log_line(p, "");
    report_line(p, "Extension block with ID" + text::number_text(label) + " bypassed.");
    skip_sub_blocks(p);
}

// Returns Step::BlockLoop to walk again from the loop restart position, else the command wait.
Step trailer(Program& p) {
    WalkState& w = p.walk;
    // An animation that drew nothing since it last started over would repeat without end
    // and without ever polling a key: it ends in the command wait instead.
    if (w.loop_restart_position == 0 || !w.image_since_restart) return Step::AwaitCommand;
    // Images that end before their first code is drawn (an end code first, no data) poll
    // no key: the keyboard is looked at once each time round, so a key still stops the
    // animation.
    platform::Key key;
    if (!p.view.interrupted && p.machine.poll_key(key)) {
        p.view.interrupt_key = key;
        p.view.interrupted = true;
        return Step::AwaitCommand;
    }
    p.log.logging_on = 0;
    p.log.images_shown = 1;
    set_file_position(p, w.loop_restart_position);
    if (w.loop_count > 0) {
        --w.loop_count;
        if (w.loop_count == 0) w.loop_restart_position = 0;
    }
    w.image_since_restart = false;
    return Step::BlockLoop;
}

}  // namespace

void start_walk(Program& p) {
    p.walk.display_pass = 1;
    p.walk.first_block_position = file_position(p);
    p.walk.loop_restart_position = 0;
    p.walk.image_since_restart = false;
    p.view.scroll_x = 0;
    p.view.scroll_y = 0;
    p.view.extent_right = 0;
    p.view.extent_bottom = 0;
}

Step block_loop(Program& p) {
    for (;;) {
        uint8_t introducer = 0;
        read_record(p, &introducer, 1);
        if (introducer == kImageSeparator) {
            log_line(p, "");
            report_line(p, "Image descriptor block:");
            return Step::ImageDescriptor;
        }
        if (introducer == kTrailer) return trailer(p);
        if (introducer != kExtensionIntroducer)
            return fatal_format_error(p, {text::FormatError::BadBlockId, introducer});
        uint8_t label = 0;
        read_record(p, &label, 1);
        Step next = Step::BlockLoop;
        switch (label) {
        case kGraphicControlLabel: next = graphic_control_extension(p); break;
        case kApplicationLabel: next = application_extension(p); break;
        case kCommentLabel: comment_extension(p); break;
        default: bypassed_extension(p, label); break;
        }
        if (next != Step::BlockLoop) return next;
    }
}

}  // namespace gif
