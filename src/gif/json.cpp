// The JSON report: a writer of the file's records, one object per file (JSON Lines),
// written a piece at a time so that no block is ever held whole.
#include <algorithm>
#include <array>
#include <string>

#include "gif/gif.h"
#include "platform/console.h"

namespace gif {

namespace {

// ---- pieces of JSON text ----------------------------------------------------------

// Writes what has gathered once it is a piece's worth.
void gathered(JsonOut& j) {
    // The size is tested after the append, so a written piece can be longer than kJsonPiece. With
    // no output the text stays in `j.text`, which is how the json_* functions below get their
    // result.
    if (j.out != nullptr && j.text.size() >= kJsonPiece) flush_json(j);
}

// Much of the writer appends to `j.text` directly, and that text waits for the next put or
// gathered call. Values of unbounded length must come through one of these, or the memory held
// grows with the file.
void put(JsonOut& j, std::string_view text) {
    j.text.append(text);
    gathered(j);
}

// `"name":`, after a comma unless it is the object's first.
void key(JsonOut& j, std::string_view name, bool first = false) {
    if (!first) j.text += ',';
    j.text += '"';
    j.text.append(name);
    j.text += "\":";
}

// The comma is always written, so this cannot begin an object: the first member goes through key
// with `first` set. The same holds for boolean, text_value and color_table.
void number(JsonOut& j, std::string_view name, uint64_t v) {
    key(j, name);
    j.text += std::to_string(v);
}

void boolean(JsonOut& j, std::string_view name, bool v) {
    key(j, name);
    j.text += v ? "true" : "false";
}

void text_value(JsonOut& j, std::string_view name, std::string_view bytes) {
    key(j, name);
    // No quotes are added here, unlike around the hex strings: json_string gives the whole
    // literal.
    put(j, text::json_string(bytes));
}

// An absent table is null. "length" counts the bytes present and "entries" the colours declared,
// so the two disagree for a table cut short by the end of the file.
void color_table(JsonOut& j, std::string_view name, const std::optional<ColorTableRecord>& t) {
    key(j, name);
    if (!t) {
        j.text += "null";
        return;
    }
    j.text += '{';
    key(j, "offset", true);
    j.text += std::to_string(t->offset);
    number(j, "length", t->rgb.size());
    number(j, "entries", static_cast<uint64_t>(t->entries));
    key(j, "colors");
    j.text += '[';
    // Whole triples only. With 7 bytes present of a 4-entry table, i = 0 and 3 pass and i = 6
    // fails (8 < 7), so two colours are listed and the seventh byte shows only in "length".
    for (size_t i = 0; i + 2 < t->rgb.size(); i += 3) {
        if (i > 0) j.text += ',';
        j.text += '[' + std::to_string(t->rgb[i]) + ',' + std::to_string(t->rgb[i + 1]) + ',' +
                  std::to_string(t->rgb[i + 2]) + ']';
    }
    j.text += "]}";
}

// ---- a block's sub-blocks, one at a time -------------------------------------------

// Hands the data of each sub-block of `r` from number `from` on to `each`, also of those
// the record does not keep.
template <typename Each>
void each_data_from(const BlockRecord& r, size_t from, GifFile* f, Each&& each) {
    // Counts the skipped sub-blocks too, so `from` = 1 leaves out just the first one; the walk
    // still goes through it.
    size_t i = 0;
    each_sub_block(r, f, [&](const SubBlockRecord& b) {
        if (i++ >= from) each(std::string_view(b.data));
    });
}

// The sub-blocks from `from` on as one text and exactly: "text" and "bytes".
void text_fields(JsonOut& j, const BlockRecord& r, size_t from, GifFile* f) {
    // The sub-blocks are walked twice, once for each member, because holding either form until the
    // other is done would keep the whole block in memory.
    key(j, "text");
    j.text += '"';
    // One state for all the sub-blocks, as their boundaries may fall anywhere in the text. The hex
    // below needs none: each byte is two digits by itself.
    text::JsonText t;
    each_data_from(r, from, f, [&](std::string_view data) {
        text::append_json_text(t, data, j.text);
        gathered(j);
    });
    // Must come before the closing quote, since what it appends still belongs to the string.
    text::end_json_text(t, j.text);
    j.text += '"';
    key(j, "bytes");
    j.text += '"';
    each_data_from(r, from, f, [&](std::string_view data) { put(j, hex_bytes(data)); });
    j.text += '"';
}

// Every sub-block's bytes in hex, a list.
void hex_list(JsonOut& j, const BlockRecord& r, GifFile* f) {
    key(j, "sub_blocks");
    j.text += '[';
    // List elements have no name, so key cannot place their commas. A block without sub-blocks
    // gives [].
    bool first = true;
    each_data_from(r, 0, f, [&](std::string_view data) {
        if (!first) j.text += ',';
        first = false;
        j.text += '"';
        put(j, hex_bytes(data));
        j.text += '"';
    });
    j.text += ']';
}

// ---- the records -------------------------------------------------------------------

void header(JsonOut& j, const HeaderRecord& h) {
    key(j, "header");
    j.text += '{';
    key(j, "signature", true);
    put(j, text::json_string(h.signature));
    number(j, "width", h.width);
    number(j, "height", h.height);
    boolean(j, "global_color_table", h.global_table);
    number(j, "color_resolution", static_cast<uint64_t>(h.color_resolution));
    boolean(j, "sort", h.sort);
    number(j, "bits_per_pixel", static_cast<uint64_t>(h.bits_per_pixel));
    number(j, "background", h.background);
    // The byte as stored, not the ratio: the text report makes (49 + 15) / 64 = 1 of a 49, and 0
    // means not specified.
    number(j, "aspect_ratio", h.aspect);
    j.text += '}';
}

// The fields of a plain text extension's first sub-block (12 bytes): text grid and colours.
void plain_text_fields(JsonOut& j, const BlockRecord& r) {
    // The size test keeps the reads up to d[11] inside the data. On any other size the grid
    // members are absent, not 0.
    if (r.sub_blocks.empty() || r.sub_blocks[0].data.size() != 12) return;
    const auto* d = reinterpret_cast<const uint8_t*>(r.sub_blocks[0].data.data());
    // Low byte first, as in the file: 0x40 0x01 is 64 + 256 = 320.
    const auto word = [&](int at) { return static_cast<uint64_t>(d[at] | (d[at + 1] << 8)); };
    number(j, "grid_left", word(0));
    number(j, "grid_top", word(2));
    number(j, "grid_width", word(4));
    number(j, "grid_height", word(6));
    number(j, "cell_width", d[8]);
    number(j, "cell_height", d[9]);
    number(j, "foreground", d[10]);
    number(j, "background", d[11]);
}

void graphic_control(JsonOut& j, const GraphicControlFields& g) {
    number(j, "block_size", g.block_size);
    number(j, "disposal", static_cast<uint64_t>(g.disposal));
    boolean(j, "user_input", g.user_input);
    boolean(j, "transparent", g.transparent);
    number(j, "transparent_index", g.transparent_index);
    number(j, "delay", g.delay);
}

void application(JsonOut& j, const BlockRecord& r, GifFile* f) {
    const ApplicationFields& a = r.application;
    number(j, "block_size", a.block_size);
    text_value(j, "identifier", a.identifier);
    text_value(j, "authentication_code", a.authentication);
    key(j, "loop_count");
    // Tests whether a count is there, not its value: a stored 0, which means endless, is written
    // as 0, and null means the extension gave no count.
    j.text += a.loop_count ? std::to_string(*a.loop_count) : "null";
    hex_list(j, r, f);
}

void image(JsonOut& j, const ImageFields& im) {
    number(j, "left", im.left);
    number(j, "top", im.top);
    number(j, "width", im.width);
    number(j, "height", im.height);
    boolean(j, "interlaced", im.interlaced);
    boolean(j, "sort", im.sort);
    color_table(j, "local_color_table", im.local_table);
    // Stored before its range is checked, so a value that ended the walk with a fault still
    // appears here.
    number(j, "min_code_size", im.min_code_size);
    number(j, "codes", im.codes);
    number(j, "pixels", im.pixels);
}

}  // namespace

std::string utf8_text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        // ASCII bytes skip the decoder. A length of 0 marks a byte that begins no valid character.
        const size_t n = static_cast<uint8_t>(bytes[0]) < 0x80 ? 1 : platform::utf8_character(bytes).length;
        if (n == 0) {
            // U+FFFD in UTF-8. Dropping just one byte lets decoding resume at the next, so "a",
            // 0xFF, "b" keeps both letters around one replacement mark.
            text += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            text.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }
    return text;
}

