// The program's decoder against the reference decoder, image by image along the report walk.
#include "support/lzw_check.h"

#include <algorithm>
#include <memory>

#include "decode/decode.h"
#include "driver/driver.h"
#include "support/file_bytes.h"
#include "support/image_walk.h"
#include "support/reference_lzw.h"

namespace support {

namespace {

// The raster holds at most this many pixels; an image that gives more is compared on its
// first ones and its counts.
constexpr uint64_t kMostPixels = uint64_t{1} << 24;
// Rows are cut to this width for wider images. That loses nothing, because pixels are compared in
// stream order and not by their place in the image.
constexpr int32_t kWidestRow = 4096;

// The start of each difference message, so that a failure names its image; the walk counts images
// from 0.
std::string image_text(int image) { return "image " + std::to_string(image) + ": "; }

// The program's decode (its raster, counts, outcome, file position) against the reference's.
std::string compare(const decode::Raster& r, Program& p, decode::DecodeOutcome outcome,
                    const ReferenceDecode& ref, int image) {
    // The checks go from the whole to the detail: outcome, codes, pixel count and file position
    // first, single pixels after. When the pixel loop runs, both decoders already agree on how
    // many pixels there are.
    const std::string at = image_text(image);
    const decode::DecodeOutcome want =
        ref.missing_zero_byte ? decode::DecodeOutcome::MissingZeroByte : decode::DecodeOutcome::Completed;
    if (outcome != want)
        return at + "outcome " + decode::to_string(outcome) + ", reference " + decode::to_string(want);
    if (p.lzw.codes_read != ref.codes_read)
        return at + "codes read " + std::to_string(p.lzw.codes_read) + ", reference " + std::to_string(ref.codes_read);
    if (p.lzw.pixels_decoded != ref.pixel_count)
        return at + "pixels " + std::to_string(p.lzw.pixels_decoded) + ", reference " + std::to_string(ref.pixel_count);
    if (gif::file_position(p.file) != ref.position)
        return at + "ends at " + std::to_string(gif::file_position(p.file)) + ", reference " +
               std::to_string(ref.position);
    // A raster with no places makes n 0, so the pixel loop and the check after it are both passed
    // over; that is how the decode into nothing gets by without pixels.
    const size_t n = std::min({r.given.size(), ref.pixels.size()});
    for (size_t i = 0; i < n; ++i) {
        const int want_value = ref.pixels[i];
        // A reference value above 255 fits no colour index: for 256 the raster must say kNoIndex
        // and its index byte is not looked at, while for 255 it must say kGiven and hold 255.
        const uint8_t want_given = want_value > 255 ? decode::kNoIndex : decode::kGiven;
        if (r.given[i] != want_given || (want_value <= 255 && r.indices[i] != want_value))
            return at + "pixel " + std::to_string(i) + " is " +
                   (r.given[i] == decode::kGiven ? std::to_string(r.indices[i]) : "not given") + ", reference " +
                   std::to_string(want_value);
    }
    // The first place after the compared pixels must be untouched, or the program wrote more than
    // it counted.
    if (n < r.given.size() && r.given[n] != decode::kNotGiven) return at + "a pixel after the last one";
    if (!p.lzw.figures_wanted) return "";
    const decode::LzwFigures& f = p.lzw.figures;
    if (f.longest_string != ref.longest_string)
        return at + "longest string " + std::to_string(f.longest_string) + ", reference " +
               std::to_string(ref.longest_string);
    if (f.codes_after_full_table != ref.codes_after_full_table)
        return at + "codes after a full table " + std::to_string(f.codes_after_full_table) + ", reference " +
               std::to_string(ref.codes_after_full_table);
    // Only whether an index begins a string is compared, since the reference keeps a plain yes or
    // no.
    for (size_t i = 0; i < 256; ++i)
        if ((f.first_pixels[i] != 0) != ref.first_pixels[i])
            return at + "index " + std::to_string(i) + (ref.first_pixels[i] ? " begins" : " does not begin") +
                   " a string in the reference";
    return "";
}

}  // namespace

// The table and the raster live outside the lambda: the reference's code table has to carry over
// from image to image, as p.lzw does for the program.
std::string reference_differences(const std::string& path, bool figures, bool into_nothing) {
    const std::string text = file_bytes(path);
    const Bytes bytes(text.begin(), text.end());
    auto table = std::make_unique<ReferenceTable>();
    decode::Raster raster;
    const auto decode_both = [&](Program& p, int image, std::string& difference) {
        const gif::ImageState& im = p.image;
        ReferenceStart start;
        const decode::SubBlock& first = p.block;
        // The reference's start is taken before the program decodes, because run_decode reads on
        // in p.block and moves the file position. The clamp keeps the copied range within 0 to 255
        // bytes whatever the length field holds.
        start.first_block.assign(first.block_data.begin(), first.block_data.begin() + std::clamp(first.block_length, 0, 255));
        start.position = gif::file_position(p.file);
        start.min_code_size = im.min_code_size;
        start.max_root_code = im.max_root_code;
        const ReferenceDecode ref = reference_decode(bytes, start, *table, kMostPixels);

        if (into_nothing) {
            // As the check decodes: the image where it is, interlaced or not, into no raster
            // (every row off the screen).
            const decode::Raster none;
            video::VideoState video = decode::raster_video(nullptr);
            decode::Cursor cursor;
            const decode::Placement place{decode::at_raster_origin(im), gif::GraphicControl{}, nullptr};
            p.lzw.figures_wanted = figures;
            const driver::DecodeEnd e = driver::run_decode(p, video, cursor, place, false);
            difference = compare(none, p, e.outcome, ref, image);
            return e.next;
        }
        // The width is worked out in 64 bits, and edges the wrong way round still give a row: left
        // 10 and right 9 make 0, which is raised to 1.
        const auto width = static_cast<int32_t>(
            std::clamp<int64_t>(int64_t{im.image_right} - im.image_left + 1, 1, kWidestRow));
        // One place more than the reference's pixels, so that a pixel too many has somewhere to
        // show. With 10 pixels in rows of 4, 11 places are asked for and (11 + 3) / 4 = 3 rows
        // give 12. No pixels at all still make one row.
        const uint64_t pixels = std::min(ref.pixel_count + 1, kMostPixels);
        const auto per_row = static_cast<uint64_t>(width);
        const auto rows = static_cast<int32_t>((pixels + per_row - 1) / per_row);
        // The image is reshaped to the raster and its interlace dropped, so that the stream's
        // pixel i lands at place i.
        gif::ImageState in_order = decode::at_raster_origin(im);
        in_order.image_right = width - 1;
        in_order.image_bottom = rows - 1;
        in_order.interlaced = false;
        decode::clear_raster(raster, width, rows);
        video::VideoState video = decode::raster_video(&raster);
        decode::Cursor cursor;
        const gif::GraphicControl none{};
        const decode::Placement place{in_order, none, raster.given.data()};
        p.lzw.figures_wanted = figures;
        const driver::DecodeEnd e = driver::run_decode(p, video, cursor, place, false);
        // Needs the pixel count the decode has just left, and must come before compare reads the
        // marks.
        decode::mark_given(raster, false, p.lzw.pixels_decoded);
        difference = compare(raster, p, e.outcome, ref, image);
        return e.next;
    };
    // Nothing to prepare: the lambda makes its own video state for each image.
    return walk_images(path, [](Program&) {}, decode_both);
}

}  // namespace support
