// palimar --check FILE...: for each rule a file from the builder that breaks it, and the
// exact lines the real binary prints for it, at the offsets where the builder put the
// faulty byte; the same findings in --check=json and under "findings" in --report=json;
// the exit status for each --fail-on level; --rules and the manual page name every rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gif/records.h"
#include "inspect/check.h"
#include "platform/files.h"
#include "support/gif_builder.h"
#include "support/run_palimar.h"

namespace {

using namespace std::string_literals;
using nlohmann::json;
using support::Bytes;
using support::GifBuilder;
using support::PalimarResult;
using support::PalimarRun;
using support::run_palimar;

// Runs the real binary once with `args`, after handing it `files` as pairs of name and content.
// The arguments name those files by the same names, so a name in `args` without a pair stands for
// a file that is not there.
PalimarResult palimar(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& files) {
    PalimarRun run;
    run.headless = false;
    run.args = args;
    run.files = files;
    return run_palimar(run);
}

// Checks one file under the fixed name a.gif. `at` writes the same name into the expected lines,
// so the two must be changed together. `option` swaps the output form: --check, --check=json or
// --report=json.
PalimarResult check(const GifBuilder& gif, const std::string& option = "--check") {
    return palimar({option, "a.gif"}, {{"a.gif", gif.str()}});
}

// Offsets are written as the tool prints them, in lower-case hexadecimal without padding: 25 gives
// "0x19". The longest 64-bit value takes 2 + 16 characters and the ending zero, which fits in the
// 24.
std::string hex(size_t offset) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%zx", offset);
    return text;
}

// "a.gif:OFFSET: " before the rest of a finding's line.
std::string at(size_t offset) { return "a.gif:" + hex(offset) + ": "; }

// A 4 x 4 GIF89a screen with a 4-entry global table.
GifBuilder screen(std::string_view signature = "GIF89a") {
    // The offsets in the cases rest on this layout: 6 signature bytes and 7 screen bytes put the
    // colour table at 0xd, and its 4 x 3 bytes put the first block at 0x19. A change of the table
    // size moves nearly all the expected offsets.
    GifBuilder b;
    b.header(signature).screen({.width = 4, .height = 4, .global_table = true, .bits_per_pixel = 2});
    b.color_table(support::gray_table(2));
    return b;
}

// A 4 x 4 image that takes every colour of the table.
const Bytes kPixels = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};

// Appends the image and gives the builder back, so that calls can be chained. The pixels take all
// 4 colours and fill the frame, so this image adds no unused-colors or pixel-count finding to a
// case about something else.
GifBuilder& image(GifBuilder& b) { return b.image({.width = 4, .height = 4}, kPixels); }

// The byte of a one-sub-block image data at `data` that holds the first bit of the end code
// the builder writes after `pixels`.
size_t end_code_at(const Bytes& pixels, size_t data) {
    // The widths of the codes before the last one add up to the bit where the end code starts. For
    // pixels 0 1 2 3 the clear code and 0, 1, 2 take 3 bits and 3 takes 4: 16 bits, so the end
    // code starts in byte `data` + 2. The result holds only while the data lies in one sub-block,
    // as later size bytes are not counted.
    const std::vector<support::Code> codes = support::lzw_codes(pixels, 2);
    size_t bits = 0;
    for (size_t i = 0; i + 1 < codes.size(); ++i) bits += static_cast<size_t>(codes[i].width);
    return data + bits / 8;
}

// One row of the rule table. `build` gets a builder that already holds the standard screen and may
// add to it, cut it or replace it whole. It returns the expected text because many offsets are
// known only while the file is being built.
struct Case {
    const char* what;
    // Builds the file and says the lines --check prints for it, one "\n" after each.
    std::function<std::string(GifBuilder&)> build;
};

