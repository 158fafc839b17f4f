// The road of one file: a flat loop of steps. Each step hands the modules the groups they
// read or write, and the decisions of driver/steps.cpp name the step that follows.
#include "driver/driver.h"
#include "driver/steps.h"

namespace driver {

Step fatal_format_error(Program& p, const text::FormatFault& fault) {
    const FaultRule rule = fatal_format_rule(p.log.images_shown);
    gif::keep_fault(p.records, fault, text::fatal_message(fault, !rule.at_once));
    if (rule.at_once) {
        gif::report_fault(p.log, p.machine, fault);
    } else {
        gif::defer_fault(p.log, fault);
    }
    return rule.next;
}

Step fault_after_keep(Program& p, const text::FormatFault& fault) {
    if (!p.records.kept) return fatal_format_error(p, fault);
    p.fault = fault;
    return Step::FormatFault;
}

namespace {

constexpr uint16_t kReportMode = 0x13;

Step read_header(Program& p) {
    const auto fault =
        gif::read_gif_header(p.file, p.log, p.machine, p.run.file_name, p.header, p.palette, p.records);
    if (fault) return fatal_format_error(p, *fault);
    gif::start_walk(p.walk, gif::file_position(p.file));
    view::reset_view(p.view);
    return Step::BlockLoop;
}

Step block_loop(Program& p) {
    const gif::BlockLoopOutcome o =
        gif::block_loop(p.file, p.log, p.machine, p.gce, p.walk, p.view.use_transparency, p.records);
    if (o.end == gif::BlockEnd::Fault) return fault_after_keep(p, o.fault);
    return after_block_loop(o, p.walk);
}

// Images that end before their first code is drawn (an end code first, no data) poll no
// key: the keyboard is looked at once each time round, so a key still stops the animation.
Step loop_restart(Program& p) {
    if (view::key_interrupts(p.machine, p.view)) return Step::AwaitCommand;
    gif::restart_loop(p.walk, p.log, p.gce, p.file);
    return Step::BlockLoop;
}

Step image_descriptor(Program& p) {
    const gif::DescriptorOutcome o = gif::read_image_descriptor(
        p.file, p.log, p.machine, p.header, p.palette, p.tables, p.view.scroll_x, p.view.scroll_y, p.image,
        p.records);
    // Every walk widens the extent (an interrupted first walk may not have met every image).
    view::widen_extent(p.view, o.right_edge, o.bottom_edge);
    if (o.fault) {
        gif::keep_image(p.records, gif::file_position(p.file), 0, 0);
        return fault_after_keep(p, *o.fault);
    }
    decode::read_first_sub_block(p.file, p.block);
    return after_image_descriptor(p.log.images_shown);
}

Step mode_menu(Program& p) {
    // The first image's far corner from the logical screen's origin (the viewport is still there).
    const uint16_t mode = view::mode_menu(p.machine, p.video, p.image.image_right + 1, p.image.image_bottom + 1);
    video::choose_display_mode(p.video, mode);
    return Step::DecodeImage;
}

}  // namespace

DecodeEnd run_decode(Program& p) {
    const decode::Placement place{p.image, p.gce};
    return run_decode(p, p.video, p.cursor, place, p.log.images_shown == 0);
}

DecodeEnd run_decode(Program& p, video::VideoState& video, decode::Cursor& cursor, const decode::Placement& place,
                     bool first_image) {
    platform::Key key;
    const decode::DecodeOutcome o =
        decode::decode_image(p.machine, video, cursor, place, p.file, p.block, p.palette, p.lzw, first_image, key);
    if (o != decode::DecodeOutcome::Stopped) {
        gif::count_image(p.log);
        gif::image_decoded(p.walk);
    }
    if (o == decode::DecodeOutcome::Interrupted) view::take_interrupt(p.view, key);
    // The records are kept by the roads that show nothing (a file position is a call to the
    // C library).
    if (o != decode::DecodeOutcome::Stopped && p.records.on)
        gif::keep_image(p.records, gif::file_position(p.file), p.lzw.codes_read, p.lzw.pixels_decoded);
    // The zero byte that is not there is the byte just read.
    if (o == decode::DecodeOutcome::MissingZeroByte)
        return {o, fault_after_keep(p, {text::FormatError::MissingZeroByte, 0, gif::file_position(p.file) - 1})};
    // images_shown has counted the image just begun.
    return {o, after_decode(o, p.log.images_shown)};
}

namespace {

Step decode_image(Program& p) { return run_decode(p).next; }

Step after_image(Program& p) {
    const view::AfterImage a = view::after_image(p.machine, p.view, p.gce, p.image, p.video, p.header.background);
    // The extension applied to this image only.
    gif::clear_graphic_control(p.gce);
    return after_image_wait(a);
}

Step redisplay(Program& p) {
    view::redisplay(p.machine, p.view, p.video, p.header.background, p.log.images_shown > 0);
    gif::walk_again(p.walk, p.log, p.gce, p.file);
    return Step::BlockLoop;
}

Step end_file(Program& p) {
    if (view::end_file(p.machine, p.view, p.video, p.log.images_shown > 0)) gif::palette_faded(p.palette);
    return Step::CloseFile;
}

// The report walk's own steps: the images go to mode 13h without a menu (nobody sees
// them), and an image's pause and disposal are passed over.
Step report_mode(Program& p) {
    video::choose_display_mode(p.video, kReportMode);
    return Step::DecodeImage;
}

Step report_after_image(Program& p) {
    gif::clear_graphic_control(p.gce);
    return Step::BlockLoop;
}

}  // namespace

Step run_report_step(Program& p, Step s) {
    switch (report_step(s)) {
    case Step::ModeMenu: return report_mode(p);
    case Step::AfterImage: return report_after_image(p);
    default: return run_step(p, report_step(s));
    }
}

Step run_step(Program& p, Step s) {
    switch (s) {
    case Step::ReadHeader: return read_header(p);
    case Step::BlockLoop: return block_loop(p);
    case Step::LoopRestart: return loop_restart(p);
    case Step::ImageDescriptor: return image_descriptor(p);
    case Step::ModeMenu: return mode_menu(p);
    case Step::DecodeImage: return decode_image(p);
    case Step::AfterImage: return after_image(p);
    case Step::AwaitCommand: return after_command(view::await_command(p.machine, p.view, p.video));
    case Step::Redisplay: return redisplay(p);
    case Step::EndFile: return end_file(p);
    case Step::CloseFile: close_file(p); return Step::Done;
    case Step::FormatFault: return fatal_format_error(p, p.fault);
    case Step::Done: return Step::Done;
    }
    return Step::Done;
}

void run_file(Program& p) {
    for (Step s = Step::ReadHeader; s != Step::Done;) s = run_step(p, s);
}

}  // namespace driver
