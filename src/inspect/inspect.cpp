// The analyses' four entry points: each hands what the walk found to the analyses that
// are on.
#include "inspect/inspect.h"

#include <algorithm>

namespace inspect {

bool rasters_wait(const Inspection& ins) {
    // The timeline and the page draw every frame from its raster.
    return ins.rasters && ins.stats_on && !ins.stats.plain && !ins.timeline_on && !ins.page_on;
}

void start_file(Inspection& ins, const gif::FileRecord& file) {
    if (ins.page_on) page_start(ins.page, file, std::move(ins.lines));
    if (ins.stats_on) {
        ins.stats.max_pixels = ins.max_pixels;
        stats_start_file(ins.stats, file);
    }
    if (ins.timeline_on) {
        ins.timeline.max_pixels = ins.max_pixels;
        timeline_start(ins.timeline, file);
    }
    if (ins.check_on) {
        start_check(ins.check, file.file_length);
        // A page takes the findings whole, and so does a gatherer: the others get them as
        // they come.
        const CheckOptions& o = ins.check_options;
        if (!ins.page_on && o.gather == nullptr && !o.plain)
            stream_findings(ins.check, o.json, file.file_name, o.out, o.held_in_memory);
        check_header(ins.check, file.header);
    }
}

void take_block(Inspection& ins, gif::BlockRecord block) {
    if (ins.stats_on) stats_take_block(ins.stats, block);
    if (ins.timeline_on) timeline_block(ins.timeline, block);
    if (ins.check_on) check_block(ins.check, block, nullptr, ins.file);
    // Last: the page keeps the record itself (a comment of any length is not copied).
    if (ins.page_on) page_block(ins.page, std::move(block), std::move(ins.lines));
}

void take_image(Inspection& ins, const ImageData& image) {
    if (ins.page_on) page_block(ins.page, gif::BlockRecord(image.block), std::move(ins.lines));
    if (ins.stats_on) stats_take_image(ins.stats, image);
    // An image whose descriptor was rejected was never decoded: no frame.
    if (ins.timeline_on && image.lzw != nullptr) {
        timeline_image(ins.timeline, image.block, image.raster, image.too_large);
        if (ins.page_on) page_frame(ins.page, ins.timeline);
    }
    if (ins.check_on) check_block(ins.check, image.block, image.lzw, ins.file);
}

int end_file(Inspection& ins, const gif::FileRecord& file, std::FILE* out, std::FILE* err) {
    int status = 0;
    const auto fold = [&](int s) { status = s < 0 || status < 0 ? std::min({status, s, -1}) : std::max(status, s); };
    // With the page on, the others run for it: what they find is its content, not the
    // run's status (an output that failed still is).
    const auto fold_other = [&](int s) { fold(ins.page_on ? std::min(s, 0) : s); };
    if (ins.check_on) {
        check_end(ins.check, file.fault);
        // On a page the findings are part of its data; else they are the output.
        if (ins.page_on) {
            ins.page.page.findings_json = writer::findings_json(take_findings(ins.check));
        } else {
            const int written = write_findings(ins.check, ins.check_options, file, out);
            if (written == kFindingsLost) say_findings_lost(ins.check, file.file_name, err);
            fold(written);
        }
    }
    if (ins.stats_on) fold_other(stats_end_file(ins.stats, file));
    if (ins.timeline_on) fold_other(timeline_end(ins.timeline, file, err));
    // The page comes last: it embeds what the other analyses wrote for it.
    if (ins.page_on) fold(page_end(ins.page, file, std::move(ins.lines), ins.deferred_message, out, err));
    return status;
}

}  // namespace inspect
