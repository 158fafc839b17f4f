// The rasters of the inspection walk against the viewer's placement on the screen.
#include "support/raster_check.h"

#include <memory>

#include "decode/decode.h"
#include "driver/driver.h"
#include "platform/headless/headless.h"
#include "support/image_walk.h"

namespace support {

namespace {

// The size of the screen in mode 107h; image parts beyond it are not compared.
constexpr int kScreenWidth = 1280, kScreenHeight = 1024;
// Painted over the screen before each viewer decode and expected wherever the raster has no pixel
// given.
constexpr uint8_t kFill = 0xA5;

// Coordinates count from the image's own top left corner, as both decodes place it at the origin.
std::string at(int image, int x, int y) {
    return "image " + std::to_string(image) + " (" + std::to_string(x) + "," + std::to_string(y) + ")";
}

// The screen (mode 107h) against the raster, over the part of the image the screen shows.
std::string compare_screen(const platform::Adapter& adapter, const decode::Raster& r, int image) {
    const uint8_t* screen = adapter.display_memory();
    const size_t bpl = adapter.bytes_per_line();
    // Raster rows are the image's width apart and screen rows bpl bytes apart. In an image 300
    // wide, pixel (5, 2) is raster place 605 but screen byte 2 * bpl + 5.
    for (int y = 0; y < std::min(r.height, kScreenHeight); ++y) {
        for (int x = 0; x < std::min(r.width, kScreenWidth); ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(r.width) + static_cast<size_t>(x);
            const int have = screen[static_cast<size_t>(y) * bpl + static_cast<size_t>(x)];
            // A place without a given index must still show the fill, which also catches a viewer
            // that paints a pixel the raster decode left out.
            const int want = r.given[i] == decode::kGiven ? r.indices[i] : kFill;
            if (have != want)
                return at(image, x, y) + ": screen " + std::to_string(have) + ", raster " + std::to_string(want) +
                       " (given " + std::to_string(r.given[i]) + ")";
        }
    }
    return "";
}

}  // namespace

std::string raster_differences(const std::string& path, std::vector<SeenImage>* seen) {
    decode::Raster raster;
    auto saved = std::make_unique<decode::LzwState>();
    // The screen: mode 107h, entered once; the figures gathered as the inspection walk does.
    const auto prepare = [](Program& p) {
        // The walk runs this once, before its first step, so every image is drawn in the same
        // mode.
        p.video.display_mode = 0x107;
        video::vbe_get_mode_info(p.machine, 0x107, p.video.mode_info);
        video::set_display_mode(p.machine, p.video, true);
        p.lzw.figures_wanted = true;
    };
    // Decodes the image into the raster, puts the decoder back where it was, decodes again onto
    // the screen and compares the two. The second decode is the one the walk goes on from.
    const auto decode_twice = [&](Program& p, int image, std::string& difference) {
        const gif::ImageState at_origin = decode::at_raster_origin(p.image);
        // The edges are inclusive, hence the + 1. In 64 bits a 65535 x 65535 image gives
        // 4294836225, which a 32-bit int could not hold. An image of 8192 x 8192 is exactly the
        // limit of 1 << 26 and is still compared; one above it adds nothing to seen.
        const int64_t width = int64_t{at_origin.image_right} + 1, height = int64_t{at_origin.image_bottom} + 1;
        decode::Cursor cursor;
        const gif::GraphicControl none{};
        const decode::Placement on_screen{at_origin, none};
        // No raster for a very large image: decoded as the viewer only.
        if (width * height > (int64_t{1} << 26)) return driver::run_decode(p, p.video, p.cursor, on_screen, false).next;
        // The decoder reads on in the program's sub-block: the second decode starts from a copy.
        *saved = p.lzw;
        const decode::SubBlock first_block = p.block;
        // Decoder state, sub-block and file position belong together: all three move during a
        // decode, and all three must be put back for the second.
        const uint64_t start = gif::file_position(p.file);
        decode::clear_raster(raster, static_cast<int32_t>(width), static_cast<int32_t>(height));
        // The first decode has its own video state and cursor, so the program's screen and
        // p.cursor stay as they were for the viewer.
        video::VideoState video = decode::raster_video(&raster);
        platform::Key key;
        const decode::Placement into_raster{at_origin, none, raster.given.data()};
        const decode::DecodeOutcome o =
            decode::decode_image(p.machine, video, cursor, into_raster, p.file, p.block, p.palette, p.lzw, false, key);
        // Takes the interlace flag because in an interlaced image the pixels decoded so far are
        // not simply the first rows.
        decode::mark_given(raster, at_origin.interlaced, p.lzw.pixels_decoded);
        // Copied out now, since restoring p.lzw and decoding again overwrite these counts.
        const uint64_t codes = p.lzw.codes_read, pixels = p.lzw.pixels_decoded;
        const uint64_t end = gif::file_position(p.file);
        // Recorded before the restore replaces the figures, and kept even if the comparison then
        // fails.
        if (seen != nullptr) seen->push_back({raster, p.lzw.figures});

        // Without this the second decode would begin where the first ended, with the code table it
        // left behind.
        p.lzw = *saved;
        p.block = first_block;
        gif::set_file_position(p.file, start);
        // Clears away the previous image, whose pixels could otherwise pass for this one's. The
        // rectangle's edges are inclusive.
        decode::fill_background(p.machine, p.video, {0, 0, kScreenWidth - 1, kScreenHeight - 1}, kFill);
        const driver::DecodeEnd viewer_end = driver::run_decode(p, p.video, p.cursor, on_screen, false);
        const decode::DecodeOutcome viewer = viewer_end.outcome;
        // Outcome first, then counts and end position, and the screen only when those agree, so
        // the message names the broadest difference.
        if (o != viewer) {
            difference = "image " + std::to_string(image) + ": outcome " + decode::to_string(o) + ", viewer " +
                         decode::to_string(viewer);
        } else if (codes != p.lzw.codes_read || pixels != p.lzw.pixels_decoded || end != gif::file_position(p.file)) {
            difference = "image " + std::to_string(image) + ": codes " + std::to_string(codes) + ", viewer " +
                         std::to_string(p.lzw.codes_read) + "; pixels " + std::to_string(pixels) + ", viewer " +
                         std::to_string(p.lzw.pixels_decoded) + "; ends at " + std::to_string(end) + ", viewer " +
                         std::to_string(gif::file_position(p.file));
        } else {
            difference = compare_screen(*platform::scripted_adapter(p.machine), raster, image);
        }
        // The program's own choice of step, so the walk continues as it would after an ordinary
        // decode.
        return viewer_end.next;
    };
    return walk_images(path, prepare, decode_twice);
}

}  // namespace support
