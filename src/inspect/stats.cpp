// The stats analysis: the byte budget, each frame's figures, and what could be saved.
#include "inspect/stats.h"

#include <algorithm>
#include <string>

namespace inspect {

namespace {

using writer::Part;
using writer::SavingKind;

constexpr uint64_t kHeaderBytes = 13;
constexpr uint64_t kDescriptorBytes = 10;  // the separator and the 9 bytes of the descriptor

void add(StatsState& s, Part p, uint64_t bytes, uint64_t count = 1) {
    writer::PartFigures& f = writer::part(s.budget, p);
    f.count += count;
    f.bytes += bytes;
}

writer::Saving& saving(StatsState& s, SavingKind k) { return s.savings[static_cast<size_t>(k)]; }

void note_saving(StatsState& s, SavingKind k, uint64_t bytes, uint64_t frame = 0) {
    writer::Saving& v = saving(s, k);
    if (v.count == 0) v.first_frame = frame;
    ++v.count;
    v.bytes += bytes;
}

Part application_part(const gif::ApplicationFields& a) {
    if (a.identifier == "NETSCAPE") return Part::Netscape;
    if (a.identifier == "XMP Data") return Part::Xmp;
    if (a.identifier == "ICCRGBG1") return Part::Icc;
    return Part::OtherApplications;
}

// The image's bytes after its descriptor and local table, in their parts.
void image_budget(StatsState& s, const gif::BlockRecord& block, const ImageFacts& facts) {
    // rest is what the block still has to give, and the descriptor and table take at most that, so
    // a block cut short is not charged beyond its length: a length of 8 is all descriptor and ends
    // there.
    uint64_t rest = block.length;
    const uint64_t descriptor = std::min(rest, kDescriptorBytes);
    add(s, Part::ImageDescriptors, descriptor);
    rest -= descriptor;
    if (block.image.local_table) {
        const uint64_t table = std::min<uint64_t>(rest, block.image.local_table->rgb.size());
        add(s, Part::LocalTables, table);
        rest -= table;
    }
    if (rest == 0) return;
    add(s, Part::CodeSizeBytes, 1);
    if (!facts.data_read) return;
    // Held to data_bytes so that the subtraction below cannot wrap: 500 data bytes with 20 after
    // the end code count as 480 of codes and 20 after.
    const uint64_t after = std::min(facts.after_end_code, facts.data_bytes);
    add(s, Part::SubBlockSizes, facts.size_bytes);
    add(s, Part::LzwCodes, facts.data_bytes - after);
    if (after > 0) add(s, Part::AfterEndCode, after);
}

writer::TableUsed table_used(const StatsState& s, const gif::ImageFields& im, int& entries) {
    if (im.local_table) {
        entries = im.local_table->entries;
        return writer::TableUsed::Local;
    }
    entries = s.global_entries;
    return s.global_entries > 0 ? writer::TableUsed::Global : writer::TableUsed::None;
}

// A table of `entries` whose frames use `used` distinct indices.
void table_saving(StatsState& s, int entries, int used, uint64_t frame) {
    // Only a smaller power of two saves anything: 256 entries with 20 used need 32, which saves 3
    // x 224 = 672 bytes; with 200 used they need 256 and nothing is noted.
    const int needed = entries_needed(used);
    if (entries <= needed) return;
    note_saving(s, SavingKind::TablesLargerThanUsed, 3 * static_cast<uint64_t>(entries - needed), frame);
    s.most_entries_used = std::max(s.most_entries_used, used);
}

void frame_savings(StatsState& s, const gif::BlockRecord& block, const ImageFacts& facts,
                   const writer::FrameStats& f) {
    const gif::ImageFields& im = block.image;
    // An identical frame can go whole, with its graphic control extension, so it is not noted
    // again as larger than its changes.
    if (facts.identical && *facts.identical) {
        note_saving(s, SavingKind::IdenticalFrames, s.graphic_control_bytes + block.length, f.frame);
    } else if (facts.changed) {
        const uint64_t area = uint64_t{im.width} * im.height;
        const uint64_t changed = static_cast<uint64_t>(facts.changed->width) * static_cast<uint64_t>(facts.changed->height);
        // The figure is an upper bound: all the frame's data bytes, not the share outside the
        // changed rectangle.
        if (changed < area) note_saving(s, SavingKind::FramesLargerThanChanges, f.data_bytes, f.frame);
    }
    // The same table may be noted here and again below as too large, so the savings can overlap
    // and are not to be summed.
    if (im.local_table && s.global_entries > 0 && im.local_table->rgb == s.global_rgb)
        note_saving(s, SavingKind::LocalTablesEqualGlobal, im.local_table->rgb.size(), f.frame);
    // A global table can serve many frames, so end_stats judges it once, from the indices of them
    // all.
    if (f.table == writer::TableUsed::Local && f.entries_used) table_saving(s, f.table_entries, *f.entries_used, f.frame);
    if (facts.data_read && facts.after_end_code > 0)
        note_saving(s, SavingKind::AfterEndCode, std::min(facts.after_end_code, facts.data_bytes), f.frame);
}

std::string saving_option(const StatsState& s, SavingKind k) {
    switch (k) {
    case SavingKind::FramesLargerThanChanges: return "gifsicle -O2";
    case SavingKind::IdenticalFrames: return "convert -layers RemoveDups";
    case SavingKind::LocalTablesEqualGlobal: return "gifsicle -O1";
    case SavingKind::TablesLargerThanUsed: return "gifsicle --colors " + std::to_string(std::max(2, s.most_entries_used));
    case SavingKind::Comments: return "gifsicle --no-comments";
    case SavingKind::Metadata: return "gifsicle --no-extensions";
    case SavingKind::AfterTrailer: return "gifsicle -O1";
    case SavingKind::AfterEndCode: return "convert";
    }
    return "";
}

}  // namespace

int entries_needed(int n) {
    // Colour tables hold 2 to 256 entries in powers of two: 0 to 2 indices need 2, 3 need 4, 200
    // need 256.
    int entries = 2;
    while (entries < n) entries *= 2;
    return entries;
}

void start_stats(StatsState& s, const gif::FileRecord& file) {
    s = StatsState{};
    s.budget.file_length = file.file_length;
    const uint64_t header = std::min<uint64_t>(file.file_length, kHeaderBytes);
    if (header > 0) add(s, Part::Header, header);
    // From here walked_to follows the walk: 13 after a whole header, 781 after a global table of
    // 256 entries, then the end of each block.
    s.walked_to = header;
    if (const auto& t = file.header.global_table_record) {
        add(s, Part::GlobalTable, t->rgb.size());
        s.walked_to += t->rgb.size();
        s.global_rgb = t->rgb;
        s.global_entries = t->entries;
    }
}

void stats_block(StatsState& s, const gif::BlockRecord& block) {
    switch (block.kind) {
    case gif::BlockKind::GraphicControl:
        add(s, Part::GraphicControls, block.length);
        // Held for the next image, whose saving takes it in if the frame is identical; a second
        // extension before that image replaces it.
        s.graphic_control_bytes = block.length;
        break;
    case gif::BlockKind::Application: {
        const Part p = application_part(block.application);
        add(s, p, block.length);
        // The looping extension counts in the budget but not as metadata to drop, since without it
        // the animation would no longer repeat.
        if (p != Part::Netscape) note_saving(s, SavingKind::Metadata, block.length);
        break;
    }
    case gif::BlockKind::Comment:
        add(s, Part::Comments, block.length);
        note_saving(s, SavingKind::Comments, block.length);
        break;
    case gif::BlockKind::PlainText: add(s, Part::PlainText, block.length); break;
    case gif::BlockKind::Extension:
        add(s, Part::OtherExtensions, block.length);
        note_saving(s, SavingKind::Metadata, block.length);
        break;
    case gif::BlockKind::Image: break;  // stats_image
    case gif::BlockKind::Trailer:
        add(s, Part::Trailer, block.length);
        s.trailer = true;
        break;
    }
    s.walked_to = block.offset + block.length;
}

writer::FrameStats stats_image(StatsState& s, const gif::BlockRecord& block, const ImageFacts& facts) {
    const gif::ImageFields& im = block.image;
    writer::FrameStats f;
    f.frame = ++s.frames;
    f.offset = block.offset;
    f.rectangle = {im.left, im.top, im.width, im.height};
    f.data_bytes = facts.data_read ? facts.data_bytes : 0;
    const uint64_t pixels = uint64_t{im.width} * im.height;
    if (pixels > 0 && facts.data_read) {
        // Raw is one byte a pixel: 2500 data bytes for 100 x 50 pixels are 4 bits a pixel and a
        // ratio of 0.5. The test above keeps out a division by zero.
        f.bits_per_pixel = 8.0 * static_cast<double>(f.data_bytes) / static_cast<double>(pixels);
        f.ratio_to_raw = static_cast<double>(f.data_bytes) / static_cast<double>(pixels);
    }
    if (facts.data_read) f.lzw = facts.lzw;
    f.table = table_used(s, im, f.table_entries);
    if (facts.used) f.entries_used = static_cast<int>(facts.used->count());
    f.changed = facts.changed;
    f.identical = facts.identical;
    // One frame read without its indices being known leaves the union incomplete, and end_stats
    // then notes no saving for the global table. A frame whose data was not read changes neither.
    if (f.table == writer::TableUsed::Global) {
        if (facts.used) {
            s.global_used |= *facts.used;
        } else if (facts.data_read) {
            s.global_use_known = false;
        }
    }
    image_budget(s, block, facts);
    // Needs f filled in and the graphic control bytes still held; they are cleared next so that a
    // later image without its own extension does not count them again.
    frame_savings(s, block, facts, f);
    s.graphic_control_bytes = 0;
    s.walked_to = block.offset + block.length;
    return f;
}

writer::FileSummary end_stats(StatsState& s, const gif::FileRecord& file) {
    writer::FileSummary sum;
    sum.file_name = file.file_name;
    sum.frames = s.frames;
    if (file.fault) {
        sum.fault = file.fault->message;
        sum.fault_offset = file.fault->offset;
    }
    // A walk that ended past the file's length leaves 0, not a wrapped number. A file of 1000
    // bytes walked to 900 leaves 100, put after the trailer if one was met, else under not walked.
    const uint64_t rest = file.file_length > s.walked_to ? file.file_length - s.walked_to : 0;
    if (rest > 0) {
        add(s, s.trailer ? Part::AfterTrailer : Part::NotWalked, rest);
        if (s.trailer) note_saving(s, SavingKind::AfterTrailer, rest);
    }
    // Comes before the loop: it can add a saving and raise most_entries_used, which saving_option
    // puts into its text.
    if (s.global_entries > 0 && s.global_use_known)
        table_saving(s, s.global_entries, static_cast<int>(s.global_used.count()), 0);
    for (size_t k = 0; k < s.savings.size(); ++k) {
        writer::Saving v = s.savings[k];
        if (v.count == 0 || v.bytes == 0) continue;
        // note_saving does not set the kind, so it is taken from the array index here, on a copy.
        v.kind = static_cast<SavingKind>(k);
        v.option = saving_option(s, v.kind);
        sum.savings.push_back(v);
    }
    sum.budget = s.budget;
    return sum;
}

}  // namespace inspect
