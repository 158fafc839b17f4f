// The JSON report: a writer of the file's records, one object per file (JSON Lines).
#include <nlohmann/json.hpp>

#include "gif/records.h"
#include "platform/console.h"

namespace gif {

namespace {

using json = nlohmann::ordered_json;

// Gives null when there is no table. "length" counts the bytes present while "entries" is the
// announced size, so a 4-entry table cut after 7 bytes reports length 7, entries 4 and two colors.
json color_table(const std::optional<ColorTableRecord>& t) {
    if (!t) return nullptr;
    json colors = json::array();
    // Only whole triples are listed. Writing the test as i + 2 < size, not i < size - 2, keeps an
    // empty vector from wrapping the unsigned size.
    for (size_t i = 0; i + 2 < t->rgb.size(); i += 3) colors.push_back({t->rgb[i], t->rgb[i + 1], t->rgb[i + 2]});
    return {{"offset", t->offset}, {"length", t->rgb.size()}, {"entries", t->entries}, {"colors", colors}};
}

// A `from` at or past the end gives an empty string, so callers need not check for missing
// sub-blocks.
std::string joined(const std::vector<SubBlockRecord>& blocks, size_t from) {
    std::string all;
    for (size_t i = from; i < blocks.size(); ++i) all += blocks[i].data;
    return all;
}

// One string per sub-block, so the file's sub-block boundaries stay visible, which joined() loses.
json hex_list(const std::vector<SubBlockRecord>& blocks) {
    json list = json::array();
    for (const SubBlockRecord& b : blocks) list.push_back(hex_bytes(b.data));
    return list;
}

json header(const HeaderRecord& h) {
    return {{"signature", utf8_text(h.signature)}, {"width", h.width}, {"height", h.height},
            {"global_color_table", h.global_table}, {"color_resolution", h.color_resolution},
            {"sort", h.sort}, {"bits_per_pixel", h.bits_per_pixel},
            {"background", h.background}, {"aspect_ratio", h.aspect}};
}

// The fields of a plain text extension's first sub-block (12 bytes): text grid and colours.
void plain_text_fields(json& j, const BlockRecord& r) {
    // The reads below reach d[11], so any other size leaves these keys out of the object.
    if (r.sub_blocks.empty() || r.sub_blocks[0].data.size() != 12) return;
    const auto* d = reinterpret_cast<const uint8_t*>(r.sub_blocks[0].data.data());
    // Low byte first: 40 01 gives 0x40 | 0x01 << 8 = 320.
    const auto word = [&](int at) { return d[at] | (d[at + 1] << 8); };
    j["grid_left"] = word(0);
    j["grid_top"] = word(2);
    j["grid_width"] = word(4);
    j["grid_height"] = word(6);
    j["cell_width"] = d[8];
    j["cell_height"] = d[9];
    j["foreground"] = d[10];
    j["background"] = d[11];
}

// A comment's or plain text's bytes: as text, and exactly.
json text_fields(const std::string& bytes) { return {{"text", utf8_text(bytes)}, {"bytes", hex_bytes(bytes)}}; }

json graphic_control(const GraphicControlFields& g) {
    return {{"block_size", g.block_size}, {"disposal", g.disposal}, {"user_input", g.user_input},
            {"transparent", g.transparent}, {"transparent_index", g.transparent_index}, {"delay", g.delay}};
}

// Both branches of the loop_count choice are wrapped in json because the conditional needs one
// common type; null means no loop count was recorded.
json application(const BlockRecord& r) {
    const ApplicationFields& a = r.application;
    return {{"block_size", a.block_size}, {"identifier", utf8_text(a.identifier)},
            {"authentication_code", utf8_text(a.authentication)},
            {"loop_count", a.loop_count ? json(*a.loop_count) : json(nullptr)},
            {"sub_blocks", hex_list(r.sub_blocks)}};
}

// The codes and pixels counts are those keep_image() stores once the image data has ended.
json image(const ImageFields& im) {
    return {{"left", im.left}, {"top", im.top}, {"width", im.width}, {"height", im.height},
            {"interlaced", im.interlaced}, {"sort", im.sort}, {"local_color_table", color_table(im.local_table)},
            {"min_code_size", im.min_code_size}, {"codes", im.codes}, {"pixels", im.pixels}};
}

// The three common keys go in first and update() appends those of the kind; the ordered json type
// keeps that order in the output.
json block(const BlockRecord& r) {
    json j = {{"kind", to_string(r.kind)}, {"offset", r.offset}, {"length", r.length}};
    switch (r.kind) {
    case BlockKind::GraphicControl: j.update(graphic_control(r.graphic_control)); break;
    case BlockKind::Application: j.update(application(r)); break;
    case BlockKind::Comment: j.update(text_fields(joined(r.sub_blocks, 0))); break;
    case BlockKind::PlainText:
        plain_text_fields(j, r);
        // Sub-block 0 holds the grid fields, so the text starts at sub-block 1.
        j.update(text_fields(joined(r.sub_blocks, 1)));
        break;
    case BlockKind::Extension:
        j["label"] = r.label;
        j["sub_blocks"] = hex_list(r.sub_blocks);
        break;
    case BlockKind::Image: j.update(image(r.image)); break;
    case BlockKind::Trailer: break;
    }
    return j;
}

}  // namespace

// dump() throws on strings that are not valid UTF-8, so text taken from the file passes through
// here first. Bytes 41 FF 42 become A, U+FFFD, B.
std::string utf8_text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const size_t n = static_cast<uint8_t>(bytes[0]) < 0x80 ? 1 : platform::utf8_character(bytes).length;
        if (n == 0) {
            text += "\xEF\xBF\xBD";
            // Dropping exactly one byte guarantees progress and lets a valid sequence starting at
            // the next byte still be recognised.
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
        // Plain char may be signed; without the cast, a byte such as F9 could give a negative
        // index instead of 15 and 9.
        const auto b = static_cast<uint8_t>(c);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// The result is not valid JSON by itself: the "blocks" array and the outer object stay open until
// json_closing() ends them.
std::string json_opening(const FileRecord& file) {
    const json j = {{"format", 1},
                    {"file", utf8_text(file.file_name)},
                    {"file_length", file.file_length},
                    {"header", header(file.header)},
                    {"global_color_table", color_table(file.header.global_table_record)}};
    std::string text = j.dump();
    text.pop_back();  // the object goes on: its closing brace comes with the fault
    return text + ",\"blocks\":[";
}

std::string json_block(const BlockRecord& r) { return block(r).dump(); }

// The leading bracket closes "blocks" and the final brace closes the object whose own brace
// json_opening() removed.
std::string json_closing(const FileRecord& file) {
    const json fault = file.fault
                           ? json{{"message", utf8_text(file.fault->message)}, {"offset", file.fault->offset}}
                           : json(nullptr);
    return "],\"fault\":" + fault.dump() + "}";
}

// Reads only file.blocks, which keep_block() leaves unfilled when a hand_on receiver is set. With
// no blocks the array is written as [].
std::string json_report(const FileRecord& file) {
    std::string text = json_opening(file);
    for (size_t i = 0; i < file.blocks.size(); ++i) {
        if (i > 0) text += ',';
        text += json_block(file.blocks[i]);
    }
    return text + json_closing(file);
}

}  // namespace gif
