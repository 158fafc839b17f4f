// The records of the file being walked: started with the file, one per block, the fault.
#include "gif/records.h"

#include <algorithm>

namespace gif {

// Fills the records of one walk: start_records empties the file's record but leaves the switches
// and the limit as set, finished blocks go through keep_block to the list or the one-block slot,
// and keep_fault notes what ended the walk.
const char* to_string(BlockKind kind) {
    switch (kind) {
    case BlockKind::GraphicControl: return "graphic_control";
    case BlockKind::Application: return "application";
    case BlockKind::Comment: return "comment";
    case BlockKind::PlainText: return "plain_text";
    case BlockKind::Extension: return "extension";
    case BlockKind::Image: return "image";
    case BlockKind::Trailer: return "trailer";
    }
    return "extension";
}

void start_records(Records& r, std::string_view file_name, uint64_t file_length) {
    r.file = FileRecord{};
    r.file.file_name = std::string(file_name);
    r.file.file_length = file_length;
}

void keep_block(Records& r, BlockRecord&& block) {
    if (!r.on) return;
    if (r.one_at_a_time) {
        r.kept = std::move(block);
    } else {
        r.file.blocks.push_back(std::move(block));
    }
}

std::optional<BlockRecord> take_kept_block(Records& r) {
    std::optional<BlockRecord> block;
    // Swapping with an empty optional leaves kept empty; a plain move would leave it engaged with
    // a moved-from block.
    block.swap(r.kept);
    return block;
}

void keep_image(Records& r, uint64_t end, uint64_t codes, uint64_t pixels) {
    if (!r.on) return;
    BlockRecord image = r.image;
    image.length = end - image.offset;
    image.image.codes = codes;
    image.image.pixels = pixels;
    keep_block(r, std::move(image));
}

void keep_fault(Records& r, const text::FormatFault& fault, std::string_view message) {
    // The message without the indentation some messages have on the screen.
    const size_t start = std::min(message.find_first_not_of(' '), message.size());
    // For an empty or all-blank message the search gives npos, which the clamp turns into the
    // size, so substr returns an empty string instead of throwing.
    r.file.fault = FaultRecord{std::string(message.substr(start)), std::min(fault.offset, r.file.file_length),
                               fault.error, fault.value};
}

}  // namespace gif