// Each row is compared with the complete output, so a row also proves that no other rule speaks
// up. That is why the files fill their frames, use all colours and end with a trailer unless the
// rule at hand needs otherwise.
const std::vector<Case> kCases = {
    {"a clean file", [](GifBuilder& b) {
         image(b).trailer();
         return "";
     }},
    {"bad-signature", [](GifBuilder& b) {
         // The standard screen is thrown away because the signature must stand at offset 0. The
         // file has no image either, yet no-image is not expected: a bad signature is the single
         // finding.
         b = GifBuilder();
         b.header("GIF90a").screen({.width = 4, .height = 4}).trailer();
         return at(0) + "error: bad-signature: the signature is \"GIF90a\", not GIF87a or GIF89a\n";
     }},
    {"truncated header", [](GifBuilder& b) {
         // The signature and screen descriptor take 13 bytes, so 9 cuts inside the descriptor. A
         // truncated finding stands at the file's length, the first byte that is not there.
         b.truncate(9);
         return at(9) + "error: truncated: the file ends inside the header and logical screen descriptor at 0x9\n";
     }},
    {"truncated global table", [](GifBuilder& b) {
         // The table runs from 13 to 25, so a cut at 20 leaves 7 of its 12 bytes.
         b.truncate(20);
         return at(20) + "error: truncated: the file ends inside the global colour table (at 0xd, 4 entries) at 0x14\n";
     }},
    {"truncated comment", [](GifBuilder& b) {
         // The image goes first so that the comment is block 1: blocks are counted from 0, images
         // from 1. The cut at 8 bytes falls inside the text, after the introducer, the label, the
         // size byte and 5 characters.
         image(b);
         const size_t comment = b.offset();
         b.comment({"a comment cut short"});
         b.truncate(comment + 8);
         return at(comment + 8) + "error: truncated: the file ends inside a comment extension (block 1 at " +
                hex(comment) + ") at " + hex(comment + 8) + "\n";
     }},
    {"truncated extension of an unknown label", [](GifBuilder& b) {
         // Same shape as the comment case, with a label that has no name, so the message must give
         // the number instead.
         image(b);
         const size_t extension = b.offset();
         b.extension(0x99, {"a label cut short"});
         b.truncate(extension + 8);
         return at(extension + 8) + "error: truncated: the file ends inside an extension with label 0x99 (block 1 at " +
                hex(extension) + ") at " + hex(extension + 8) + "\n";
     }},
    {"truncated image data", [](GifBuilder& b) {
         const Bytes pixels = {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0};
         b.image({.width = 4, .height = 4}, pixels);
         // The data ends with a one-byte block terminator, so taking 3 bytes off also removes the
         // last two data bytes. No too-few-pixels or missing-end-code is expected on top: the cut
         // explains both.
         b.truncate(b.offset() - 3);
         return at(b.offset()) + "error: truncated: the file ends inside image 1's data (block 0 at 0x19) at " +
                hex(b.offset()) + "\n";
     }},
    {"missing-trailer", [](GifBuilder& b) {
         image(b);
         // The file ends cleanly after a block, so this is a warning where a cut inside a block is
         // an error. The offset is the file's length, where the trailer would have stood.
         return at(b.offset()) + "warning: missing-trailer: the file ends at " + hex(b.offset()) +
                " without a trailer\n";
     }},
    {"data-after-trailer", [](GifBuilder& b) {
         image(b).trailer();
         // The trailer is one byte, so it is the byte just before the builder's position. The
         // finding stands at the first byte after it and counts the 5 bytes of junk.
         const size_t trailer = b.offset() - 1;
         b.raw("junk!"s);
         return at(trailer + 1) + "warning: data-after-trailer: 5 bytes after the trailer at " + hex(trailer) + "\n";
     }},
    {"unknown-block", [](GifBuilder& b) {
         image(b);
         // Zero is none of the three block introducers. One line is wanted although a trailer
         // follows the bad byte, so the trailer must bring no second finding.
         const size_t bad = b.offset();
         b.byte(0x00).trailer();
         return at(bad) + "error: unknown-block: block introducer 0x0 at " + hex(bad) +
                ": no extension, image or trailer\n";
     }},
    {"version-features", [](GifBuilder& b) {
         // Two comments break the rule but one line is expected, at the first of them: the finding
         // is given once for the file, not once for an extension.
         b = screen("GIF87a");
         b.comment({"hi"});
         image(b).comment({"again"}).trailer();
         return at(0x19) + "warning: version-features: a GIF87a file with a comment extension (GIF89a)\n";
     }},
    {"version-features of a graphic control", [](GifBuilder& b) {
         b = screen("GIF87a");
         b.graphic_control({});
         image(b).trailer();
         return at(0x19) + "warning: version-features: a GIF87a file with a graphic control extension (GIF89a)\n";
     }},
    {"version-features of an unknown label", [](GifBuilder& b) {
         // Two rules speak about the same extension at different bytes: the version rule at its
         // introducer, 0x19, and the label rule at the label one byte later. The lower offset
         // comes first.
         b = screen("GIF87a");
         b.extension(0x99, {"ab"});
         image(b).trailer();
         return at(0x19) + "warning: version-features: a GIF87a file with an extension with label 0x99 (GIF89a)\n" +
                at(0x19 + 1) + "note: unknown-extension: extension label 0x99, skipped by decoders\n";
     }},
    {"no-image", [](GifBuilder& b) {
         // The trailer takes the place of the first block, and the finding stands at it. No pixel
         // takes a table entry here either, but unused-colors is not expected in a file without an
         // image.
         b.trailer();
         return at(0x19) + "warning: no-image: the file holds no image\n";
     }},
    {"empty-screen, and the image past it", [](GifBuilder& b) {
         // The screen has its own size here, so the file is started afresh with the same table
         // layout. An empty screen does not stop the check: the 4 x 4 image is still measured
         // against it. Its finding stands at 0x1a, the left field just after the image introducer.
         b = GifBuilder();
         b.header().screen({.width = 0, .height = 4, .global_table = true, .bits_per_pixel = 2});
         b.color_table(support::gray_table(2));
         image(b).trailer();
         return at(6) + "error: empty-screen: the logical screen is 0 x 4\n" + at(0x1a) +
                "warning: frame-outside-screen: image 1 (0,0 4 x 4) reaches past the 0 x 4 logical screen\n";
     }},
    {"huge-screen", [](GifBuilder& b) {
         // 20000 x 20000 is 400,000,000 pixels. The 4 x 4 image lies inside the screen, so the
         // size of the screen is the one thing to report, at its width field at offset 6.
         b = GifBuilder();
         b.header().screen({.width = 20000, .height = 20000, .global_table = true, .bits_per_pixel = 2});
         b.color_table(support::gray_table(2));
         image(b).trailer();
         return at(6) + "error: huge-screen: the logical screen is 20000 x 20000, 400000000 pixels\n";
     }},
    {"no-color-table", [](GifBuilder& b) {
         // Without a global table the image starts at 0xd. The finding stands 9 bytes on, at 0x16,
         // the flags byte of the descriptor that says there is no local table.
         b = GifBuilder();
         b.header().screen({.width = 4, .height = 4});
         image(b).trailer();
         return at(0x16) + "warning: no-color-table: image 1 has no local colour table and the file no global one\n";
     }},
    {"background-outside-table", [](GifBuilder& b) {
         // Indices 0 to 3 exist in a 4-entry table, so 9 is past it. The background index is byte
         // 11 of the file, after the signature, the two sizes and the flags.
         b = GifBuilder();
         b.header().screen({.width = 4, .height = 4, .global_table = true, .bits_per_pixel = 2, .background = 9});
         b.color_table(support::gray_table(2));
         image(b).trailer();
         return at(11) + "warning: background-outside-table: background colour 9 is past the 4-entry global colour table\n";
     }},
    {"aspect-ratio", [](GifBuilder& b) {
         // Byte 49 gives (49 + 15) / 64 = 1, a square pixel. The note is given even then, so a
         // byte that is not zero is enough.
         b = GifBuilder();
         b.header().screen({.width = 4, .height = 4, .global_table = true, .bits_per_pixel = 2, .aspect = 49});
         b.color_table(support::gray_table(2));
         image(b).trailer();
         return at(12) + "note: aspect-ratio: pixel aspect ratio byte 49 ((49 + 15) / 64 = 1.000000): nearly every "
                         "decoder ignores it\n";
     }},
    {"aspect-ratio in a GIF87a file", [](GifBuilder& b) {
         // The version decides the severity: the same byte is a note in a GIF89a file and a
         // warning here.
         b = GifBuilder();
         b.header("GIF87a").screen({.width = 4, .height = 4, .global_table = true, .bits_per_pixel = 2, .aspect = 1});
         b.color_table(support::gray_table(2));
         image(b).trailer();
         return at(12) + "warning: aspect-ratio: pixel aspect ratio byte 1 in a GIF87a file, where the byte is "
                         "reserved: the viewer refuses the file here\n";
     }},
    {"local-table-repeats-global", [](GifBuilder& b) {
         // No table is passed for the image, and the builder's own one equals the global table.
         // The finding stands at the first byte of the local table, 0x19 + 10 = 0x23, right after
         // the descriptor.
         b.image({.width = 4, .height = 4, .local_table = true, .bits_per_pixel = 2}, kPixels).trailer();
         return at(0x23) + "note: local-table-repeats-global: image 1's local colour table is the global colour "
                           "table again (4 entries)\n";
     }},
    {"multiple-graphic-controls", [](GifBuilder& b) {
         // Both delays are 10 or more, so short-delay stays quiet. The second control is the one
         // reported, as it is the one that makes the choice unclear.
         b.graphic_control({.delay = 10});
         const size_t second = b.offset();
         b.graphic_control({.delay = 20});
         image(b).trailer();
         return at(second) + "warning: multiple-graphic-controls: graphic control extension 2 before image 1: "
                             "decoders differ on which applies\n";
     }},
    {"graphic-control-without-image", [](GifBuilder& b) {
         image(b);
         // The control follows the last image, so whether an image comes after it is known only at
         // the trailer. The finding still stands at the control.
         const size_t control = b.offset();
         b.graphic_control({.delay = 10}).trailer();
         return at(control) + "warning: graphic-control-without-image: the graphic control extension is followed by "
                              "no image\n";
     }},
    {"transparent-index-outside-table", [](GifBuilder& b) {
         // The index is byte 6 of a graphic control, after the introducer, label, size, flags and
         // two delay bytes. Whether 7 is past the table depends on the image that follows, as that
         // may have a table of its own.
         b.graphic_control({.transparent = true, .delay = 10, .transparent_index = 7});
         image(b).trailer();
         return at(0x19 + 6) + "warning: transparent-index-outside-table: transparent index 7 is past image 1's "
                               "4-entry colour table\n";
     }},
    {"transparent-index-without-flag", [](GifBuilder& b) {
         // Index 3 is inside the table, so the outside-table rule has nothing to say. What is
         // noted is an index other than zero that the flag leaves without effect.
         b.graphic_control({.delay = 10, .transparent_index = 3});
         image(b).trailer();
         return at(0x19 + 6) + "note: transparent-index-without-flag: transparent index 3 with the transparent "
                               "colour flag off\n";
     }},
    {"short-delay, followed by a comment's finding", [](GifBuilder& b) {
         // A delay counts only when another image follows, so image 1 with delay 1 is reported and
         // the last one with delay 0 is not. The delay field is at byte 4 of the control.
         b.graphic_control({.delay = 1});
         image(b);
         const size_t loop = b.offset();
         // The sub-block lacks the second count byte: 2 bytes where a loop needs 3. Sub-blocks of
         // an application extension start at byte 14, after a 2-byte head, the size byte and 11
         // bytes of name.
         b.application({.sub_blocks = {"\x01\x00"s}});
         b.graphic_control({.delay = 0});  // the last image's delay: no frame follows it
         image(b).trailer();
         return at(0x19 + 4) + "warning: short-delay: image 1's delay is 1 hundredths of a second: browsers wait 10\n" +
                at(loop + 14) + "warning: bad-loop-extension: NETSCAPE2.0 sub-block of 2 bytes, not a loop (03 01 "
                                "count) or buffer (05 02 size) sub-block\n";
     }},
    {"short-delay before each image another follows, not one a second control replaces", [](GifBuilder& b) {
         std::string lines;
         for (int i = 1; i <= 2; ++i) {
             // The line is written before the control is added, while the builder's position is
             // still where the control will start. Swapping the two would shift the offset past
             // it.
             lines += at(b.offset() + 4) + "warning: short-delay: image " + std::to_string(i) +
                      "'s delay is 0 hundredths of a second: browsers wait 10\n";
             b.graphic_control({.delay = 0});
             image(b);
         }
         // This control is replaced by the next one before an image comes, so its delay of 0 must
         // give no short-delay line. The offset taken after it is the start of the second control.
         b.graphic_control({.delay = 0});
         lines += at(b.offset()) + "warning: multiple-graphic-controls: graphic control extension 2 before image 3: "
                                   "decoders differ on which applies\n";
         b.graphic_control({.delay = 10});
         image(b).trailer();
         return lines;
     }},
    {"reserved-disposal", [](GifBuilder& b) {
         // The disposal method sits in the flags, byte 3 of the control. The delay of 10 keeps the
         // delay rule out of the case.
         b.graphic_control({.disposal = 5, .delay = 10});
         image(b).trailer();
         return at(0x19 + 3) + "warning: reserved-disposal: disposal method 5 is reserved (0 to 3 are defined)\n";
     }},
    {"restore-previous-first-frame", [](GifBuilder& b) {
         // Both images ask for the previous frame to be restored, but one note is wanted: image 2
         // has a frame before it and image 1 has none.
         b.graphic_control({.disposal = 3, .delay = 10});
         image(b).graphic_control({.disposal = 3, .delay = 10});
         image(b).trailer();
         return at(0x19 + 3) + "note: restore-previous-first-frame: image 1 is disposed by restoring the previous "
                               "frame, and there is none\n";
     }},
    {"bad-block-size of a graphic control", [](GifBuilder& b) {
         // The size is byte 2 of the extension. One line is wanted, so a wrong size must not set
         // off more findings from the blocks behind it.
         b.graphic_control({.block_size = 5, .delay = 10});
         image(b).trailer();
         return at(0x19 + 2) + "error: bad-block-size: graphic control extension block size 5, not 4\n";
     }},
    {"bad-block-size of an application", [](GifBuilder& b) {
         // The name is one letter short, so with the 3 authentication bytes the block really holds
         // the 10 bytes its size announces. The file stays readable to its end and breaks just the
         // rule that asks for 11.
         b.application({.block_size = 10, .identifier = "NETSCAP", .sub_blocks = {"\x01\x00\x00"s}});
         image(b).trailer();
         return at(0x19 + 2) + "error: bad-block-size: application extension block size 10, not 11\n";
     }},
    {"bad-block-terminator", [](GifBuilder& b) {
         // The terminator is byte 7, straight after the 4 data bytes and the introducer, label and
         // size before them.
         b.graphic_control({.delay = 10, .terminator = 7});
         image(b).trailer();
         return at(0x19 + 7) + "error: bad-block-terminator: graphic control extension block terminator 0x7, not 0\n";
     }},
    {"multiple-loop-counts and loop-after-first-image", [](GifBuilder& b) {
         b.netscape_loop(0);
         image(b);
         // Both rules point at the sub-block of the second loop, byte 14 of that extension. With
         // equal offsets the order of the two lines matters too: the repeated count comes first,
         // then its place after image 1.
         const size_t second = b.offset();
         b.netscape_loop(3);
         image(b).trailer();
         return at(second + 14) + "warning: multiple-loop-counts: loop count 3 is loop count 2 of the file: decoders "
                                  "differ on which counts\n" +
                at(second + 14) + "warning: loop-after-first-image: the loop count 3 comes after image 1: some "
                                  "decoders look for it before the first image only\n";
     }},
    {"bad-loop-extension without a sub-block", [](GifBuilder& b) {
         // With no sub-blocks, byte 14 holds the terminator, and the finding stands there, where a
         // loop sub-block would have begun.
         b.application({});
         image(b).trailer();
         return at(0x19 + 14) + "warning: bad-loop-extension: NETSCAPE2.0 extension without a loop sub-block\n";
     }},
    {"a loop extension with its buffer sub-block", [](GifBuilder& b) {
         // A well-formed extension with both known kinds: 01 and a 2-byte count, then 02 and a
         // 4-byte size, low byte first, here 0x1000. Neither may be reported, whichever the other
         // one is.
         b.application({.sub_blocks = {"\x01\x00\x00"s, "\x02\x00\x10\x00\x00"s}});
         image(b).trailer();
         return "";
     }},
    {"unknown-application", [](GifBuilder& b) {
         // The name is padded with spaces to the 8 bytes an identifier takes, and the message
         // keeps the padding. The finding stands at the name, byte 3.
         b.application({.identifier = "MYAPP   ", .authentication = "1.0", .sub_blocks = {"data"}});
         image(b).trailer();
         return at(0x19 + 3) + "note: unknown-application: application extension \"MYAPP   \" \"1.0\"\n";
     }},
    {"malformed-xmp", [](GifBuilder& b) {
         // The packet is readable text, but 12 bytes cannot hold a trailer of 257. The finding
         // stands at the start of the extension, as it is about the data as a whole.
         b.application({.identifier = "XMP Data", .authentication = "XMP", .sub_blocks = {"<x:xmpmeta/>"}});
         image(b).trailer();
         return at(0x19) + "warning: malformed-xmp: the XMP data does not end with its 257-byte magic trailer\n";
     }},
    {"unknown-extension", [](GifBuilder& b) {
         b.extension(0x99, {"ab"});
         image(b).trailer();
         return at(0x19 + 1) + "note: unknown-extension: extension label 0x99, skipped by decoders\n";
     }},
    {"plain-text", [](GifBuilder& b) {
         // The first sub-block is the 12-byte header: left and top 0, width 0x0020 = 32 and height
         // 8 with the low byte first, cells of 8 x 8, then two colours. The `s` suffix is needed,
         // as a plain literal would end at its first zero byte.
         b.extension(0x01, {"\x00\x00\x00\x00\x20\x00\x08\x00\x08\x08\x01\x00"s, "Hi"});
         image(b).trailer();
         return at(0x19) + "note: plain-text: a plain text extension (a 32 x 8 pixel grid of 8 x 8 cells): no "
                           "browser draws it\n";
     }},
    {"frame-outside-screen", [](GifBuilder& b) {
         // The frame ends at 2 + 4 = 6 across and 1 + 4 = 5 down, past 4 on both sides. One line
         // covers both.
         b.image({.left = 2, .top = 1, .width = 4, .height = 4}, kPixels).trailer();
         return at(0x1a) + "warning: frame-outside-screen: image 1 (2,1 4 x 4) reaches past the 4 x 4 logical screen\n";
     }},
    {"empty-frame", [](GifBuilder& b) {
         // The finding stands at the width field, byte 5 of the descriptor: 0x19 + 5 = 0x1e. A
         // frame without pixels is not held to use any colour, so no unused-colors note is wanted.
         b.image({.width = 0, .height = 4}, {}).trailer();
         return at(0x1e) + "warning: empty-frame: image 1 is 0 x 4 pixels\n";
     }},
    {"min-code-size 12", [](GifBuilder& b) {
         // The minimum code size is the byte after the 10-byte descriptor, at 0x23. A size of 12
         // is an error and brings no finding about the missing pixels.
         b.descriptor({.width = 4, .height = 4}).image_codes(12, {});
         b.trailer();
         return at(0x23) + "error: min-code-size: image 1's LZW minimum code size is 12, outside 2 to 8\n";
     }},
    {"min-code-size 9", [](GifBuilder& b) {
         // A size of 9 is outside the range too but can still be decoded, so it is a warning. The
         // pixels are encoded to match it, and their count must come out right.
         b.image({.width = 4, .height = 4}, kPixels, {.min_code_size = 9}).trailer();
         return at(0x23) + "warning: min-code-size: image 1's LZW minimum code size is 9, outside 2 to 8\n";
     }},
    {"too-few-pixels", [](GifBuilder& b) {
         // The last two bytes of the file are the data's terminator and the trailer, so the
         // position less 2 is the terminator. The number of pixels is settled there: 12 of 16.
         b.image({.width = 4, .height = 4}, Bytes(kPixels.begin(), kPixels.begin() + 12)).trailer();
         return at(b.offset() - 2) + "warning: too-few-pixels: image 1's data gives 12 of its 16 pixels: 4 missing\n";
     }},
    {"too-many-pixels", [](GifBuilder& b) {
         // The frame's 16 pixels and 4 more. The surplus is reported at the data's terminator,
         // once the full count of 20 is known.
         Bytes pixels = kPixels;
         pixels.insert(pixels.end(), kPixels.begin(), kPixels.begin() + 4);
         b.image({.width = 4, .height = 4}, pixels).trailer();
         return at(b.offset() - 2) + "warning: too-many-pixels: image 1's data gives 20 pixels for its 16: 4 past its "
                                     "end\n";
     }},
    {"unused-colors of the global table", [](GifBuilder& b) {
         // A frame one row high takes colours 0 and 1, which leaves 2 and 3. The finding stands at
         // the table, not at the image that could have used it.
         b.image({.width = 4, .height = 1}, {0, 1, 1, 0}).trailer();
         return at(0xd) + "note: unused-colors: 2 of the 4 entries of the global colour table are taken by no pixel\n";
     }},
    {"unused-colors, one entry", [](GifBuilder& b) {
         // The same rule with one entry left over, for the singular "is taken" in the message.
         b.image({.width = 4, .height = 1}, {0, 1, 2, 1}).trailer();
         return at(0xd) + "note: unused-colors: 1 of the 4 entries of the global colour table is taken by no pixel\n";
     }},
    {"unused-colors of a local table", [](GifBuilder& b) {
         // Image 1 uses up the global table, so the note can only be about the local one. That
         // table differs from the global one, which keeps local-table-repeats-global quiet. Its
         // place is 10 bytes into image 2, after the descriptor.
         image(b);
         const size_t local = b.offset() + 10;
         const Bytes table = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
         b.image({.width = 4, .height = 1, .local_table = true, .bits_per_pixel = 2}, {3, 3, 3, 3}, {}, table);
         b.trailer();
         return at(local) + "note: unused-colors: 3 of the 4 entries of image 2's local colour table are taken by no "
                            "pixel\n";
     }},
    {"index-outside-table", [](GifBuilder& b) {
         image(b);
         // 10 descriptor bytes, 2 x 3 table bytes, the code size and the size byte: 18 in all, so
         // `data` is the first data byte. Bit 9 lies in the byte after it, hence `data` + 1. The
         // codes fill two bytes, so `data` + 2 is the terminator, where the pixel count is
         // reported.
         const size_t data = b.offset() + 10 + 6 + 2;  // the local table, min code size, size byte
         // A 2-entry table: codes 0 and 1 are its colours, code 2 (3 bits at bit 9) none.
         b.image({.width = 3, .height = 1, .local_table = true, .bits_per_pixel = 1}, {0, 1, 2}).trailer();
         // The viewer takes code 2 for a table code, as its table holds 2 colours: two pixels.
         return at(data + 1) + "error: index-outside-table: image 2: 1 code gives an index past its 2-entry colour "
                               "table, the first at " + hex(data + 1) + " (index 2)\n" +
                at(data + 2) + "warning: too-many-pixels: image 2's data gives 4 pixels for its 3: 1 past its end\n";
     }},
    {"no-initial-clear", [](GifBuilder& b) {
         // With a code size of 2 the clear code is 4. The finding stands at the first data byte:
         // 0x23 is the code size, 0x24 the size byte, 0x25 the data.
         b.image({.width = 4, .height = 4}, kPixels, {.clear_at_start = false}).trailer();
         return at(0x25) + "note: no-initial-clear: image 1's data does not start with the clear code 4\n";
     }},
    {"missing-end-code", [](GifBuilder& b) {
         // The end code is the clear code plus one, 5 here. Its absence is known only when the
         // data ends, so the finding stands at the terminator, 2 bytes before the end of the file.
         b.image({.width = 4, .height = 4}, kPixels, {.end_code = false}).trailer();
         return at(b.offset() - 2) + "warning: missing-end-code: image 1's data ends without the end code 5\n";
     }},
    {"data-after-end-code in its sub-block", [](GifBuilder& b) {
         // The image is put together by hand, as the extra bytes must go inside the sub-block that
         // holds the end code.
         b.descriptor({.width = 4, .height = 4}).byte(2);
         Bytes data = support::lzw_encode(kPixels, 2);
         // This has to run before the data is written: the position is then at the sub-block's
         // size byte, and one more is the first data byte.
         const size_t end_code = end_code_at(kPixels, b.offset() + 1);
         data.insert(data.end(), {0xAA, 0xBB, 0xCC});
         b.raw(support::sub_blocks(data)).trailer();
         return at(end_code) + "warning: data-after-end-code: 3 bytes after image 1's end code\n";
     }},
    {"data-after-end-code in sub-blocks of its own", [](GifBuilder& b) {
         // 12 bytes lie before the data: the descriptor, the code size and the size byte. The end
         // code sits in the last byte of its sub-block, hence "0 bytes", and the extra sub-blocks
         // hold 3 + 1 = 4.
         const size_t data = b.offset() + 12;
         b.image({.width = 4, .height = 1}, {0, 1, 2, 3}, {.blocks = {.extra = {"xyz", "w"}}}).trailer();
         return at(end_code_at({0, 1, 2, 3}, data)) + "warning: data-after-end-code: 0 bytes and 2 sub-blocks (4 bytes) after image 1's end code\n";
     }},
    {"invalid-code", [](GifBuilder& b) {
         const size_t data = b.offset() + 12;
         // After the clear code 4 and the colour 1, the next free entry is 6, so 7 names an entry
         // that cannot exist yet. At 3 bits a code it starts at bit 6, still in the first data
         // byte. Colour 1 is the single one seen, which leaves 3 unused, and that note comes first
         // because the table lies before the data.
         b.descriptor({.width = 3, .height = 1}).image_codes(2, support::codes_with_widths(2, {4, 1, 7, 5}));
         b.trailer();
         return at(0xd) + "note: unused-colors: 3 of the 4 entries of the global colour table are taken by no pixel\n" +
                at(data) + "error: invalid-code: image 1: 1 code beyond the next table entry, the first at " + hex(data) +
                "\n";
     }},
};

