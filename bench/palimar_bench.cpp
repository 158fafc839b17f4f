// palimar-bench: decode speed of Palimar's own decoder and pixel placement, writing into the
// emulated adapter's display memory, against giflib (DGifSlurp) and stb_image, interleaved
// in one run. One line per file: "FILE pixels=N palimar=X giflib=Y stb=Z" (Mpixel/s,
// median), and "redisplay noise ms=T" for a scroll redisplay in a 1280x1024 mode.
//
//   palimar-bench [--repeat N] [--palimar-only] FILE...
//
// --palimar-only leaves the peers out (giflib=0 stb=0), for profiling Palimar's part.
#include <gif_lib.h>
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/backends.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

// ---- giflib and stb_image ----------------------------------------------------------

struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t at;
};

int read_from_memory(GifFileType* gif, GifByteType* into, int n) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    size_t left = r->bytes->size() - r->at;
    size_t take = std::min(left, static_cast<size_t>(n));
    std::memcpy(into, r->bytes->data() + r->at, take);
    r->at += take;
    return static_cast<int>(take);
}

// Decodes with giflib; returns the pixels of all images, 0 on failure.
long giflib_decode(const std::vector<uint8_t>& bytes) {
    MemoryReader reader{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, read_from_memory, &error);
    if (!gif) return 0;
    long pixels = 0;
    if (DGifSlurp(gif) == GIF_OK) {
        for (int i = 0; i < gif->ImageCount; ++i)
            pixels += static_cast<long>(gif->SavedImages[i].ImageDesc.Width) *
                      gif->SavedImages[i].ImageDesc.Height;
    }
    DGifCloseFile(gif, &error);
    return pixels;
}

// Decodes with stb_image (all frames of an animation); false when stb rejects the file.
bool stb_decode(const std::vector<uint8_t>& bytes) {
    int* delays = nullptr;
    int x = 0, y = 0, frames = 0, comp = 0;
    stbi_uc* data = stbi_load_gif_from_memory(bytes.data(), static_cast<int>(bytes.size()), &delays,
                                              &x, &y, &frames, &comp, 0);
    if (!data) return false;
    stbi_image_free(data);
    stbi_image_free(delays);
    return true;
}

// ---- Palimar -------------------------------------------------------------------------

// A program on the scripted machine with the benchmark adapter. A keystroke scheduled far
// in the future keeps the machine from winding down while nothing is typed.
struct PalimarSession {
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
    std::unique_ptr<platform::Machine> machine;
    std::unique_ptr<Program> program;

    explicit PalimarSession(const char* adapter) {
        static const char kScript[] = "\x01" "at +100000000\n\r";
        in = fmemopen(const_cast<char*>(kScript), sizeof kScript - 1, "r");
        out = std::fopen("/dev/null", "w");
        platform::MachineOptions options;
        options.adapter = adapter;
        machine = platform::make_scripted_machine(options, in, out);
        program = std::make_unique<Program>(*machine);
        driver::fill_tables(*program);
        video::probe_adapter(*machine, program->video);
    }
    ~PalimarSession() {
        program.reset();
        machine.reset();
        if (in) std::fclose(in);
        if (out) std::fclose(out);
    }
};

// The smallest catalogue mode that holds width x height, else the largest.
uint16_t mode_for(const video::VideoState& v, int width, int height) {
    int best = -1;
    for (int i = 0; i <= v.vesa_mode_count; ++i) {
        const video::ModeEntry& e = v.mode_catalogue[static_cast<size_t>(i)];
        if (e.width >= width && e.height >= height &&
            (best < 0 || e.width * e.height < v.mode_catalogue[static_cast<size_t>(best)].width *
                                                   v.mode_catalogue[static_cast<size_t>(best)].height))
            best = i;
    }
    if (best < 0) best = v.vesa_mode_count;
    return v.mode_catalogue[static_cast<size_t>(best)].mode;
}

// Walks the file's blocks from where the program stands to the command wait: every image
// decoded and placed, no pause after an image, one walk of an animation loop.
void walk_to_command_wait(Program& p, Step s, uint16_t mode) {
    while (s != Step::AwaitCommand && s != Step::CloseFile && s != Step::Done) {
        if (s == Step::ModeMenu) {
            p.video.display_mode = mode;
            s = Step::DecodeImage;
            continue;
        }
        if (s == Step::AfterImage) {
            p.gce.delay_time = 0;
            p.walk.loop_restart_position = 0;
        }
        s = driver::run_step(p, s);
    }
}

