// Where each field of a record stands in the file: the header's and each block's fields as
// byte spans, from the block's offset and the layout of its kind.
#include <algorithm>

#include "gif/records.h"

namespace gif {

namespace {

// Spans laid one after the other from `at`, each cut to the block's end (a file that ends
// inside the block).
struct Layout {
    std::vector<FieldSpan> spans;
    uint64_t at = 0;
    uint64_t end = 0;
};

void put(Layout& l, const char* name, uint64_t length) {
    const uint64_t start = std::min(l.at, l.end);
    const uint64_t stop = std::min(l.at + length, l.end);
    if (stop > start) l.spans.push_back({name, start, stop - start});
    l.at += length;
}

// Data sub-blocks: each its size byte and its data; then the terminator.
void put_sub_blocks(Layout& l, const std::vector<SubBlockRecord>& blocks, size_t from, const char* data_name) {
    for (size_t i = from; i < blocks.size(); ++i) {
        put(l, "sub_block_size", 1);
        put(l, blocks[i].loop ? "loop_count" : data_name, blocks[i].size);
    }
    put(l, "terminator", 1);
}

void put_image(Layout& l, const ImageFields& im) {
    put(l, "image_separator", 1);
    put(l, "left", 2);
    put(l, "top", 2);
    put(l, "width", 2);
    put(l, "height", 2);
    put(l, "packed", 1);
    if (im.local_table) put(l, "local_color_table", static_cast<uint64_t>(3 * im.local_table->entries));
    put(l, "min_code_size", 1);
    if (l.end > l.at) put(l, "image_data", l.end - l.at);
}

}  // namespace

std::vector<FieldSpan> header_fields(const HeaderRecord& h) {
    Layout l{{}, 0, 13};
    put(l, "signature", 6);
    put(l, "width", 2);
    put(l, "height", 2);
    put(l, "packed", 1);
    put(l, "background", 1);
    put(l, "aspect_ratio", 1);
    if (h.global_table_record) {
        const ColorTableRecord& t = *h.global_table_record;
        l.at = t.offset;
        l.end = t.offset + t.rgb.size();
        put(l, "global_color_table", t.rgb.size());
    }
    return l.spans;
}

std::vector<FieldSpan> block_fields(const BlockRecord& r) {
    Layout l{{}, r.offset, r.offset + r.length};
    if (r.kind == BlockKind::Image) {
        put_image(l, r.image);
        return l.spans;
    }
    if (r.kind == BlockKind::Trailer) {
        put(l, "trailer", 1);
        return l.spans;
    }
    put(l, "extension_introducer", 1);
    put(l, "label", 1);
    switch (r.kind) {
    case BlockKind::GraphicControl:
        put(l, "block_size", 1);
        put(l, "packed", 1);
        put(l, "delay", 2);
        put(l, "transparent_index", 1);
        put(l, "terminator", 1);
        break;
    case BlockKind::Application:
        put(l, "block_size", 1);
        put(l, "identifier", 8);
        put(l, "authentication_code", 3);
        put_sub_blocks(l, r.sub_blocks, 0, "data");
        break;
    case BlockKind::PlainText:
        // The first sub-block holds the text grid and colours, the rest the text.
        if (!r.sub_blocks.empty()) {
            put(l, "sub_block_size", 1);
            put(l, "text_grid", r.sub_blocks[0].size);
        }
        put_sub_blocks(l, r.sub_blocks, 1, "text");
        break;
    case BlockKind::Comment: put_sub_blocks(l, r.sub_blocks, 0, "text"); break;
    default: put_sub_blocks(l, r.sub_blocks, 0, "data"); break;
    }
    return l.spans;
}

}  // namespace gif