// Each case starts from a fresh screen, and `build` must run before `check`, as it is what fills
// the builder.
TEST(Check, EachRulesFileGivesItsLinesInFileOrder) {
    for (const Case& c : kCases) {
        GifBuilder b = screen();
        const std::string want = c.build(b);
        const PalimarResult r = check(b);
        EXPECT_EQ(r.out, want) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        // No --fail-on is given, so the default level applies: a warning or an error makes the
        // status 1, and notes alone leave it 0. The level is read from the expected text, so a
        // case needs no status of its own.
        const bool warns = want.find(": warning: ") != std::string::npos || want.find(": error: ") != std::string::npos;
        EXPECT_EQ(r.status, warns ? 1 : 0) << c.what;
    }
}

// The JSON line of the same file holds the same findings: each line's offset, severity,
// rule and message.
TEST(Check, JsonHoldsTheSameFindingsAsTheLines) {
    // The findings are turned back into the text form and compared with the same expected lines.
    // The two outputs can then not drift apart in offset, severity, rule, message or order.
    for (const Case& c : kCases) {
        GifBuilder b = screen();
        const std::string want = c.build(b);
        const PalimarResult r = check(b, "--check=json");
        ASSERT_FALSE(r.out.empty()) << c.what;
        // The first line break must be the last character, so the output is exactly one line and
        // ends with a break.
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << c.what << ": one line";
        // With `false` a text that is not JSON gives a discarded value instead of an exception, so
        // the failure can name its case.
        const json j = json::parse(r.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << c.what << ": " << r.out;
        EXPECT_EQ(j["format"], 1) << c.what;
        EXPECT_EQ(j["file"], "a.gif") << c.what;
        EXPECT_EQ(j["file_length"], b.bytes().size()) << c.what;
        std::string lines;
        for (const json& f : j["findings"]) {
            lines += at(f["offset"].get<size_t>()) + f["severity"].get<std::string>() + ": " +
                     f["rule"].get<std::string>() + ": " + f["message"].get<std::string>() + "\n";
        }
        EXPECT_EQ(lines, want) << c.what;
        // --report=json carries them under "findings".
        const PalimarResult report = check(b, "--report=json");
        const json rj = json::parse(report.out, nullptr, false);
        ASSERT_FALSE(rj.is_discarded()) << c.what;
        EXPECT_EQ(rj["findings"], j["findings"]) << c.what;
    }
}

// A table that fills (4096 entries) and codes that go on without a clear code: the finding
// stands at the byte that holds the first such code's first bit.
TEST(Check, DeferredClearAtTheFirstCodeAfterTheTableFilled) {
    // 65536 pixels in an order that hardly repeats keep the coded strings short, so there are
    // enough codes to fill the table well before the pixels run out. The fixed seed makes the file
    // the same on each run.
    Bytes pixels(256 * 256);
    uint32_t seed = 1;
    for (uint8_t& p : pixels) {
        seed = seed * 1103515245 + 12345;
        // Bits 16 and 17 are taken, as the lowest bits of this kind of generator repeat after a
        // few steps. The mask keeps the colour within 0 to 3.
        p = static_cast<uint8_t>((seed >> 16) & 3);
    }
    const support::Lzw options{.deferred_clear = true};
    GifBuilder b;
    b.header().screen({.width = 256, .height = 256, .global_table = true, .bits_per_pixel = 2});
    b.color_table(support::gray_table(2));
    b.image({.width = 256, .height = 256}, pixels, options).trailer();
    const std::vector<support::Code> codes = support::lzw_codes(pixels, 2, options);
    // The clear code, then 4090 codes that make entries 6..4095 after the first data code.
    const size_t first_after = 1 + 1 + 4090;
    // Makes sure that a code other than the end code comes after the table filled. Without one
    // there would be nothing to report and the subtraction below would mean nothing.
    ASSERT_GT(codes.size(), first_after + 1);
    size_t bits = 0;
    for (size_t i = 0; i < first_after; ++i) bits += static_cast<size_t>(codes[i].width);
    const size_t byte = bits / 8;
    const size_t data = 0x19 + 10 + 1;  // the first sub-block's size byte
    // Data byte 254 is still in the first sub-block and has one size byte before it. Data byte 255
    // opens the second and has two, which the division by 255 adds.
    const size_t at_byte = data + 1 + byte + byte / 255;  // a size byte before every 255 bytes
    // The count includes the code at `first_after` itself.
    const size_t after = codes.size() - first_after - 1;  // the end code left out
    const PalimarResult r = check(b);
    EXPECT_EQ(r.out, at(at_byte) + "note: deferred-clear: image 1: " + std::to_string(after) +
                         " codes after the table filled, without a clear code\n");
}

TEST(Check, AFindingsObjectNamesItsBlockImageAndValues) {
    // A comment goes first so that the block number and the image number differ from what they
    // would share by chance. Its 9 bytes put the image at 34, and the finding covers the 8 bytes
    // from 35 on: left, top, width and height at 2 bytes each.
    GifBuilder b = screen();
    b.comment({"first"});
    b.image({.left = 2, .top = 1, .width = 4, .height = 4}, kPixels).trailer();
    const PalimarResult r = check(b, "--check=json");
    const json want = json::parse(R"({"format":1,"file":"a.gif","file_length":)" + std::to_string(b.bytes().size()) +
                                  R"(,"findings":[{"rule":"frame-outside-screen","severity":"warning","offset":35,)"
                                  R"("length":8,"block":1,"block_kind":"image","image":1,)"
                                  R"("message":"image 1 (2,1 4 x 4) reaches past the 4 x 4 logical screen",)"
                                  R"("left":2,"top":1,"width":4,"height":4,"screen_width":4,"screen_height":4}]})");
    // The whole object is compared, so a key added to or dropped from the output fails here as
    // well as a wrong value.
    EXPECT_EQ(json::parse(r.out), want);
    // Findings of the header name no block and no image.
    GifBuilder bad = GifBuilder();
    bad.header().screen({.width = 0, .height = 4}).trailer();
    // The first finding is the empty screen at offset 6, as findings come in file order. The
    // fields that do not apply are there with null, not left out.
    const json h = json::parse(check(bad, "--check=json").out)["findings"][0];
    EXPECT_EQ(h["block"], nullptr);
    EXPECT_EQ(h["block_kind"], "header");
    EXPECT_EQ(h["image"], nullptr);
}

TEST(Check, FailOnChoosesTheSeverityThatFails) {
    // Three files, one for each severity, none with anything worse: an unknown extension is a
    // note, a missing trailer a warning and a stray introducer an error.
    GifBuilder note = screen();
    note.extension(0x99, {"ab"});
    image(note).trailer();
    GifBuilder warning = screen();
    image(warning);  // no trailer
    GifBuilder error = screen();
    error.byte(0x00);
    struct Status {
        const char* fail_on;
        int note, warning, error;
    };
    // A null level leaves the option out, and its row equals the one for "warning", which pins the
    // default. The lower the level named, the more of the three files fail.
    const Status statuses[] = {
        {nullptr, 0, 1, 1}, {"error", 0, 0, 1}, {"warning", 0, 1, 1}, {"note", 1, 1, 1}};
    for (const Status& s : statuses) {
        auto status = [&](const GifBuilder& gif) {
            std::vector<std::string> args = {"--check"};
            if (s.fail_on) args.push_back("--fail-on="s + s.fail_on);
            args.push_back("a.gif");
            return palimar(args, {{"a.gif", gif.str()}}).status;
        };
        const std::string level = s.fail_on ? s.fail_on : "(default)";
        EXPECT_EQ(status(note), s.note) << level;
        EXPECT_EQ(status(warning), s.warning) << level;
        EXPECT_EQ(status(error), s.error) << level;
    }
}

TEST(Check, SeveralFilesInTheOrderNamedAndOneThatCannotBeOpened) {
    GifBuilder clean = screen();
    image(clean).trailer();
    GifBuilder note = screen();
    note.extension(0x99, {"ab"});
    image(note).trailer();
    // n.gif is named twice and must be reported twice, and the missing file between must not stop
    // those after it. c.gif has no finding and prints nothing.
    const PalimarResult r = palimar({"--check", "--fail-on=note", "n.gif", "missing.gif", "c.gif", "n.gif"},
                                    {{"n.gif", note.str()}, {"c.gif", clean.str()}});
    const std::string line = "n.gif:0x1a: note: unknown-extension: extension label 0x99, skipped by decoders\n";
    EXPECT_EQ(r.out, line + line);
    EXPECT_EQ(r.err, "palimar: missing.gif: File not found!\n");
    // The notes alone would give 1 at this level, but a file that cannot be opened gives 2, and
    // the higher status wins.
    EXPECT_EQ(r.status, 2);
    const PalimarResult j = palimar({"--check=json", "c.gif", "n.gif"}, {{"n.gif", note.str()}, {"c.gif", clean.str()}});
    std::istringstream lines(j.out);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(json::parse(first)["file"], "c.gif");
    // In JSON a clean file still gets its line, with an empty list, so there is one object for
    // each file.
    EXPECT_EQ(json::parse(first)["findings"], json::array());
    EXPECT_EQ(json::parse(second)["findings"][0]["rule"], "unknown-extension");
    EXPECT_EQ(j.status, 0) << "a note fails only with --fail-on=note";
}

// Many frames after a global table that some colour of goes unused, each frame's graphic
// control with findings of its own and one known only at its image, blocks with findings
// between the control and its image, one short delay kept only once the next image comes,
// and a last control that no image follows, known only at the end: every finding in file
// order, those known late among those written before, in both outputs and in the JSON
// report. The findings are many more than are held in memory: the rest wait in a file.
struct ManyFindings {
    // The file and its expected text grow side by side, so that each offset is read from the
    // builder at the moment the block is written.
    GifBuilder gif;
    std::string lines;  // what --check prints
};

// `frames` must be at least 2: the short delay of image 1 is expected without a condition, and it
// counts only when another image follows. With 1000 frames there are 4006 findings: 4 a frame, the
// unused colours, one short delay and 4 at the end.
ManyFindings many_findings(int frames) {
    // The first line in the output is one of the last to be known: whether a colour is unused is
    // settled only after the last frame. The frames take colour 0 alone, so 3 entries are left.
    ManyFindings m{screen(), at(0xd) + "note: unused-colors: 3 of the 4 entries of the global colour table are taken "
                                       "by no pixel\n"};
    GifBuilder& b = m.gif;
    // Takes the control's offset as an argument, because the builder has already moved past the
    // control when the line is written.
    const auto reserved = [&](size_t control) {
        m.lines += at(control + 3) + "warning: reserved-disposal: disposal method 5 is reserved (0 to 3 are defined)\n";
    };
    // Here each line comes before its block is added, so the position is still the block's start:
    // the label is at byte 1 and the application's name at byte 3.
    const auto unknown = [&] {
        m.lines += at(b.offset() + 1) + "note: unknown-extension: extension label 0x99, skipped by decoders\n";
        b.extension(0x99, {"ab"});
        m.lines += at(b.offset() + 3) + "note: unknown-application: application extension \"MYAPP   \" \"1.0\"\n";
        b.application({.identifier = "MYAPP   ", .authentication = "1.0", .sub_blocks = {"x"}});
    };
    for (int i = 1; i <= frames; ++i) {
        const size_t control = b.offset();
        // One control breaks up to three rules that become known at different times: the disposal
        // at once, the transparent index at its image, and the delay of 0 in frame 1 at the image
        // after that. The lines are written in order of offset: 3, 4, 6.
        b.graphic_control({.disposal = 5, .transparent = true, .delay = uint16_t(i == 1 ? 0 : 10), .transparent_index = 7});
        reserved(control);
        if (i == 1) m.lines += at(control + 4) + "warning: short-delay: image 1's delay is 0 hundredths of a second: "
                                                 "browsers wait 10\n";
        m.lines += at(control + 6) + "warning: transparent-index-outside-table: transparent index 7 is past image " +
                   std::to_string(i) + "'s 4-entry colour table\n";
        unknown();
        b.image({.width = 1, .height = 1}, {0});
    }
    // The missing image is reported at the control's first byte and the disposal at byte 3, so the
    // finding known last goes before one known at once.
    const size_t last = b.offset();
    b.graphic_control({.disposal = 5, .delay = 10});
    m.lines += at(last) + "warning: graphic-control-without-image: the graphic control extension is followed by no "
                          "image\n";
    reserved(last);
    unknown();
    b.trailer();
    return m;
}

TEST(Check, FindingsKnownLateGoAmongThoseWrittenBefore) {
    const ManyFindings m = many_findings(1000);
    // Guards the purpose of the test: the text must be well over what is held in memory. If that
    // limit is raised or the messages get shorter, more frames are needed.
    ASSERT_GT(m.lines.size(), 4 * platform::kHeldInMemory);
    const PalimarResult r = check(m.gif);
    EXPECT_EQ(r.out, m.lines);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    const PalimarResult j = check(m.gif, "--check=json");
    std::string lines;
    const json objects = json::parse(j.out);
    for (const json& f : objects["findings"]) {
        lines += at(f["offset"].get<size_t>()) + f["severity"].get<std::string>() + ": " + f["rule"].get<std::string>() +
                 ": " + f["message"].get<std::string>() + "\n";
    }
    EXPECT_EQ(lines, m.lines);
    EXPECT_EQ(json::parse(check(m.gif, "--report=json").out)["findings"], objects["findings"]);
}

// An XMP packet as the data of an XMP Data extension, the size bytes part of it: `text`
// in sub-blocks of 65 bytes (each size byte an "A"), then the magic trailer, whose own
// bytes make sub-blocks of 1 and 254 bytes.
std::vector<std::string> xmp_sub_blocks(const std::string& text, bool trailer = true) {
    std::vector<std::string> blocks;
    // The last piece is shorter when the text is no multiple of 65, and its size byte is then the
    // remainder: 4 for a text of 4 characters. An empty text gives no sub-block here.
    for (size_t at = 0; at < text.size(); at += 65) blocks.push_back(text.substr(at, 65));
    if (!trailer) return blocks;
    std::string rest;
    // The values 253 down to 0 are 254 bytes. Read with the size bytes, the end is 01 FF, then FE
    // and those 254: 257 bytes that fall by one from FF to 0. A reader that lands on any of them
    // as a size byte is led to the end of the data.
    for (int v = 253; v >= 0; --v) rest += static_cast<char>(v);
    blocks.push_back("\xff");
    blocks.push_back(rest);
    return blocks;
}

// An application extension larger than the JSON report keeps of a block is checked whole,
// there as in --check: the rules that read every sub-block find what lies past the part
// kept, and none finds what is not there.
TEST(Check, ApplicationExtensionsLargerThanTheReportKeepsAreCheckedWhole) {
    // Twice the part kept, so the second half lies beyond it whatever the limit is set to.
    const size_t large = 2 * gif::kKeptSubBlockBytes;
    const std::string letters(large, 'x');
    std::string bad_byte = letters;
    // FF occurs in no UTF-8 text. It stands 100 bytes before the end, in the half that is not
    // kept, so it is found only if the extension is read whole.
    bad_byte[large - 100] = '\xff';
    const std::vector<Case> cases = {
        {"XMP data, well formed", [&](GifBuilder& b) {
             // The size bytes count as part of the packet, so a reader that stopped at the part
             // kept would miss the trailer and report a sound packet.
             b.application({.identifier = "XMP Data", .authentication = "XMP", .sub_blocks = xmp_sub_blocks(letters)});
             image(b).trailer();
             return "";
         }},
        {"XMP data, well formed and short", [&](GifBuilder& b) {
             // The short packet keeps the same rule honest for data that fits in the part kept.
             b.application({.identifier = "XMP Data", .authentication = "XMP", .sub_blocks = xmp_sub_blocks("<x/>")});
             image(b).trailer();
             return "";
         }},
        {"XMP data with a byte that is not UTF-8 past the part kept", [&](GifBuilder& b) {
             b.application({.identifier = "XMP Data", .authentication = "XMP", .sub_blocks = xmp_sub_blocks(bad_byte)});
             image(b).trailer();
             return at(0x19) + "warning: malformed-xmp: the XMP packet is not UTF-8 text\n";
         }},
        {"XMP data without its trailer", [&](GifBuilder& b) {
             b.application({.identifier = "XMP Data", .authentication = "XMP", .sub_blocks = xmp_sub_blocks(letters, false)});
             image(b).trailer();
             return at(0x19) + "warning: malformed-xmp: the XMP data does not end with its 257-byte magic trailer\n";
         }},
        {"a loop extension with a bad sub-block past the part kept", [&](GifBuilder& b) {
             // Valid buffer sub-blocks fill the space up to the bad one. Each takes 6 bytes with
             // its size byte, so the bad one starts 6 * (large / 5) after the first sub-block. The
             // buffer sub-blocks are enough to keep the "without a loop sub-block" finding away.
             std::vector<std::string> blocks(large / 5, "\x02\x00\x10\x00\x00"s);
             blocks.push_back("ab");
             b.application({.sub_blocks = blocks});
             const size_t bad = 0x19 + 14 + 6 * (large / 5);
             image(b).trailer();
             return at(bad) + "warning: bad-loop-extension: NETSCAPE2.0 sub-block of 2 bytes, not a loop (03 01 "
                              "count) or buffer (05 02 size) sub-block\n";
         }},
        {"an unknown application", [&](GifBuilder& b) {
             b.application({.identifier = "MYAPP   ", .authentication = "1.0", .sub_blocks = xmp_sub_blocks(letters)});
             image(b).trailer();
             return at(0x1c) + "note: unknown-application: application extension \"MYAPP   \" \"1.0\"\n";
         }},
        {"an application extension cut short past the part kept", [&](GifBuilder& b) {
             b.application({.identifier = "MYAPP   ", .authentication = "1.0", .sub_blocks = xmp_sub_blocks(letters)});
             // The cut must be past the part kept and still inside the extension, whose size bytes
             // and trailer make it longer than `large`. A limit set much lower could move the end
             // of the extension before the cut. The unknown name is not noted for an extension
             // that is cut.
             b.truncate(0x19 + large + 1000);
             return at(b.offset()) + "error: truncated: the file ends inside an application extension (block 0 at "
                                     "0x19) at " + hex(b.offset()) + "\n";
         }},
        {"a comment cut short past the part kept", [&](GifBuilder& b) {
             // The helper serves here just to make many sub-blocks: a comment has no use for the
             // trailer.
             b.comment(xmp_sub_blocks(letters));
             b.truncate(0x19 + large + 1000);
             return at(b.offset()) + "error: truncated: the file ends inside a comment extension (block 0 at 0x19) "
                                     "at " + hex(b.offset()) + "\n";
         }},
    };
    for (const Case& c : cases) {
        GifBuilder b = screen();
        const std::string want = c.build(b);
        EXPECT_EQ(check(b).out, want) << c.what;
        // The report goes through the part kept of each block while --check does not need it, so
        // the two are compared finding by finding.
        const json lines = json::parse(check(b, "--check=json").out)["findings"];
        const json report = json::parse(check(b, "--report=json").out)["findings"];
        EXPECT_EQ(report, lines) << c.what;
    }
}

// Findings that cannot be held back (no such folder, a disk that is full) are said, and
// the run ends with status 2: none is left out unsaid.
TEST(Check, FindingsThatCannotBePutAsideEndTheRun) {
    // The same file as above, chosen because its findings do not fit in memory: the run is forced
    // to open a file for them.
    const ManyFindings m = many_findings(1000);
    struct Place {
        const char* what;
        const char* tmpdir;
        long file_size_limit;
        const char* reason;
    };
    // The two ways to fail: the file cannot be created, or it can be but runs into a limit of 8
    // KiB while being written, which stands in for a full disk. The second gives the system's text
    // for a file that is too large.
    const Place places[] = {
        {"no such folder", "{dir}/missing", -1, "{dir}/missing: No such file or directory"},
        {"a full disk", "{dir}", 8 * 1024, "{dir}: File too large"},
    };
    for (const Place& place : places) {
        for (const char* option : {"--check", "--check=json", "--report=json"}) {
            PalimarRun run;
            run.headless = false;
            run.args = {option, "a.gif"};
            run.files = {{"a.gif", m.gif.str()}};
            run.tmpdir = place.tmpdir;
            run.file_size_limit = place.file_size_limit;
            const PalimarResult r = run_palimar(run);
            EXPECT_EQ(r.status, 2) << place.what << " " << option;
            // The run's own folder is known only afterwards, so the marker {dir} in the expected
            // text is filled in from the result.
            EXPECT_EQ(r.err, support::with_dir("palimar: a.gif: the findings cannot be put aside: "s + place.reason +
                                                   "\n", r.dir))
                << place.what << " " << option;
        }
    }
}

TEST(Check, BadCommandLines) {
    // In order: no file, an unknown format, an unknown level, a level without --check, three
    // options that do not go with --check, and a file given to --rules.
    const std::vector<std::vector<std::string>> lines = {
        {"--check"},
        {"--check=xml", "a.gif"},
        {"--check", "--fail-on=fatal", "a.gif"},
        {"--fail-on=error", "a.gif"},
        {"--check", "--report", "a.gif"},
        {"--check", "--crlf", "a.gif"},
        {"--check", "--headless", "a.gif"},
        {"--rules", "a.gif"},
    };
    // The file named is clean, so a status of 2 can come only from the command line and not from
    // what the file holds.
    GifBuilder gif = screen();
    image(gif).trailer();
    for (const auto& args : lines) {
        const PalimarResult r = palimar(args, {{"a.gif", gif.str()}});
        EXPECT_EQ(r.status, 2) << args[0] << " " << args.size();
        // Nothing may reach standard output: a refused command line must not leave half a result
        // for a program that reads it.
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err.rfind("palimar: ", 0), 0u) << args[0];
    }
}