std::string hex_bytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (char c : bytes) {
        // Plain char may be signed; without the cast a byte from 0x80 up would give a negative
        // index.
        const auto b = static_cast<uint8_t>(c);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// With an output the text is dropped even when the write fails, so memory stays bounded; `failed`
// then stays set for later calls to return. Without an output nothing is cleared, as the text is
// the result.
bool flush_json(JsonOut& j) {
    if (j.out == nullptr) return !j.failed;
    if (!j.text.empty() && std::fwrite(j.text.data(), 1, j.text.size(), j.out) != j.text.size()) j.failed = true;
    j.text.clear();
    return !j.failed;
}

// Leaves the object and its "blocks" list open: the blocks must follow, then write_json_closing.
void write_json_opening(JsonOut& j, const FileRecord& file) {
    j.text += '{';
    key(j, "format", true);
    j.text += '1';
    text_value(j, "file", file.file_name);
    number(j, "file_length", file.file_length);
    header(j, file.header);
    color_table(j, "global_color_table", file.header.global_table_record);
    key(j, "blocks");
    j.text += '[';
}

// Writes no comma before itself, so the caller separates the blocks, as json_report does. `f`
// serves only the walks over the sub-blocks.
void write_json_block(JsonOut& j, const BlockRecord& r, GifFile* f) {
    j.text += '{';
    key(j, "kind", true);
    j.text += '"';
    j.text += to_string(r.kind);
    j.text += '"';
    number(j, "offset", r.offset);
    number(j, "length", r.length);
    switch (r.kind) {
    case BlockKind::GraphicControl: graphic_control(j, r.graphic_control); break;
    case BlockKind::Application: application(j, r, f); break;
    case BlockKind::Comment: text_fields(j, r, 0, f); break;
    case BlockKind::PlainText:
        plain_text_fields(j, r);
        // From 1, because sub-block 0 holds the grid and colours, not text.
        text_fields(j, r, 1, f);
        break;
    case BlockKind::Extension:
        number(j, "label", r.label);
        hex_list(j, r, f);
        break;
    case BlockKind::Image: image(j, r.image); break;
    case BlockKind::Trailer: break;
    }
    put(j, "}");
}

// Ends the "blocks" list first, so no block can follow. The file's object stays open for
// write_json_closing to end.
void write_json_fault(JsonOut& j, const FileRecord& file) {
    j.text += "],\"fault\":";
    if (file.fault) {
        j.text += '{';
        key(j, "message", true);
        put(j, text::json_string(file.fault->message));
        number(j, "offset", file.fault->offset);
        j.text += '}';
    } else {
        j.text += "null";
    }
}

// The last put writes only if a full piece has gathered, so with an output a flush_json must
// follow. No line end is added.
void write_json_closing(JsonOut& j, const FileRecord& file) {
    write_json_fault(j, file);
    put(j, "}");
}

std::string json_opening(const FileRecord& file) {
    JsonOut j;
    write_json_opening(j, file);
    return j.text;
}

std::string json_block(const BlockRecord& block) {
    JsonOut j;
    write_json_block(j, block, nullptr);
    return j.text;
}

std::string json_closing(const FileRecord& file) {
    JsonOut j;
    write_json_closing(j, file);
    return j.text;
}

// Gives the same text as json_opening, the json_block texts joined by commas, and json_closing,
// but holds all of it in memory.
std::string json_report(const FileRecord& file) {
    JsonOut j;
    write_json_opening(j, file);
    for (size_t i = 0; i < file.blocks.size(); ++i) {
        if (i > 0) j.text += ',';
        write_json_block(j, file.blocks[i], nullptr);
    }
    write_json_closing(j, file);
    return j.text;
}

}  // namespace gif