// Opens the file and draws it once (mode set included); false when it cannot be shown.
bool palimar_first_display(Program& p, const std::string& path, uint16_t mode) {
    std::string error;
    if (!platform::open_input(p.file.image_file, path, error)) return false;
    p.file.open = true;
    p.log.logging_on = 0;
    p.log.images_shown = 0;
    p.gce.gce_pending = 0;
    p.view.use_transparency = 1;
    Step s = gif::read_gif_header(p);
    if (s != Step::BlockLoop) return false;
    gif::start_walk(p);
    walk_to_command_wait(p, s, mode);
    return p.log.images_shown > 0;
}

// One timed walk over every image again, as a redisplay does but without the fill.
double palimar_decode_again(Program& p, uint16_t mode) {
    auto start = Clock::now();
    p.view.interrupted = false;
    p.walk.display_pass = 2;
    gif::set_file_position(p, p.walk.first_block_position);
    walk_to_command_wait(p, Step::BlockLoop, mode);
    return seconds_since(start);
}

void close_program_file(Program& p) {
    if (p.file.open) platform::close_input(p.file.image_file);
    p.file.open = false;
}

int screen_dimension(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes.size() > at + 1 ? bytes[at] | bytes[at + 1] << 8 : 0;
}

void bench_file(const std::string& path, int repeat, bool peers) {
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, bytes)) {
        std::printf("%s cannot be read\n", path.c_str());
        return;
    }
    long pixels = giflib_decode(bytes);
    PalimarSession session("bench");
    Program& p = *session.program;
    uint16_t mode = mode_for(p.video, screen_dimension(bytes, 6), screen_dimension(bytes, 8));
    if (!palimar_first_display(p, path, mode)) {
        std::printf("%s is not shown by palimar\n", path.c_str());
        close_program_file(p);
        return;
    }
    std::vector<double> ours, theirs, stb;
    bool stb_ok = true;
    for (int r = 0; r < repeat; ++r) {
        ours.push_back(palimar_decode_again(p, mode));
        if (!peers) continue;
        auto start = Clock::now();
        giflib_decode(bytes);
        theirs.push_back(seconds_since(start));
        start = Clock::now();
        stb_ok = stb_decode(bytes) && stb_ok;
        stb.push_back(seconds_since(start));
    }
    close_program_file(p);
    auto rate = [pixels](double s) { return s > 0 ? static_cast<double>(pixels) / s / 1e6 : 0.0; };
    std::printf("%s pixels=%ld palimar=%.1f giflib=%.1f stb=%.1f\n", path.c_str(), pixels,
                rate(median(ours)), rate(median(theirs)), stb_ok && peers ? rate(median(stb)) : 0.0);
    std::fflush(stdout);
}

// One scroll redisplay (half a screen to the right) of a file in the 1280x1024 mode.
void bench_redisplay(const std::string& path, int repeat) {
    PalimarSession session("bench");
    Program& p = *session.program;
    if (!palimar_first_display(p, path, 0x107)) {
        std::printf("redisplay: %s is not shown by palimar\n", path.c_str());
        close_program_file(p);
        return;
    }
    std::vector<double> times;
    for (int r = 0; r < repeat; ++r) {
        p.view.scroll_x = (r % 2) ? 0 : (p.video.max_x + 1) / 2;
        auto start = Clock::now();
        Step s = view::redisplay(p);
        walk_to_command_wait(p, s, 0x107);
        times.push_back(seconds_since(start));
    }
    close_program_file(p);
    std::printf("redisplay noise ms=%.1f\n", median(times) * 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 5;
    bool peers = true;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--palimar-only") {
            peers = false;
        } else if (a == "--help" || a == "-h") {
            std::printf("usage: palimar-bench [--repeat N] [--palimar-only] FILE...\n");
            return 0;
        } else {
            files.push_back(a);
        }
    }
    for (const std::string& f : files) bench_file(f, repeat, peers);
    for (const std::string& f : files)
        if (f.find("noise-4000x3000") != std::string::npos) bench_redisplay(f, repeat);
    return 0;
}
