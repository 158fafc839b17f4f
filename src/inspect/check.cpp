// The rules of --check over the records of one walk: the catalogue, and each rule where
// the block it looks at is handed over.
#include "inspect/check.h"

#include "decode/decode.h"
#include "platform/console.h"
#include "text/text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace inspect {

namespace {

// Judges the blocks of one GIF walk against a table of rules and gathers the findings in a
// CheckState. The calls go in order: start_check, stream_findings if wanted, check_header,
// check_block for each block as it comes, check_end, then write_findings. The state carries what
// later blocks need from earlier ones: the image count, the pending graphic control, the colours
// taken and short delays whose fate is still open. When streaming, pass runs after each step and
// puts out the findings that nothing can go before any more. Otherwise they stay in the state and
// take_findings sorts them by offset.
constexpr RuleInfo kRules[] = {
    // structure
    {"bad-signature", Severity::Error, "structure",
     "the file does not start with GIF87a or GIF89a",
     "a.gif:0x0: error: bad-signature: the signature is \"GIF90a\", not GIF87a or GIF89a"},
    {"truncated", Severity::Error, "structure",
     "the file ends inside a block: decoders cut the file there",
     "a.gif:0x2f: error: truncated: the file ends inside image 1's data (block 0 at 0x19) at 0x2f"},
    {"missing-trailer", Severity::Warning, "structure",
     "the file ends after its last block without the trailer (3Bh)",
     "a.gif:0x2f: warning: missing-trailer: the file ends at 0x2f without a trailer"},
    {"data-after-trailer", Severity::Warning, "structure",
     "bytes follow the trailer; every decoder throws them away",
     "a.gif:0x30: warning: data-after-trailer: 12 bytes after the trailer at 0x2f"},
    {"unknown-block", Severity::Error, "structure",
     "a byte that is no extension introducer (21h), image separator (2Ch) or trailer (3Bh) where a block "
     "starts: decoders stop there",
     "a.gif:0x2f: error: unknown-block: block introducer 0x0 at 0x2f: no extension, image or trailer"},
    {"version-features", Severity::Warning, "structure",
     "a GIF87a file holds extensions, which only GIF89a defines",
     "a.gif:0x13: warning: version-features: a GIF87a file with a comment extension (GIF89a)"},
    {"no-image", Severity::Warning, "structure",
     "the file holds no image: some decoders show the background, others nothing or a broken image",
     "a.gif:0x13: warning: no-image: the file holds no image"},
    // screen and tables
    {"empty-screen", Severity::Error, "screen and tables",
     "the logical screen is 0 pixels wide or high: decoders reject the file",
     "a.gif:0x6: error: empty-screen: the logical screen is 0 x 20"},
    {"huge-screen", Severity::Error, "screen and tables",
     "the logical screen holds more than 2^28 pixels (a 1 GiB canvas of RGBA): decoders refuse to make it",
     "a.gif:0x6: error: huge-screen: the logical screen is 65535 x 65535, 4294836225 pixels"},
    {"no-color-table", Severity::Warning, "screen and tables",
     "an image has neither a local nor a global colour table: each decoder picks its own colours",
     "a.gif:0x13: warning: no-color-table: image 1 has no local colour table and the file no global one"},
    {"background-outside-table", Severity::Warning, "screen and tables",
     "the background colour index is past the end of the global colour table",
     "a.gif:0xb: warning: background-outside-table: background colour 9 is past the 4-entry global colour "
     "table"},
    {"aspect-ratio", Severity::Note, "screen and tables",
     "the pixel aspect ratio is set, which nearly every decoder ignores (a warning in a GIF87a file, where "
     "the byte is reserved and the viewer refuses the file)",
     "a.gif:0xc: note: aspect-ratio: pixel aspect ratio byte 49 ((49 + 15) / 64 = 1.000000): nearly every "
     "decoder ignores it"},
    {"unused-colors", Severity::Note, "screen and tables",
     "entries of a colour table that no pixel of the images using it takes",
     "a.gif:0xd: note: unused-colors: 252 of the 256 entries of the global colour table are taken by no pixel"},
    {"local-table-repeats-global", Severity::Note, "screen and tables",
     "an image's local colour table is the global one again",
     "a.gif:0x37: note: local-table-repeats-global: image 1's local colour table is the global colour table "
     "again (4 entries)"},
    // graphic control
    {"multiple-graphic-controls", Severity::Warning, "graphic control",
     "more than one graphic control extension before an image: decoders differ on which applies",
     "a.gif:0x21: warning: multiple-graphic-controls: graphic control extension 2 before image 1: decoders "
     "differ on which applies"},
    {"graphic-control-without-image", Severity::Warning, "graphic control",
     "a graphic control extension that no image (or plain text) follows",
     "a.gif:0x2f: warning: graphic-control-without-image: the graphic control extension is followed by no "
     "image"},
    {"transparent-index-outside-table", Severity::Warning, "graphic control",
     "the transparent colour index is past the end of the image's colour table: no pixel can be transparent",
     "a.gif:0x19: warning: transparent-index-outside-table: transparent index 7 is past image 1's 4-entry "
     "colour table"},
    {"transparent-index-without-flag", Severity::Note, "graphic control",
     "a transparent colour index is given while the transparent colour flag is off",
     "a.gif:0x19: note: transparent-index-without-flag: transparent index 3 with the transparent colour flag "
     "off"},
    {"short-delay", Severity::Warning, "graphic control",
     "a delay of 0 or 1 hundredths between frames: browsers play it as 10",
     "a.gif:0x17: warning: short-delay: image 1's delay is 0 hundredths of a second: browsers wait 10"},
    {"reserved-disposal", Severity::Warning, "graphic control",
     "a disposal method of 4 to 7, which GIF89a leaves undefined",
     "a.gif:0x16: warning: reserved-disposal: disposal method 5 is reserved (0 to 3 are defined)"},
    {"restore-previous-first-frame", Severity::Note, "graphic control",
     "the first image is to be restored to what was there before it, which is nothing",
     "a.gif:0x16: note: restore-previous-first-frame: image 1 is disposed by restoring the previous frame, "
     "and there is none"},
    {"bad-block-size", Severity::Error, "graphic control",
     "a graphic control extension whose block size is not 4, or an application extension whose block size "
     "is not 11",
     "a.gif:0x15: error: bad-block-size: graphic control extension block size 5, not 4"},
    {"bad-block-terminator", Severity::Error, "graphic control",
     "a graphic control extension whose block terminator is not 0",
     "a.gif:0x1a: error: bad-block-terminator: graphic control extension block terminator 0x7, not 0"},
    // application
    {"multiple-loop-counts", Severity::Warning, "application",
     "more than one loop count (NETSCAPE2.0 or ANIMEXTS1.0): decoders differ on which counts",
     "a.gif:0x34: warning: multiple-loop-counts: loop count 3 is loop count 2 of the file: decoders differ on "
     "which counts"},
    {"loop-after-first-image", Severity::Warning, "application",
     "a loop count after the first image: some decoders look for it before the first image only",
     "a.gif:0x40: warning: loop-after-first-image: the loop count 0 comes after image 1: some decoders look "
     "for it before the first image only"},
    {"bad-loop-extension", Severity::Warning, "application",
     "a NETSCAPE2.0 or ANIMEXTS1.0 extension without a well-formed loop sub-block (03 01 count)",
     "a.gif:0x21: warning: bad-loop-extension: NETSCAPE2.0 sub-block of 4 bytes, not a loop (03 01 count) or "
     "buffer (05 02 size) sub-block"},
    {"unknown-application", Severity::Note, "application",
     "an application extension that no common decoder knows",
     "a.gif:0x16: note: unknown-application: application extension \"MYAPP   \" \"1.0\""},
    {"malformed-xmp", Severity::Warning, "application",
     "an XMP Data extension whose packet is not UTF-8 or lacks the 257-byte magic trailer",
     "a.gif:0x13: warning: malformed-xmp: the XMP data does not end with its 257-byte magic trailer"},
    {"unknown-extension", Severity::Note, "application",
     "an extension whose label GIF89a does not define; decoders skip it",
     "a.gif:0x13: note: unknown-extension: extension label 0x99, skipped by decoders"},
    // image
    {"frame-outside-screen", Severity::Warning, "image",
     "an image reaches past the logical screen: decoders clip it, or grow the screen",
     "a.gif:0x1a3: warning: frame-outside-screen: image 3 (10,0 32 x 32) reaches past the 32 x 20 logical "
     "screen"},
    {"empty-frame", Severity::Warning, "image",
     "an image 0 pixels wide or high",
     "a.gif:0x13: warning: empty-frame: image 1 is 0 x 4 pixels"},
    {"min-code-size", Severity::Error, "image",
     "an LZW minimum code size outside 2 to 8: an error from 12 on (no code fits the table), a warning for "
     "9 to 11 (wuffs and browsers reject them), a note for 0 and 1 (which they accept)",
     "a.gif:0x1d: error: min-code-size: image 1's LZW minimum code size is 12, outside 2 to 8"},
    // LZW data
    {"no-initial-clear", Severity::Note, "LZW data",
     "the image data does not start with a clear code",
     "a.gif:0x1f: note: no-initial-clear: image 1's data does not start with the clear code 4"},
    {"missing-end-code", Severity::Warning, "LZW data",
     "the image data ends without its end code",
     "a.gif:0x23: warning: missing-end-code: image 1's data ends without the end code 5"},
    {"data-after-end-code", Severity::Warning, "LZW data",
     "data follows the end code before the image's zero-length sub-block; decoders throw it away",
     "a.gif:0x22: warning: data-after-end-code: 3 bytes and 1 sub-block (4 bytes) after image 1's end code"},
    {"invalid-code", Severity::Error, "LZW data",
     "a code beyond the next table entry, or one whose table chain reaches no colour",
     "a.gif:0x1f: error: invalid-code: image 1: 2 codes beyond the next table entry, the first at 0x1f"},
    {"too-few-pixels", Severity::Warning, "LZW data",
     "the image data gives fewer pixels than the image has",
     "a.gif:0x22: warning: too-few-pixels: image 1's data gives 12 of its 16 pixels: 4 missing"},
    {"too-many-pixels", Severity::Warning, "LZW data",
     "the image data gives more pixels than the image has; decoders throw them away",
     "a.gif:0x22: warning: too-many-pixels: image 1's data gives 20 pixels for its 16: 4 past its end"},
    {"deferred-clear", Severity::Note, "LZW data",
     "the code table is full and codes go on at 12 bits without a clear code: many decoders break here",
     "a.gif:0x1a2f: note: deferred-clear: image 1: 310 codes after the table filled, without a clear code"},
    {"index-outside-table", Severity::Error, "LZW data",
     "codes that give a pixel whose colour index is past the end of the image's colour table",
     "a.gif:0x1f: error: index-outside-table: image 1: 1 code gives an index past its 2-entry colour table, the "
     "first at 0x1f (index 2)"},
    // other
    {"plain-text", Severity::Note, "other",
     "a plain text extension: no browser draws it",
     "a.gif:0x13: note: plain-text: a plain text extension (a 40 x 8 pixel grid of 8 x 8 cells): no browser "
     "draws it"},
};

// The longest text is 0x, sixteen digits and the closing zero, 19 characters, so the buffer of 24
// holds any 64-bit value.
std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

std::string num(int64_t v) { return std::to_string(v); }

// An extension as a message names it: "a graphic control extension", "an extension with
// label 0x99".
std::string an_extension(const gif::BlockRecord& r) {
    switch (r.kind) {
    case gif::BlockKind::GraphicControl: return "a graphic control extension";
    case gif::BlockKind::Application: return "an application extension";
    case gif::BlockKind::Comment: return "a comment extension";
    case gif::BlockKind::PlainText: return "a plain text extension";
    default: return "an extension with label " + hex(r.label);
    }
}

// Looks the rule up by its text, so the name given to add must be spelled as in the table; an
// unknown name falls back to Error. The result is only the default: the min-code-size and
// aspect-ratio checks change it afterwards for milder or graver cases.
Severity severity_of(const char* rule) {
    for (const RuleInfo& r : kRules) {
        if (std::string_view(r.name) == rule) return r.severity;
    }
    return Severity::Error;
}

// findings[0, ready) may be taken: those before the first short delay still held.
void update_ready(CheckState& c) {
    // ready counts findings from the front of the list, so the nearer of the two held delays sets
    // the limit. With 5 findings and a delay held at index 2, ready is 2, although indexes 3 and 4
    // are settled.
    c.ready = c.findings.size();
    if (c.delay_before_image) c.ready = std::min(c.ready, *c.delay_before_image);
    if (c.delay_after_image) c.ready = std::min(c.ready, *c.delay_after_image);
}

// The finding of `rule` about the current block; its values are added by the caller.
Finding& add(CheckState& c, const char* rule, uint64_t offset, uint64_t length, std::string message) {
    Finding f;
    f.rule = rule;
    f.severity = severity_of(rule);
    f.offset = offset;
    f.length = length;
    f.message = std::move(message);
    c.findings.push_back(std::move(f));
    update_ready(c);
    // The reference holds only until the list next grows or loses an element. A caller therefore
    // fills in its block, image and values before it adds or drops another finding.
    return c.findings.back();
}

Finding& about_block(Finding& f, int block, const gif::BlockRecord& r) {
    f.block = block;
    f.block_kind = gif::to_string(r.kind);
    return f;
}

void value(Finding& f, std::string name, int64_t v) { f.values.push_back({std::move(name), v}); }
void text_value(Finding& f, std::string name, std::string v) { f.values.push_back({std::move(name), std::move(v)}); }

std::string image_name(int image) { return "image " + num(image); }

// Every data sub-block of an extension to `each`, also those its record does not keep
// (read again from `file`); false when those are not at hand (no file).
template <typename Each>
bool each_sub_block(const gif::BlockRecord& r, gif::GifFile* file, Each&& each) {
    // Without the file a cut record could show only its first sub-blocks, so nothing is handed to
    // `each` at all. Figures a caller gathers are worth using only when this returns true.
    if (r.sub_blocks_cut && file == nullptr) return false;
    gif::each_sub_block(r, file, each);
    return true;
}

// What an extension's sub-blocks should measure when the file holds all of them (the
// terminator too), and whether one of them is cut short by the file's end.
struct SubBlocksLength {
    // Starts at 1 for the zero byte that ends the sub-blocks.
    uint64_t length = 1;
    bool cut = false;
    bool known = true;  // every sub-block was at hand
};

// Adds up the sizes the size bytes announce, not the bytes present, so that the caller can compare
// the sum with the file's length. Sub-blocks of 3 and 5 bytes give 1 + 4 + 6 = 11. A sub-block
// holding less data than its size byte says sets cut.
SubBlocksLength sub_blocks_length(const gif::BlockRecord& r, gif::GifFile* file) {
    SubBlocksLength n;
    n.known = each_sub_block(r, file, [&](const gif::SubBlockRecord& b) {
        n.length += 1 + uint64_t{b.size};
        n.cut = n.cut || b.data.size() < b.size;
    });
    return n;
}

void truncated(CheckState& c, int block, const gif::BlockRecord& r, const std::string& what) {
    // Only the first truncation is reported. The flag also keeps end_findings from adding
    // missing-trailer for the same file end.
    if (c.truncated_found) return;
    c.truncated_found = true;
    // The finding stands at the file's end with length 0, since the bytes it is about are not
    // there; the block's own offset appears in the message.
    Finding& f = add(c, "truncated", c.file_length, 0,
                     "the file ends inside " + what + " (block " + num(block) + " at " + hex(r.offset) + ") at " +
                         hex(c.file_length));
    about_block(f, block, r);
    value(f, "file_length", static_cast<int64_t>(c.file_length));
}

// A held short delay is dropped: it delays no frame that another follows.
void drop_delay(CheckState& c, std::optional<size_t>& held) {
    if (!held) return;
    const size_t at = *held;
    // Erasing moves every later finding down by one, so the other held index has to follow when it
    // lies behind. With delays held at 1 and 3, dropping the first turns the 3 into 2. `held` is
    // one of the two members the loop visits and is reset first, so the loop passes over it.
    c.findings.erase(c.findings.begin() + static_cast<std::ptrdiff_t>(at));
    held.reset();
    for (std::optional<size_t>* other : {&c.delay_before_image, &c.delay_after_image}) {
        if (*other && **other > at) --**other;
    }
    update_ready(c);
}

// The finding stays in the list and merely stops being held, which lets ready move past it.
// Nothing shifts, so the other held index needs no change.
void keep_delay(CheckState& c, std::optional<size_t>& held) {
    held.reset();
    update_ready(c);
}

// Where the global colour table stands (its unused-colors finding goes there).
uint64_t global_table_at(const gif::HeaderRecord& h) {
    // Without a record of the table the answer is 13, the first byte after the 6 signature bytes
    // and the 7 bytes of the screen descriptor.
    return h.global_table_record ? h.global_table_record->offset : 13;
}

// The local table goes before the global one, and 0 means the image has neither, which callers
// take as nothing to compare an index with. Three bits per pixel give 1 << 3 = 8 entries.
int table_entries(const gif::HeaderRecord& h, const gif::ImageFields& im) {
    if (im.local_table) return im.local_table->entries;
    if (h.global_table) return 1 << h.bits_per_pixel;
    return 0;
}

// ---- findings in file order as the walk goes -----------------------------------------

// Offsets in ascending order, each once: a handful.
struct Places {
    // Five is the most open_places can fill in: one place for the global table, one for each held
    // delay and two for the pending graphic control. Another kind of late finding would need a
    // larger array.
    std::array<uint64_t, 5> at{};
    size_t count = 0;
    std::span<const uint64_t> offsets() const { return {at.data(), count}; }
};

// The places at which a finding still to come may go before findings that are ready: the
// global table's unused-colors, known at the end; the held short delays, kept or dropped
// at a later block; the pending graphic control's graphic-control-without-image (known at the
// end) and transparent-index-outside-table (known at its image).
Places open_places(const CheckState& c) {
    Places p;
    if (c.global_place_open) p.at[p.count++] = global_table_at(c.header);
    if (c.delay_before_image) p.at[p.count++] = c.findings[*c.delay_before_image].offset;
    if (c.delay_after_image) p.at[p.count++] = c.findings[*c.delay_after_image].offset;
    if (c.controls_since_image > 0 && c.last_control) {
        p.at[p.count++] = c.last_control->offset;
        // The transparent index is the seventh byte of the extension, and a finding about it can
        // be made only when the image's table is known.
        p.at[p.count++] = c.last_control->offset + 6;
    }
    // Sorts and removes repeats in place. kept never passes i, so a value is read before its slot
    // can be written over. With a global table at 13, an image's held delay at 25 and a pending
    // control at 64 whose delay is short, the list comes in as 13, 68, 25, 64, 70 and ends as 13,
    // 25, 64, 68, 70.
    size_t kept = 0;  // sorted by insertion
    for (size_t i = 0; i < p.count; ++i) {
        const uint64_t v = p.at[i];
        size_t j = kept;
        while (j > 0 && p.at[j - 1] > v) --j;
        if (j > 0 && p.at[j - 1] == v) continue;
        for (size_t k = kept; k > j; --k) p.at[k] = p.at[k - 1];
        p.at[j] = v;
        ++kept;
    }
    p.count = kept;
    return p;
}

// A finding as the output has it: a line, or a JSON object after a comma (the first one's
// comma is left out as it is written).
std::string finding_text(const CheckState& c, const Finding& f) {
    // In JSON the comma belongs to the front of each object, so a text can be held, joined to
    // others and written later without knowing what came before it. Only the first text written
    // drops its comma.
    return c.json ? "," + writer::finding_json(f) : writer::finding_line(c.file_name, f) + "\n";
}

void hold(CheckState& c, platform::HeldText& h, std::string_view text) {
    // After the first failure no more text is put aside: the list would have a gap, and the run
    // ends as kFindingsLost anyway.
    if (c.failure.empty()) h.add(text, c.failure);
}

void write_out(CheckState& c, std::string_view text) {
    // Takes off the comma in front of the first JSON finding. The text must begin with one, which
    // finding_text sees to.
    if (c.json && !c.written) text.remove_prefix(1);
    c.written = true;
    if (std::fwrite(text.data(), 1, text.size(), c.out) != text.size()) c.out_failed = true;
}

void write_held_out(CheckState& c, platform::HeldText& h) {
    // Leaving early keeps `written` false, so the first text that really goes out is still the one
    // that loses its comma.
    if (h.empty()) return;
    const size_t skip = c.json && !c.written ? 1 : 0;
    c.written = true;
    std::string error;
    if (!h.write_to(c.out, skip, error)) {
        // A failure without a message counts as a failed write to the output, one with a message
        // as findings lost. The two end in different statuses, and a failure noted earlier is not
        // replaced.
        if (error.empty()) {
            c.out_failed = true;
        } else if (c.failure.empty()) {
            c.failure = error;
        }
    }
}

// A final finding goes before the first place after its offset: written at once when no
// place comes before it, else held back with the others there.
void put(CheckState& c, const Finding& f) {
    // The worst severity is noted here because a streamed finding is gone once it is put;
    // write_findings later takes its status from this value.
    if (!c.worst || f.severity > *c.worst) c.worst = f.severity;
    // Counts the places that lie before the finding, which is also the index of its part: held[i]
    // stands between places[i - 1] and places[i]. With places 13 and 25, a finding at 13 has index
    // 0, one at 25 has index 1 and one at 30 has index 2. A finding exactly at a place thus goes
    // ahead of what may still come there.
    const auto before = std::lower_bound(c.places.begin(), c.places.end(), f.offset) - c.places.begin();
    const std::string text = finding_text(c, f);
    // Writing directly keeps the order only because the front part is empty while there is an
    // output: move_places writes it out whenever the places change. Without an output the front
    // part gathers too, until write_held_findings is called.
    if (before == 0 && c.out != nullptr) {
        write_out(c, text);
    } else {
        hold(c, c.held[static_cast<size_t>(before)], text);
    }
}

// Every finding still to come is at `below` or after it, or at a place: the ready ones
// before it are final (the held short delays are not), put in file order.
void release(CheckState& c, uint64_t below) {
    // Comparing an empty optional with an index counts as different, so with no delay held only
    // the offset decides. A finding at `below` itself is not final, as the block that begins there
    // may have more to say.
    const auto final_one = [&](size_t i) {
        return c.delay_before_image != i && c.delay_after_image != i && c.findings[i].offset < below;
    };
    // Findings before the first final one stay where they are, so the compaction can begin behind
    // them; if none is final, nothing is moved at all.
    size_t first = 0;
    while (first < c.findings.size() && !final_one(first)) ++first;
    if (first == c.findings.size()) return;
    // The final ones out, in file order (a stable insertion: they come nearly in order);
    // the others stay as they were made.
    std::vector<Finding>& now = c.final_findings;
    // The list belongs to the state, so its storage is used again from one block to the next.
    now.clear();
    size_t kept = first;
    // The new indexes are gathered in copies because final_one still compares with the old ones
    // during the loop. Changing the state at once could make a finding further on look held, or a
    // held one look final.
    std::optional<size_t> before = c.delay_before_image, after = c.delay_after_image;
    for (size_t i = first; i < c.findings.size(); ++i) {
        if (!final_one(i)) {
            if (c.delay_before_image == i) before = kept;
            if (c.delay_after_image == i) after = kept;
            // Closes the gaps the final findings leave. With a delay held at index 1 and index 0
            // final, the delay moves to 0 and its new index becomes 0. The test avoids moving a
            // finding onto itself.
            if (kept != i) c.findings[kept] = std::move(c.findings[i]);
            ++kept;
            continue;
        }
        size_t at = now.size();
        while (at > 0 && now[at - 1].offset > c.findings[i].offset) --at;
        // Only findings with a greater offset are passed over, so two at the same offset keep the
        // order in which they were made.
        now.insert(now.begin() + static_cast<std::ptrdiff_t>(at), std::move(c.findings[i]));
    }
    // Cuts off the moved-from tail. The indexes and ready are put right before anything is
    // written, so the list agrees with the state again by then.
    c.findings.resize(kept);
    c.delay_before_image = before;
    c.delay_after_image = after;
    update_ready(c);
    for (const Finding& f : now) put(c, f);
    now.clear();
}

// The places become `now`: the findings held after a place that closed follow those before
// it; a new place (beyond every finding put so far) begins an empty part of its own.
void move_places(CheckState& c, std::span<const uint64_t> now) {
    // With the same places as before no part can have become free, and the front part needs no
    // writing.
    if (std::equal(now.begin(), now.end(), c.places.begin(), c.places.end())) return;
    // Goes from the back so that an erase does not shift the places still to be looked at.
    for (size_t i = c.places.size(); i-- > 0;) {
        if (std::binary_search(now.begin(), now.end(), c.places[i])) continue;
        // Places 13 and 25 go with three parts A, B and C. When 13 closes, B is added to the end
        // of A and then removed, which leaves A+B and C around the place 25. There is one part
        // more than there are places before and after each step, and put relies on that for its
        // index. After a failure the text is no longer joined, but the parts still keep in step
        // with the places.
        if (c.failure.empty()) c.held[i].add(c.held[i + 1], c.failure);
        c.held.erase(c.held.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        c.places.erase(c.places.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (const uint64_t place : now) {
        const auto at = std::lower_bound(c.places.begin(), c.places.end(), place);
        if (at != c.places.end() && *at == place) continue;
        const auto i = at - c.places.begin();
        c.places.insert(at, place);
        // The new part goes right after the new place and starts empty; what was held before it
        // stays in the part in front. Each part gets the memory limit on its own.
        platform::HeldText part;
        part.memory_limit = c.held_in_memory;
        c.held.insert(c.held.begin() + i + 1, std::move(part));
    }
    // No open place lies before the front part any more, so its text is final and can go out.
    if (c.out != nullptr) write_held_out(c, c.held[0]);
}

// After a block (at `below`) or the end: what is final is put, and the places move.
void pass(CheckState& c, uint64_t below, bool ended) {
    // Without streaming the findings simply stay in the list, and take_findings sorts them later.
    if (!c.streaming) return;
    release(c, below);
    // The places are worked out after release because that may have moved the held delays to new
    // indexes. At the end there are none, so every part joins the front one and is written.
    const Places now = ended ? Places{} : open_places(c);
    move_places(c, now.offsets());
}

// ---- the blocks ----------------------------------------------------------------------

// Graphic control extension: 21 F9, size (4) at +2, packed at +3, delay at +4, index at
// +6, terminator at +7.
void check_graphic_control(CheckState& c, int block, const gif::BlockRecord& r) {
    const gif::GraphicControlFields& g = r.graphic_control;
    // With another size the fields after it cannot be taken as they stand, so the check stops
    // here. The extension is also not counted as pending: it neither gives the next image a delay
    // nor makes a later extension the second one.
    if (g.block_size != 4) {
        Finding& f = add(c, "bad-block-size", r.offset + 2, 1,
                         "graphic control extension block size " + num(g.block_size) + ", not 4");
        about_block(f, block, r);
        value(f, "block_size", g.block_size);
        return;
    }
    // The whole extension takes 8 bytes: two for introducer and label, the size byte, four of data
    // and the terminator. At 0x2a in a file of 0x30 bytes it would end at 0x32, so it is cut.
    if (r.offset + 8 > c.file_length) {
        truncated(c, block, r, "a graphic control extension");
        return;
    }
    if (g.terminator != 0) {
        Finding& f = add(c, "bad-block-terminator", r.offset + 7, 1,
                         "graphic control extension block terminator " + hex(g.terminator) + ", not 0");
        about_block(f, block, r);
        value(f, "terminator", g.terminator);
        return;
    }
    // Counted only once size, length and terminator are in order. check_image and a plain text
    // extension set the count back to 0.
    ++c.controls_since_image;
    const int next_image = c.images + 1;
    if (c.controls_since_image > 1) {
        Finding& f = add(c, "multiple-graphic-controls", r.offset, 8,
                         "graphic control extension " + num(c.controls_since_image) + " before " +
                             image_name(next_image) + ": decoders differ on which applies");
        about_block(f, block, r);
        value(f, "count", c.controls_since_image);
        // Taking the old delay away also empties the slot, so that this extension's own delay can
        // be held below. It must come after the last use of f, since erasing a finding may move
        // the one f refers to.
        drop_delay(c, c.delay_before_image);  // the earlier extension's delay is not the one that applies
    }
    if (g.disposal > 3) {
        Finding& f = add(c, "reserved-disposal", r.offset + 3, 1,
                         "disposal method " + num(g.disposal) + " is reserved (0 to 3 are defined)");
        about_block(f, block, r);
        value(f, "disposal", g.disposal);
    }
    // No image has been counted yet, so the extension belongs to the first one. For later images
    // disposal 3 has something to go back to and gives no finding.
    if (g.disposal == 3 && c.images == 0) {
        Finding& f = add(c, "restore-previous-first-frame", r.offset + 3, 1,
                         image_name(next_image) +
                             " is disposed by restoring the previous frame, and there is none");
        about_block(f, block, r);
        value(f, "disposal", g.disposal);
    }
    // A delay matters only between two frames, so this finding is made now and held. check_image
    // passes it on when its image comes, and the image after that confirms it; a second graphic
    // control, a plain text extension or the end of the walk drops it.
    if (g.delay <= 1 && !c.delay_before_image) {
        Finding& f = add(c, "short-delay", r.offset + 4, 2,
                         image_name(next_image) + "'s delay is " + num(g.delay) +
                             " hundredths of a second: browsers wait 10");
        about_block(f, block, r);
        value(f, "delay", g.delay);
        c.delay_before_image = c.findings.size() - 1;
        // add has already counted the new finding as ready; with the index now set, this takes it
        // out again.
        update_ready(c);
    }
    if (!g.transparent && g.transparent_index != 0) {
        Finding& f = add(c, "transparent-index-without-flag", r.offset + 6, 1,
                         "transparent index " + num(g.transparent_index) + " with the transparent colour flag off");
        about_block(f, block, r);
        value(f, "transparent_index", g.transparent_index);
    }
    // Keeps a whole copy with its block number, because the index check at the image and the
    // finding at the end of the file both report about this earlier block.
    c.last_control = r;
    c.last_control_block = block;
}

// The loop sub-block 01 count (3 bytes) and the buffer sub-block 02 size (5 bytes) of a
// NETSCAPE2.0 or ANIMEXTS1.0 extension.
bool loop_sub_block(const gif::SubBlockRecord& b) { return b.size == 3 && b.data.size() == 3 && b.data[0] == 1; }
// Both the size byte and the bytes present are compared before data[0] is read, so an empty
// sub-block is never indexed.
bool buffer_sub_block(const gif::SubBlockRecord& b) { return b.size == 5 && b.data.size() == 5 && b.data[0] == 2; }

void check_loop_extension(CheckState& c, int block, const gif::BlockRecord& r, const std::string& name,
                          gif::GifFile* file) {
    // Introducer, label and size byte make 3, the identifier and authentication code 11 more. From
    // here `at` follows the sub-blocks, since their records carry no offset of their own.
    uint64_t at = r.offset + 14;  // the first sub-block's size byte
    bool loop = false;
    each_sub_block(r, file, [&](const gif::SubBlockRecord& b) {
        if (loop_sub_block(b)) {
            loop = true;
            // The low byte comes first, and the casts keep bytes from 0x80 on from turning
            // negative. The bytes E8 03 give 232 + 768 = 1000.
            const int count = static_cast<uint8_t>(b.data[1]) | (static_cast<uint8_t>(b.data[2]) << 8);
            // Counts over the whole file, so a second loop sub-block is found both in the same
            // extension and in a later one. The first count gives no finding of this rule.
            ++c.loop_extensions;
            if (c.loop_extensions > 1) {
                Finding& f = add(c, "multiple-loop-counts", at, 4,
                                 "loop count " + num(count) + " is loop count " + num(c.loop_extensions) +
                                     " of the file: decoders differ on which counts");
                about_block(f, block, r);
                value(f, "loop_count", count);
            }
            if (c.images > 0) {
                Finding& f = add(c, "loop-after-first-image", at, 4,
                                 "the loop count " + num(count) + " comes after " + image_name(c.images) +
                                     ": some decoders look for it before the first image only");
                about_block(f, block, r);
                value(f, "loop_count", count);
            }
        } else if (!buffer_sub_block(b)) {
            // The span takes in the size byte, so a sub-block of 4 bytes is reported as 5 bytes
            // from its size byte on.
            Finding& f = add(c, "bad-loop-extension", at, 1 + uint64_t{b.size},
                             name + " sub-block of " + num(b.size) +
                                 " bytes, not a loop (03 01 count) or buffer (05 02 size) sub-block");
            about_block(f, block, r);
            value(f, "sub_block_size", b.size);
        }
        // Steps over the size byte and the announced data. The caller has already turned away
        // extensions cut short by the file's end, so this matches the bytes in the file.
        at += 1 + uint64_t{b.size};
    });
    // Sub-blocks that exist were judged one by one above; what is left to report is an extension
    // that holds none. A lone buffer sub-block gives no finding.
    if (!loop && r.sub_blocks.empty()) {
        Finding& f = add(c, "bad-loop-extension", r.offset + 14, 1, name + " extension without a loop sub-block");
        about_block(f, block, r);
    }
}

// The XMP packet in the sub-blocks' bytes (size bytes included), followed by the magic
// trailer 01 FF FE ... 01 00 that makes every reader of sub-blocks land on the terminator.
// The bytes are read as they come, the last 257 held back until the end shows whether
// they are the trailer; those before them must be UTF-8 text.
class XmpBytes {
public:
    // Bytes wait until 514 are there, then all but the last 257 move on. Holding 600, it passes on
    // 343. Waiting for twice the trailer's size means the front of the string is not erased for
    // every short sub-block, and the bytes that may be the trailer are always still held.
    void add(std::string_view bytes) {
        tail_ += bytes;
        if (tail_.size() < 2 * kTrailerSize) return;
        pass_on(tail_.size() - kTrailerSize);
    }

    // The fault, if any, once every byte came; xmp_bytes the packet's length.
    std::string fault(int64_t& xmp_bytes) {
        // Builds the 257 bytes: 01, then 255 down to 0.
        std::string trailer(1, '\x01');
        for (int v = 255; v >= 0; --v) trailer += static_cast<char>(v);
        const bool has_trailer = passed_ + tail_.size() >= kTrailerSize && tail_.ends_with(trailer);
        if (!has_trailer) {
            xmp_bytes = static_cast<int64_t>(passed_ + tail_.size());
            return "the XMP data does not end with its 257-byte magic trailer";
        }
        // What lies before the trailer is the last of the packet. The trailer itself stays in
        // tail_, neither counted nor read as UTF-8, which its high bytes would fail. This changes
        // the object, so the answer is meant to be asked for once.
        pass_on(tail_.size() - kTrailerSize);
        xmp_bytes = static_cast<int64_t>(passed_);
        // What is left is shorter than a character: each of its characters is read whole.
        check_utf8(unchecked_.size());
        return utf8_ ? "" : "the XMP packet is not UTF-8 text";
    }

private:
    static constexpr size_t kTrailerSize = 257;

    // The first `n` bytes held are the packet's.
    void pass_on(size_t n) {
        // Moves bytes from the held tail to the text still to be read and counts them. unchecked_
        // shrinks again as its characters are read, so a packet of any length needs little memory
        // here.
        unchecked_.append(tail_, 0, n);
        tail_.erase(0, n);
        passed_ += n;
        // A character is read only where all of its bytes may be there.
        if (unchecked_.size() >= 4) check_utf8(unchecked_.size() - 3);
    }

    // Reads the characters that begin in the first `n` unchecked bytes.
    void check_utf8(size_t n) {
        // `n` limits where a character may begin, not where it ends. Of 10 unchecked bytes the
        // first 7 may begin one, and a four-byte character at index 6 is read whole and leaves
        // `at` at 10. A shorter remainder waits for the next bytes.
        size_t at = 0;
        while (utf8_ && at < n) {
            const std::string_view rest = std::string_view(unchecked_).substr(at);
            // ASCII bytes are a character each and need no call. A length of 0 marks bytes that
            // form no character; it clears the flag, which ends the loop, as `at` would otherwise
            // stand still.
            const size_t length = static_cast<uint8_t>(rest[0]) < 0x80 ? 1 : platform::utf8_character(rest).length;
            if (length == 0) utf8_ = false;
            at += length;
        }
        // Once a byte is not UTF-8, the rest need not be read.
        unchecked_.erase(0, utf8_ ? at : unchecked_.size());
    }

    std::string tail_;       // the last bytes, not yet known to be the packet's
    std::string unchecked_;  // the packet's bytes whose characters are not read yet
    uint64_t passed_ = 0;    // the packet's bytes so far
    bool utf8_ = true;
};

void check_xmp(CheckState& c, int block, const gif::BlockRecord& r, gif::GifFile* file) {
    XmpBytes bytes;
    each_sub_block(r, file, [&](const gif::SubBlockRecord& b) {
        // The packet is written straight through, so what the walk takes for size bytes are
        // characters of it. Leaving them out would put holes into the text and spoil the trailer's
        // row of values.
        bytes.add(std::string_view(reinterpret_cast<const char*>(&b.size), 1));
        bytes.add(b.data);
    });
    int64_t xmp_bytes = 0;
    const std::string fault = bytes.fault(xmp_bytes);
    if (fault.empty()) return;
    Finding& f = add(c, "malformed-xmp", r.offset, r.length, fault);
    about_block(f, block, r);
    value(f, "xmp_bytes", xmp_bytes);
}

void check_application(CheckState& c, int block, const gif::BlockRecord& r, gif::GifFile* file) {
    const gif::ApplicationFields& a = r.application;
    // The identifier and the authentication code are 8 + 3 bytes. With another size neither they
    // nor the sub-blocks can be found at their usual places, so nothing more is judged.
    if (a.block_size != 11) {
        Finding& f = add(c, "bad-block-size", r.offset + 2, 1,
                         "application extension block size " + num(a.block_size) + ", not 11");
        about_block(f, block, r);
        value(f, "block_size", a.block_size);
        return;
    }
    const SubBlocksLength data = sub_blocks_length(r, file);
    if (!data.known) return;  // only the first sub-blocks are at hand
    // The sum is where the extension should end. A loop extension with one 3-byte sub-block takes
    // 14 + 1 + 4 = 19 bytes; if the file ends before that, the contents are not looked at.
    if (r.offset + 14 + data.length > c.file_length || data.cut) {
        truncated(c, block, r, "an application extension");
        return;
    }
    // Identifier and code are joined and compared byte for byte, so case and padding count. An ICC
    // profile is known and passes without a finding, while anything not named here gets a note.
    const std::string id = a.identifier + a.authentication;
    if (id == "NETSCAPE2.0" || id == "ANIMEXTS1.0") {
        check_loop_extension(c, block, r, id, file);
    } else if (id == "XMP DataXMP") {
        check_xmp(c, block, r, file);
    } else if (id != "ICCRGBG1012") {
        // The name comes from the file and may hold any bytes, so it is turned into valid UTF-8
        // before it goes into the message and the values.
        Finding& f = add(c, "unknown-application", r.offset + 3, 11,
                         "application extension \"" + gif::utf8_text(a.identifier) + "\" \"" +
                             gif::utf8_text(a.authentication) + "\"");
        about_block(f, block, r);
        text_value(f, "identifier", gif::utf8_text(a.identifier));
        text_value(f, "authentication_code", gif::utf8_text(a.authentication));
    }
}

// Comments, plain text and other labels: 21 label, sub-blocks, terminator.
void check_other_extension(CheckState& c, int block, const gif::BlockRecord& r, gif::GifFile* file) {
    // These extensions have no fixed part to skip: the first size byte follows the label, hence
    // the 2. When the sub-blocks are not all at hand the length test is left out, and the checks
    // by kind below still run.
    const SubBlocksLength data = sub_blocks_length(r, file);
    if (data.known && (r.offset + 2 + data.length > c.file_length || data.cut)) {
        truncated(c, block, r, an_extension(r));
        return;
    }
    if (r.kind == gif::BlockKind::PlainText) {
        // A plain text extension is a graphic rendering block: the pending extension is its own.
        c.controls_since_image = 0;
        // The delay belonged to the plain text and not to an image, so it must not be handed on to
        // the next one.
        drop_delay(c, c.delay_before_image);
        std::string grid;
        // The 12 bytes hold left, top, width and height as two bytes each, low byte first, then
        // the cell size and two colours. 28 00 at index 4 gives a width of 40. With any other
        // length the finding is made without the grid.
        if (!r.sub_blocks.empty() && r.sub_blocks[0].data.size() == 12) {
            const auto* d = reinterpret_cast<const uint8_t*>(r.sub_blocks[0].data.data());
            grid = " (a " + num(d[4] | (d[5] << 8)) + " x " + num(d[6] | (d[7] << 8)) + " pixel grid of " +
                   num(d[8]) + " x " + num(d[9]) + " cells)";
        }
        Finding& f = add(c, "plain-text", r.offset, r.length, "a plain text extension" + grid + ": no browser draws it");
        about_block(f, block, r);
    } else if (r.kind == gif::BlockKind::Extension) {
        // Points at the label byte alone, one after the introducer.
        Finding& f = add(c, "unknown-extension", r.offset + 1, 1,
                         "extension label " + hex(r.label) + ", skipped by decoders");
        about_block(f, block, r);
        value(f, "label", r.label);
    }
}

// What the code loop found in an image's data (its first sub-block's size byte follows the
// minimum code size at `min_code_size_at`).
void check_codes(CheckState& c, int block, int image, const gif::BlockRecord& r, const decode::LzwFigures& z,
                 uint64_t min_code_size_at) {
    // When the start values did not fit, the figures say nothing about the data, so no rule is
    // applied to them.
    if (!z.start_values_fit) return;
    auto image_finding = [&](const char* rule, uint64_t offset, uint64_t length, std::string message) -> Finding& {
        Finding& f = add(c, rule, offset, length, std::move(message));
        about_block(f, block, r);
        f.image = image;
        return f;
    };
    // The clear code is the first value above the colours and the end code the one after it: a
    // minimum code size of 2 gives 4 and 5.
    const int64_t clear_code = int64_t{1} << r.image.min_code_size;
    // Skips the minimum code size and the first sub-block's size byte, so this is the first byte
    // that holds codes.
    const uint64_t data_at = min_code_size_at + 2;
    // Data without a single code has no first code to blame; it is left to missing-end-code.
    if (z.codes > 0 && !z.first_code_clear) {
        Finding& f = image_finding("no-initial-clear", data_at, 1,
                                   image_name(image) + "'s data does not start with the clear code " + num(clear_code));
        value(f, "clear_code", clear_code);
    }
    // Both cases share one rule. A broken chain is reported only when no code lay beyond the
    // table, so an image gets at most one invalid-code finding.
    if (z.codes_beyond_table > 0) {
        Finding& f = image_finding("invalid-code", z.first_code_beyond_table_at, 1,
                                   image_name(image) + ": " + num(static_cast<int64_t>(z.codes_beyond_table)) +
                                       (z.codes_beyond_table == 1 ? " code" : " codes") +
                                       " beyond the next table entry, the first at " + hex(z.first_code_beyond_table_at));
        value(f, "codes", static_cast<int64_t>(z.codes_beyond_table));
    } else if (z.broken_chain) {
        // A broken chain has no position among the figures used here, so the finding goes to the
        // last byte the walk read of the image.
        image_finding("invalid-code", r.offset + r.length - 1, 1,
                      image_name(image) + ": a code whose table chain reaches no colour ends the data");
    }
    if (z.codes_after_full_table > 0) {
        Finding& f = image_finding("deferred-clear", z.first_code_after_full_table_at, 1,
                                   image_name(image) + ": " + num(static_cast<int64_t>(z.codes_after_full_table)) +
                                       " codes after the table filled, without a clear code");
        value(f, "codes", static_cast<int64_t>(z.codes_after_full_table));
    }
    // A broken chain ends the decoding before an end code could come. Reporting the end code as
    // missing too would name the same trouble twice.
    if (!z.end_code && !z.broken_chain) {
        Finding& f = image_finding("missing-end-code", r.offset + r.length - 1, 1,
                                   image_name(image) + "'s data ends without the end code " + num(clear_code + 1));
        value(f, "end_code", clear_code + 1);
    }
    if (z.end_code && (z.bytes_after_end_code > 0 || z.sub_blocks_after_end_code > 0)) {
        // Tells end_findings that the rule has been reported, so a MissingZeroByte fault at the
        // same image does not bring it up again.
        c.after_end_code_found = true;
        // Puts the two figures into words, such as 3 bytes and 1 sub-block (4 bytes). The part
        // about sub-blocks is left out when there are none.
        std::string what = num(z.bytes_after_end_code) + (z.bytes_after_end_code == 1 ? " byte" : " bytes");
        if (z.sub_blocks_after_end_code > 0)
            what += " and " + num(z.sub_blocks_after_end_code) +
                    (z.sub_blocks_after_end_code == 1 ? " sub-block (" : " sub-blocks (") +
                    num(static_cast<int64_t>(z.bytes_in_sub_blocks_after_end_code)) + " bytes)";
        Finding& f = image_finding("data-after-end-code", z.end_code_at, 1,
                                   what + " after " + image_name(image) + "'s end code");
        value(f, "bytes", z.bytes_after_end_code);
        value(f, "sub_blocks", z.sub_blocks_after_end_code);
        value(f, "sub_block_bytes", static_cast<int64_t>(z.bytes_in_sub_blocks_after_end_code));
    }
}

// The colour indices the codes gave, against the image's colour table; the global table's
// entries taken are gathered for the end of the file.
void check_colors(CheckState& c, int block, int image, const gif::BlockRecord& r, const decode::LzwFigures& z) {
    const gif::ImageFields& im = r.image;
    const int entries = table_entries(c.header, im);
    const auto taken = [&](int i) { return z.first_pixels[static_cast<size_t>(i)] != 0; };
    // Without a table no index can be past its end, and no-color-table covers that case.
    if (entries > 0 && z.codes_past_colors > 0) {
        Finding& f = add(c, "index-outside-table", z.first_code_past_colors_at, 1,
                         image_name(image) + ": " + num(static_cast<int64_t>(z.codes_past_colors)) +
                             (z.codes_past_colors == 1 ? " code gives" : " codes give") + " an index past its " +
                             num(entries) + "-entry colour table, the first at " + hex(z.first_code_past_colors_at) +
                             " (index " + num(z.first_code_past_colors) + ")");
        about_block(f, block, r);
        f.image = image;
        value(f, "codes", static_cast<int64_t>(z.codes_past_colors));
        value(f, "entries", entries);
        value(f, "index", z.first_code_past_colors);
    }
    if (im.width == 0 || im.height == 0) return;  // an empty image takes no colour
    if (im.local_table) {
        int unused = 0;
        // Goes only as far as the table does; indexes past it belong to index-outside-table. In a
        // table of 4 where only 0 and 2 occur, 2 entries are unused.
        for (int i = 0; i < im.local_table->entries; ++i) unused += taken(i) ? 0 : 1;
        if (unused > 0) {
            Finding& f = add(c, "unused-colors", im.local_table->offset, 3 * uint64_t(im.local_table->entries),
                             num(unused) + " of the " + num(im.local_table->entries) + " entries of " +
                                 image_name(image) + "'s local colour table " + (unused == 1 ? "is" : "are") +
                                 " taken by no pixel");
            about_block(f, block, r);
            f.image = image;
            value(f, "unused", unused);
            value(f, "entries", im.local_table->entries);
        }
    } else if (c.header.global_table) {
        // The end check needs at least one image that used the global table. Without one every
        // entry would count as unused.
        ++c.global_users;
        for (int i = 0; i < 256; ++i) c.global_taken[static_cast<size_t>(i)] = c.global_taken[static_cast<size_t>(i)] || taken(i);
        const auto end = c.global_taken.begin() + (1 << c.header.bits_per_pixel);
        // Once every entry is taken the unused-colors finding cannot arise any more, so its place
        // closes. Findings held back behind it can then go out before the end of the file.
        if (std::find(c.global_taken.begin(), end, false) == end) c.global_place_open = false;
    }
}

// The graphic control that applies to the image `r` begins: its transparent index against
// the image's table.
void check_control_of_image(CheckState& c, const gif::ImageFields& im, int image) {
    if (c.controls_since_image == 0 || !c.last_control) return;
    const gif::BlockRecord& g = *c.last_control;
    const int entries = table_entries(c.header, im);
    // Valid indexes run from 0 to entries - 1, so in a table of 4 the index 4 is already past the
    // end.
    if (g.graphic_control.transparent && entries > 0 && g.graphic_control.transparent_index >= entries) {
        // The finding stands inside the earlier extension and so before findings that may be ready
        // already. open_places keeps this offset open for it until the image has come.
        Finding& f = add(c, "transparent-index-outside-table", g.offset + 6, 1,
                         "transparent index " + num(g.graphic_control.transparent_index) + " is past " +
                             image_name(image) + "'s " + num(entries) + "-entry colour table");
        about_block(f, c.last_control_block, g);
        f.image = image;
        value(f, "transparent_index", g.graphic_control.transparent_index);
        value(f, "entries", entries);
    }
}

// Image: 2C, left, top, width, height at +1..+8, packed at +9, the local table at +10,
// then the LZW minimum code size and the data sub-blocks.
void check_image(CheckState& c, int block, const gif::BlockRecord& r, const decode::LzwFigures* figures) {
    const gif::ImageFields& im = r.image;
    // Images are numbered from 1 in messages and values, blocks from 0.
    const int image = ++c.images;
    // The delay of the image before is kept (this image follows it); this image's own
    // delay now waits for the next.
    keep_delay(c, c.delay_after_image);
    // The slot for the delay after an image was emptied just above, so the swap moves this image's
    // delay into it and leaves the other slot free for the next graphic control. Without
    // keep_delay first, an old index would land in the wrong slot.
    std::swap(c.delay_after_image, c.delay_before_image);
    auto image_finding = [&](const char* rule, uint64_t offset, uint64_t length, std::string message) -> Finding& {
        Finding& f = add(c, rule, offset, length, std::move(message));
        about_block(f, block, r);
        f.image = image;
        return f;
    };
    // Must come before the count is reset, because the check does nothing when no control is
    // pending.
    check_control_of_image(c, im, image);
    c.controls_since_image = 0;

    const std::string rect = "(" + num(im.left) + "," + num(im.top) + " " + num(im.width) + " x " + num(im.height) + ")";
    // Compares the right and lower edges: an image at left 10 and 32 wide ends at 42 and reaches
    // past a screen of 32. One that ends exactly at the edge is inside.
    if (uint64_t{im.left} + im.width > c.header.width || uint64_t{im.top} + im.height > c.header.height) {
        Finding& f = image_finding("frame-outside-screen", r.offset + 1, 8,
                                   image_name(image) + " " + rect + " reaches past the " + num(c.header.width) +
                                       " x " + num(c.header.height) + " logical screen");
        value(f, "left", im.left);
        value(f, "top", im.top);
        value(f, "width", im.width);
        value(f, "height", im.height);
        value(f, "screen_width", c.header.width);
        value(f, "screen_height", c.header.height);
    }
    if (im.width == 0 || im.height == 0) {
        Finding& f = image_finding("empty-frame", r.offset + 5, 4,
                                   image_name(image) + " is " + num(im.width) + " x " + num(im.height) + " pixels");
        value(f, "width", im.width);
        value(f, "height", im.height);
    }
    // The separator and nine bytes of descriptor make 10. Missing bytes read as 0, so the checks
    // above may already have reported an empty frame for a descriptor cut short.
    if (r.offset + 10 > c.file_length) {
        truncated(c, block, r, image_name(image) + "'s descriptor");
        return;
    }
    // Three bytes an entry. The table's announced size is used, so the minimum code size is looked
    // for behind the full table and not behind the bytes that happened to be present.
    const uint64_t table_bytes = im.local_table ? 3 * uint64_t(im.local_table->entries) : 0;
    if (im.local_table && im.local_table->rgb.size() < table_bytes) {
        truncated(c, block, r, image_name(image) + "'s local colour table");
        return;
    }
    if (!im.local_table && !c.header.global_table) {
        image_finding("no-color-table", r.offset + 9, 1,
                      image_name(image) + " has no local colour table and the file no global one");
    }
    // Comparing the byte vectors compares their lengths too, so a local table that only begins
    // like the global one does not count.
    if (im.local_table && c.header.global_table_record && im.local_table->rgb == c.header.global_table_record->rgb) {
        Finding& f = image_finding("local-table-repeats-global", im.local_table->offset, table_bytes,
                                   image_name(image) + "'s local colour table is the global colour table again (" +
                                       num(im.local_table->entries) + " entries)");
        value(f, "entries", im.local_table->entries);
    }
    // For an image at 0x13 with a local table of 4 entries this is 19 + 10 + 12 = 41, or 0x29. It
    // must be less than the file's length for the byte to exist.
    const uint64_t min_code_size_at = r.offset + 10 + table_bytes;
    if (min_code_size_at >= c.file_length) {
        truncated(c, block, r, image_name(image));
        return;
    }
    if (im.min_code_size > 8 || im.min_code_size < 2) {
        Finding& f = image_finding("min-code-size", min_code_size_at, 1,
                                   image_name(image) + "'s LZW minimum code size is " + num(im.min_code_size) +
                                       ", outside 2 to 8");
        // The catalogue's severity is Error and stays for 12 and up. 0 and 1 become a note, 9 to
        // 11 a warning.
        if (im.min_code_size < 2) f.severity = Severity::Note;
        if (im.min_code_size > 8 && im.min_code_size < 12) f.severity = Severity::Warning;
        value(f, "min_code_size", im.min_code_size);
    }
    // The widening comes before the product: two 16-bit values would be multiplied as int, and
    // 65535 x 65535 does not fit there.
    const uint64_t area = uint64_t{im.width} * im.height;
    const uint64_t data_end = r.offset + r.length;
    // The image's data ends at the file's end with pixels missing: the file is cut there.
    if (data_end >= c.file_length && im.pixels < area) {
        truncated(c, block, r, image_name(image) + "'s data");
        return;
    }
    if (im.min_code_size > 11 || im.min_code_size < 1) return;  // no code was read
    // Without figures nobody knows which entries an image took. If it used the global table, the
    // count of unused entries can no longer be trusted for the whole file, so the finding is given
    // up and its place closed. An image with its own table does not affect it.
    if (figures) {
        check_codes(c, block, image, r, *figures, min_code_size_at);
        check_colors(c, block, image, r, *figures);
    } else if (!im.local_table) {
        c.global_taken_known = false;
        c.global_place_open = false;
    }
    const uint64_t last_byte = data_end > 0 ? data_end - 1 : 0;
    // The two cases exclude each other, and a matching count gives nothing. With 12 pixels for a 4
    // x 4 image, 4 are missing; with 20, 4 are extra.
    if (im.pixels < area) {
        Finding& f = image_finding("too-few-pixels", last_byte, 1,
                                   image_name(image) + "'s data gives " + num(static_cast<int64_t>(im.pixels)) +
                                       " of its " + num(static_cast<int64_t>(area)) + " pixels: " +
                                       num(static_cast<int64_t>(area - im.pixels)) + " missing");
        value(f, "pixels", static_cast<int64_t>(im.pixels));
        value(f, "image_pixels", static_cast<int64_t>(area));
        value(f, "missing", static_cast<int64_t>(area - im.pixels));
    } else if (im.pixels > area) {
        Finding& f = image_finding("too-many-pixels", last_byte, 1,
                                   image_name(image) + "'s data gives " + num(static_cast<int64_t>(im.pixels)) +
                                       " pixels for its " + num(static_cast<int64_t>(area)) + ": " +
                                       num(static_cast<int64_t>(im.pixels - area)) + " past its end");
        value(f, "pixels", static_cast<int64_t>(im.pixels));
        value(f, "image_pixels", static_cast<int64_t>(area));
        value(f, "extra", static_cast<int64_t>(im.pixels - area));
    }
}

// The header and screen descriptor with the global colour table.
void check_header_fields(CheckState& c, const gif::HeaderRecord& h) {
    // The copy serves later blocks, which need the screen size, the global table and the version.
    c.header = h;
    c.header_seen = true;
    auto header_finding = [&](const char* rule, uint64_t offset, uint64_t length, std::string message) -> Finding& {
        return add(c, rule, offset, length, std::move(message));
    };
    const bool valid = h.signature == "GIF87a" || h.signature == "GIF89a";
    // A file of fewer than 6 bytes cannot hold a signature; it gets the truncated finding below
    // instead.
    if (!valid && c.file_length >= 6) {
        Finding& f = header_finding("bad-signature", 0, 6,
                                    "the signature is \"" + gif::utf8_text(h.signature) + "\", not GIF87a or GIF89a");
        text_value(f, "signature", gif::utf8_text(h.signature));
    }
    if (c.file_length < 13) {
        // There is no block to name yet, so the finding is made here instead of in truncated, and
        // the flag has to be set by hand.
        c.truncated_found = true;
        Finding& f = header_finding("truncated", c.file_length, 0,
                                    "the file ends inside the header and logical screen descriptor at " +
                                        hex(c.file_length));
        value(f, "file_length", static_cast<int64_t>(c.file_length));
        return;
    }
    // With an unknown signature the remaining fields are not judged. end_findings stops on the
    // same condition.
    if (!valid) return;
    if (h.width == 0 || h.height == 0) {
        Finding& f = header_finding("empty-screen", 6, 4,
                                    "the logical screen is " + num(h.width) + " x " + num(h.height));
        value(f, "screen_width", h.width);
        value(f, "screen_height", h.height);
    }
    constexpr uint64_t kHugeScreen = uint64_t{1} << 28;
    // The limit itself is still allowed: 16384 x 16384 is exactly 2^28 and passes, one column more
    // does not.
    if (uint64_t{h.width} * h.height > kHugeScreen) {
        const uint64_t pixels = uint64_t{h.width} * h.height;
        Finding& f = header_finding("huge-screen", 6, 4,
                                    "the logical screen is " + num(h.width) + " x " + num(h.height) + ", " +
                                        num(static_cast<int64_t>(pixels)) + " pixels");
        value(f, "screen_width", h.width);
        value(f, "screen_height", h.height);
    }
    // Computed also when there is no global table; both uses below ask for the table first.
    const int entries = 1 << h.bits_per_pixel;
    if (h.global_table && h.background >= entries) {
        Finding& f = header_finding("background-outside-table", 11, 1,
                                    "background colour " + num(h.background) + " is past the " + num(entries) +
                                        "-entry global colour table");
        value(f, "background", h.background);
        value(f, "entries", entries);
    }
    if (h.aspect != 0) {
        // The greatest byte gives (255 + 15) / 64 = 4.218750, eight characters, which the buffer
        // holds.
        char ratio[16];
        std::snprintf(ratio, sizeof ratio, "%.6f", (h.aspect + 15) / 64.0);
        const bool gif87a = h.signature == "GIF87a";
        Finding& f = header_finding(
            "aspect-ratio", 12, 1,
            gif87a ? "pixel aspect ratio byte " + num(h.aspect) +
                         " in a GIF87a file, where the byte is reserved: the viewer refuses the file here"
                   : "pixel aspect ratio byte " + num(h.aspect) + " ((" + num(h.aspect) + " + 15) / 64 = " + ratio +
                         "): nearly every decoder ignores it");
        if (gif87a) f.severity = Severity::Warning;
        value(f, "aspect_ratio", h.aspect);
    }
    // The packed field announces the size and the record holds only the bytes that were there. A
    // table of 4 entries with fewer than 12 bytes was cut by the file's end.
    if (h.global_table_record && h.global_table_record->rgb.size() < 3 * size_t(entries)) {
        c.truncated_found = true;
        Finding& f = header_finding("truncated", c.file_length, 0,
                                    "the file ends inside the global colour table (at " +
                                        hex(h.global_table_record->offset) + ", " + num(entries) + " entries) at " +
                                        hex(c.file_length));
        value(f, "file_length", static_cast<int64_t>(c.file_length));
    }
}

// One block, by its kind.
void check_one_block(CheckState& c, const gif::BlockRecord& r, const decode::LzwFigures* figures, gif::GifFile* file) {
    // Takes the number before raising it, so the first block is 0. After the last one the counter
    // equals the number a further block would get, which end_findings uses.
    const int block = c.blocks++;
    const bool extension = r.kind != gif::BlockKind::Image && r.kind != gif::BlockKind::Trailer;
    // Reported once a file, for the first extension, before the checks of its kind. Later
    // extensions of a GIF87a file go on to their own checks only.
    if (extension && c.header.signature == "GIF87a" && !c.version_features_found) {
        c.version_features_found = true;
        Finding& f = add(c, "version-features", r.offset, 2,
                         "a GIF87a file with " + an_extension(r) + " (GIF89a)");
        about_block(f, block, r);
    }
    switch (r.kind) {
    case gif::BlockKind::GraphicControl: check_graphic_control(c, block, r); break;
    case gif::BlockKind::Application: check_application(c, block, r, file); break;
    case gif::BlockKind::Comment:
    case gif::BlockKind::PlainText:
    case gif::BlockKind::Extension: check_other_extension(c, block, r, file); break;
    case gif::BlockKind::Image: check_image(c, block, r, figures); break;
    case gif::BlockKind::Trailer:
        // Only notes where the trailer stands; whether bytes follow it is judged at the end.
        c.trailer_seen = true;
        c.trailer_offset = r.offset;
        break;
    }
}

// What the end of the walk shows.
void end_findings(CheckState& c, const std::optional<gif::FaultRecord>& fault) {
    // No image came after these extensions, or none after the image they belong to, so their
    // delays separate no two frames. Dropping them first also leaves no held index for the
    // findings below to work around.
    drop_delay(c, c.delay_before_image);
    drop_delay(c, c.delay_after_image);
    const bool header_valid = c.header.signature == "GIF87a" || c.header.signature == "GIF89a";
    if (!header_valid || c.file_length < 13) return;
    // A fault in the middle of the file stopped the walk, and an image might have come after it.
    // The finding is therefore made only when the walk reached the end.
    if (c.controls_since_image > 0 && c.last_control && (!fault || fault->offset >= c.file_length)) {
        Finding& f = add(c, "graphic-control-without-image", c.last_control->offset, 8,
                         "the graphic control extension is followed by no image");
        about_block(f, c.last_control_block, *c.last_control);
    }
    if (fault && fault->error == text::FormatError::BadBlockId) {
        // At the end of the file the walk looked for another block and had no byte to read. That
        // is a missing trailer, unless the end was already reported as a truncation.
        if (fault->offset >= c.file_length) {
            if (!c.truncated_found) {
                Finding& f = add(c, "missing-trailer", c.file_length, 0,
                                 "the file ends at " + hex(c.file_length) + " without a trailer");
                value(f, "file_length", static_cast<int64_t>(c.file_length));
            }
        } else {
            Finding& f = add(c, "unknown-block", fault->offset, 1,
                             "block introducer " + hex(static_cast<uint64_t>(fault->value)) + " at " +
                                 hex(fault->offset) + ": no extension, image or trailer");
            // The walk made no record of this block; the count of those before it serves as its
            // number.
            f.block = c.blocks;
            f.block_kind = "unknown";
            value(f, "introducer", fault->value);
        }
    } else if (fault && fault->error == text::FormatError::MissingZeroByte && !c.after_end_code_found) {
        Finding& f = add(c, "data-after-end-code", fault->offset, 1,
                         image_name(c.images) + "'s data goes on after its end code's sub-block: the viewer stops here");
        // The fault came while the last image was read, and that block has already been counted,
        // hence one less.
        f.block = c.blocks - 1;
        f.block_kind = "image";
        f.image = c.images;
    }
    // A trailer at 0x2f in a file of 60 bytes leaves 60 - 47 - 1 = 12 bytes behind it. A trailer
    // that is the last byte gives no finding.
    if (c.trailer_seen && c.trailer_offset + 1 < c.file_length) {
        const uint64_t extra = c.file_length - c.trailer_offset - 1;
        Finding& f = add(c, "data-after-trailer", c.trailer_offset + 1, extra,
                         num(static_cast<int64_t>(extra)) + " bytes after the trailer at " + hex(c.trailer_offset));
        value(f, "bytes", static_cast<int64_t>(extra));
    }
    const int global_entries = 1 << c.header.bits_per_pixel;
    if (c.header.global_table && c.global_users > 0 && c.global_taken_known) {
        // global_taken has a mark for each of 256 indexes, but only those the table has are
        // counted, so an index past its end cannot hide an unused entry.
        const auto unused = std::count(c.global_taken.begin(), c.global_taken.begin() + global_entries, false);
        if (unused > 0) {
            Finding& f = add(c, "unused-colors", global_table_at(c.header), 3 * uint64_t(global_entries),
                             num(unused) + " of the " + num(global_entries) +
                                 " entries of the global colour table " + (unused == 1 ? "is" : "are") +
                                 " taken by no pixel");
            value(f, "unused", unused);
            value(f, "entries", global_entries);
        }
    }
    // After a fault images may have followed where the walk did not go, so only a walk without one
    // can say there are none.
    if (c.images == 0 && !fault) {
        add(c, "no-image", c.trailer_seen ? c.trailer_offset : c.file_length, c.trailer_seen ? 1 : 0,
            "the file holds no image");
    }
}

}  // namespace

std::span<const RuleInfo> rules() { return kRules; }

void start_check(CheckState& c, uint64_t file_length) {
    // Resets everything, the streaming settings included, so stream_findings has to be called
    // after this. It also needs the file length set here for the JSON opening.
    c = CheckState{};
    c.file_length = file_length;
}

void check_header(CheckState& c, const gif::HeaderRecord& h) {
    check_header_fields(c, h);
    // The global table's finding is known only at the end, so its place opens before pass works
    // out the places for the first time. A `below` of 0 releases nothing.
    c.global_place_open = h.global_table;
    pass(c, 0, false);
}

void check_block(CheckState& c, const gif::BlockRecord& r, const decode::LzwFigures* figures, gif::GifFile* file) {
    check_one_block(c, r, figures, file);
    // What is released lies before this block's introducer. The block's own findings wait for the
    // next block or the end, since more may still come among them.
    pass(c, r.offset, false);
}

void stream_findings(CheckState& c, bool json, std::string_view file_name, std::FILE* out, size_t held_in_memory) {
    c.streaming = true;
    c.json = json;
    c.file_name = file_name;
    c.out = out;
    c.held_in_memory = held_in_memory;
    // One part more than there are places, the rule put and move_places build on. The front part
    // gets its memory limit here, the others when they are made.
    c.held.resize(c.places.size() + 1);
    c.held[0].memory_limit = held_in_memory;
    // Without an output nothing is written here, so the findings gather in the held parts.
    if (json && out != nullptr) {
        const std::string opening = writer::check_json_opening(file_name, c.file_length);
        if (std::fwrite(opening.data(), 1, opening.size(), out) != opening.size()) c.out_failed = true;
    }
}

int write_held_findings(CheckState& c, std::FILE* out) {
    // The output is set only for this one write; afterwards findings are held again. It can thus
    // be called whenever a caller is ready for the text that has become final.
    c.out = out;
    write_held_out(c, c.held[0]);
    c.out = nullptr;
    // Lost findings go before a failed write, as in write_findings. 0 here means only that the
    // writing went well and says nothing about severities.
    if (!c.failure.empty()) return kFindingsLost;
    return c.out_failed ? -1 : 0;
}

void say_findings_lost(const CheckState& c, std::string_view file_name, std::FILE* err) {
    // The file's name and the system's message may hold control bytes, so both are filtered for
    // the terminal.
    std::fprintf(err, "palimar: %s: the findings cannot be put aside: %s\n",
                 text::screen_safe(std::string(file_name)).c_str(), text::screen_safe(c.failure).c_str());
}

void check_end(CheckState& c, const std::optional<gif::FaultRecord>& fault) {
    end_findings(c, fault);
    // The greatest offset as the limit makes every remaining finding final. The held delays were
    // dropped just before, so none is left behind.
    pass(c, UINT64_MAX, true);
}

std::vector<Finding> take_findings(CheckState& c) {
    // Moves out only the first ready findings, so it can be called during the walk as well as at
    // the end. A held delay and whatever was made after it stay for a later call.
    std::vector<Finding> ready(std::make_move_iterator(c.findings.begin()),
                               std::make_move_iterator(c.findings.begin() + static_cast<std::ptrdiff_t>(c.ready)));
    // A finding made late (the global table's, known at the end; a graphic control's, known
    // at its image) goes where its offset is.
    std::stable_sort(ready.begin(), ready.end(), [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
    c.findings.erase(c.findings.begin(), c.findings.begin() + static_cast<std::ptrdiff_t>(c.ready));
    for (std::optional<size_t>* held : {&c.delay_before_image, &c.delay_after_image}) {
        // A held index is never below ready, so the subtraction cannot go under 0. With ready at 2
        // and a delay held at 3, the delay is at 1 afterwards.
        if (*held) **held -= c.ready;
    }
    // What remains begins with a held delay, or nothing remains, so no finding is ready.
    c.ready = 0;
    return ready;
}

int write_findings(CheckState& c, const CheckOptions& options, const gif::FileRecord& file, std::FILE* out) {
    // When streaming, the findings have been put already, so only the JSON closing and the status
    // are left. The status comes from the worst severity put noted, and a failure of either kind
    // goes before it.
    if (c.streaming) {
        if (c.json && c.out != nullptr) {
            const std::string closing = writer::check_json_closing() + "\n";
            if (std::fwrite(closing.data(), 1, closing.size(), c.out) != closing.size()) c.out_failed = true;
        }
        if (!c.failure.empty()) return kFindingsLost;
        if (c.out_failed) return -1;
        return c.worst && *c.worst >= options.fail_on ? 1 : 0;
    }
    const std::vector<Finding> findings = take_findings(c);
    const std::optional<Severity> w = worst(findings);
    // The status is 1 when the worst finding reaches the severity asked for, else 0, also when
    // there are no findings at all.
    const int status = w && *w >= options.fail_on ? 1 : 0;
    // The caller gathers findings from here instead of having them written, so `out` is not
    // touched.
    if (options.gather) {
        options.gather->insert(options.gather->end(), findings.begin(), findings.end());
        return status;
    }
    std::string text;
    if (options.json) {
        text = writer::check_json_opening(file.file_name, file.file_length);
        // Here the comma is put between two objects, as the whole list is at hand; the streamed
        // way carries it in front of each.
        for (size_t i = 0; i < findings.size(); ++i) text += (i > 0 ? "," : "") + writer::finding_json(findings[i]);
        text += writer::check_json_closing() + "\n";
    } else {
        for (const Finding& f : findings) text += writer::finding_line(file.file_name, f) + "\n";
    }
    // A short write gives -1 and hides the status, so the caller can tell an output error from
    // findings.
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() ? status : -1;
}

// A greater Severity value counts as worse. An empty list gives no value, which keeps no findings
// apart from the mildest one.
std::optional<Severity> worst(const std::vector<Finding>& findings) {
    std::optional<Severity> w;
    for (const Finding& f : findings) {
        if (!w || f.severity > *w) w = f.severity;
    }
    return w;
}

}  // namespace inspect