// --rules lists every rule of the catalogue, one a line, with its severity; the manual page
// names each with its severity and example line.
TEST(Check, RulesAndTheManualPageListEveryRule) {
    const PalimarResult r = palimar({"--rules"}, {});
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string line;
    size_t n = 0;
    std::set<std::string> names;
    while (std::getline(lines, line)) {
        // Stops before the catalogue is read past its end when the tool prints more lines than
        // there are rules. A shorter list is caught by the count after the loop.
        ASSERT_LT(n, inspect::rules().size()) << line;
        const inspect::RuleInfo& rule = inspect::rules()[n++];
        std::istringstream words(line);
        std::string name, severity;
        words >> name >> severity;
        // Line n is held against rule n, so the order must match as well as the names and
        // severities.
        EXPECT_EQ(name, rule.name);
        EXPECT_EQ(severity, inspect::to_string(rule.severity)) << name;
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
    }
    EXPECT_EQ(n, inspect::rules().size());

    std::ifstream page(PALIMAR_MANUAL_PAGE);
    ASSERT_TRUE(page) << PALIMAR_MANUAL_PAGE;
    std::stringstream text;
    text << page.rdbuf();
    for (const inspect::RuleInfo& rule : inspect::rules()) {
        // Roff writes each "-" of a name as "\-".
        std::string roff;
        for (char ch : std::string(rule.name)) roff += ch == '-' ? "\\-"s : std::string(1, ch);
        // The name must fill its line up to the break, so a longer name that starts the same way
        // does not count as a match.
        EXPECT_NE(text.str().find(".B " + roff + "\n"), std::string::npos) << rule.name;
    }
}

}  // namespace
