// The rasters of the inspection walk against the viewer's placement on the screen.
#include "support/raster_check.h"

#include <cstdio>
#include <memory>

#include "decode/decode.h"
#include "driver/driver.h"
#include "driver/steps.h"
#include "platform/headless/headless.h"

namespace support {

namespace {

constexpr int kScreenWidth = 1280, kScreenHeight = 1024;
constexpr uint8_t kFill = 0xA5;

std::string at(int image, int x, int y) {
    return "image " + std::to_string(image) + " (" + std::to_string(x) + "," + std::to_string(y) + ")";
}

// The screen (mode 107h) against the raster, over the part of the image the screen shows.
std::string compare_screen(const platform::Adapter& adapter, const decode::Raster& r, int image) {
    const uint8_t* screen = adapter.display_memory();
    const size_t bpl = adapter.bytes_per_line();
    for (int y = 0; y < std::min(r.height, kScreenHeight); ++y) {
        for (int x = 0; x < std::min(r.width, kScreenWidth); ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(r.width) + static_cast<size_t>(x);
            const int have = screen[static_cast<size_t>(y) * bpl + static_cast<size_t>(x)];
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
    // One key, due long after any walk: the input never ends, so the machine never winds down.
    static char script[] = "\x01" "at +1000000\nx";
    std::FILE* in = fmemopen(script, sizeof script - 1, "rb");
    std::FILE* out = std::fopen("/dev/null", "wb");
    platform::MachineOptions options;
    auto machine = platform::make_scripted_machine(options, in, out);
    auto program = std::make_unique<Program>(*machine);
    Program& p = *program;
    driver::fill_tables(p);
    std::string result;
    if (!driver::open_for_report(p, path, out)) result = "cannot open " + path;
    // The screen: mode 107h, entered once.
    p.video.display_mode = 0x107;
    video::vbe_get_mode_info(p.machine, 0x107, p.video.mode_info);
    video::set_display_mode(p.machine, p.video, true);
    p.lzw.figures_wanted = true;
    gif::open_report(p.log, "\n", nullptr);
    p.log.logging_on = false;
    decode::Raster raster;
    auto saved = std::make_unique<decode::LzwState>();
    int image = -1;
    for (Step s = result.empty() ? Step::ReadHeader : Step::Done; s != Step::Done && result.empty();) {
        const Step now = driver::report_step(s);
        if (now == Step::ModeMenu) {  // the screen stays in mode 107h
            s = Step::DecodeImage;
            continue;
        }
        if (now != Step::DecodeImage) {
            s = driver::run_report_step(p, s);
            continue;
        }
        ++image;
        const gif::ImageState at_origin = decode::at_raster_origin(p.image);
        const int64_t width = int64_t{at_origin.image_right} + 1, height = int64_t{at_origin.image_bottom} + 1;
        decode::Cursor cursor;
        const gif::GraphicControl none{};
        const decode::Placement on_screen{p.machine, p.video, at_origin, p.cursor, none};
        if (width * height > (int64_t{1} << 26)) {  // no raster: decoded as the viewer only
            s = driver::run_decode(p, on_screen, false).next;
            continue;
        }
        *saved = p.lzw;
        const uint64_t start = gif::file_position(p.file);
        decode::clear_raster(raster, static_cast<int32_t>(width), static_cast<int32_t>(height));
        video::VideoState video = decode::raster_video(&raster);
        platform::Key key;
        const decode::Placement into_raster{p.machine, video, at_origin, cursor, none, raster.given.data()};
        const decode::DecodeOutcome o = decode::decode_image(into_raster, p.file, p.palette, p.lzw, false, key);
        decode::mark_given(raster, at_origin.interlaced, p.lzw.pixels_decoded);
        const uint64_t codes = p.lzw.codes_read, pixels = p.lzw.pixels_decoded;
        const uint64_t end = gif::file_position(p.file);
        if (seen != nullptr) seen->push_back({raster, p.lzw.figures});

        p.lzw = *saved;
        gif::set_file_position(p.file, start);
        decode::fill_background(p.machine, p.video, {0, 0, kScreenWidth - 1, kScreenHeight - 1}, kFill);
        const driver::DecodeEnd viewer_end = driver::run_decode(p, on_screen, false);
        const decode::DecodeOutcome viewer = viewer_end.outcome;
        if (o != viewer) {
            result = "image " + std::to_string(image) + ": outcome " + decode::to_string(o) + ", viewer " +
                     decode::to_string(viewer);
        } else if (codes != p.lzw.codes_read || pixels != p.lzw.pixels_decoded || end != gif::file_position(p.file)) {
            result = "image " + std::to_string(image) + ": codes " + std::to_string(codes) + ", viewer " +
                     std::to_string(p.lzw.codes_read) + "; pixels " + std::to_string(pixels) + ", viewer " +
                     std::to_string(p.lzw.pixels_decoded) + "; ends at " + std::to_string(end) + ", viewer " +
                     std::to_string(gif::file_position(p.file));
        } else {
            result = compare_screen(*platform::scripted_adapter(p.machine), raster, image);
        }
        s = viewer_end.next;
    }
    if (p.file.open) gif::close_image_file(p.file);
    program.reset();
    machine.reset();
    std::fclose(in);
    std::fclose(out);
    return result;
}

}  // namespace support
