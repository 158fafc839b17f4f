// palimar-bench: decode speed of Palimar's own decoder and pixel placement, writing into the
// emulated adapter's display memory, against giflib, stb_image and (when built in) wuffs,
// interleaved in one run. One line per file:
//   "FILE pixels=N palimar=X giflib=Y stb=Z wuffs=W palimar/wuffs=R indices=same"
// (Mpixel/s, medians; R is the median of each repetition's wuffs time over Palimar's), and
// "redisplay noise ms=T" for a scroll redisplay in a 1280x1024 mode. pixels, palimar,
// giflib and wuffs count the images' own pixels; stb composites every frame onto the whole
// logical screen as RGBA, and its rate counts those pixels (frames x screen). indices= says
// whether wuffs's colour indices equal the ones Palimar placed, image by image; a file wuffs
// does not decode says "wuffs=rejected (ERROR)". Then one line for each folder of the files:
//   "FOLDER/ files=N palimar/wuffs median=M lowest=L (FILE)"
// over its files that wuffs decoded, so that one run gives the synthetic corpus and the real
// files side by side.
//
//   palimar-bench [--repeat N] [--palimar-only] FILE...
//
// --palimar-only leaves the peers out (their rates 0), for profiling Palimar's part.
#include <gif_lib.h>
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "driver/driver.h"
#include "platform/adapter.h"
#include "platform/headless/headless.h"

#ifdef PALIMAR_HAVE_WUFFS
#include "wuffs_peer.h"
#endif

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

// Decodes with giflib, a line at a time into `raster` (kept between repetitions, so that
// its pages are not faulted in again); returns the pixels of all images, 0 on failure.
long giflib_decode(const std::vector<uint8_t>& bytes, std::vector<GifByteType>& raster) {
    MemoryReader reader{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, read_from_memory, &error);
    if (!gif) return 0;
    long pixels = 0;
    bool ok = true;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (ok && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == IMAGE_DESC_RECORD_TYPE) {
            ok = DGifGetImageDesc(gif) == GIF_OK;
            const int width = gif->Image.Width, height = gif->Image.Height;
            if (!ok || width <= 0 || height <= 0) continue;
            const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
            if (raster.size() < size) raster.resize(size);
            // The rows in the order the data holds them: four passes when interlaced.
            static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
            const int passes = gif->Image.Interlace ? 4 : 1;
            for (int pass = 0; ok && pass < passes; ++pass) {
                const int first = passes == 1 ? 0 : kStart[pass], step = passes == 1 ? 1 : kStep[pass];
                for (int y = first; ok && y < height; y += step)
                    ok = DGifGetLine(gif, raster.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                                     width) == GIF_OK;
            }
            if (ok) pixels += static_cast<long>(size);
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            ok = DGifGetExtension(gif, &code, &extension) == GIF_OK;
            while (ok && extension != nullptr) ok = DGifGetExtensionNext(gif, &extension) == GIF_OK;
        }
    }
    DGifCloseFile(gif, &error);
    return ok ? pixels : 0;
}

// Decodes with stb_image (every frame composited onto the logical screen as RGBA); returns
// the pixels it wrote (frames x screen), 0 when stb rejects the file.
long stb_decode(const std::vector<uint8_t>& bytes) {
    int* delays = nullptr;
    int x = 0, y = 0, frames = 0, comp = 0;
    stbi_uc* data = stbi_load_gif_from_memory(bytes.data(), static_cast<int>(bytes.size()), &delays,
                                              &x, &y, &frames, &comp, 0);
    if (!data) return 0;
    stbi_image_free(data);
    stbi_image_free(delays);
    return static_cast<long>(frames) * x * y;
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

// What the images of a file look like to another decoder, for the check of Palimar's
// indices: each image's rectangle in the logical screen and its indices, row by row.
struct ReferenceImage {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
    std::vector<uint8_t> indices;
};

// The check of each image Palimar has placed against a reference decode; the first
// difference is kept.
struct IndexCheck {
    const std::vector<ReferenceImage>* reference = nullptr;
    size_t images = 0;
    std::string difference;

    void image_placed(const Program& p) {
        const size_t n = images++;
        if (!reference || !difference.empty()) return;
        if (n >= reference->size()) {
            difference = "image " + std::to_string(n) + " is not in the reference";
            return;
        }
        const ReferenceImage& r = (*reference)[n];
        const gif::ImageState& im = p.image;
        if (im.image_left != r.x0 || im.image_top != r.y0 || im.image_right + 1 != r.x1 ||
            im.image_bottom + 1 != r.y1) {
            difference = "image " + std::to_string(n) + " is placed elsewhere";
            return;
        }
        const platform::Adapter* adapter = platform::scripted_adapter(p.machine);
        const uint8_t* screen = adapter->display_memory();
        const size_t stride = adapter->bytes_per_line();
        const bool transparent = decode::transparency_applies(p.gce);
        const int width = r.x1 - r.x0;
        for (int y = r.y0; y < std::min(r.y1, p.video.max_y + 1); ++y) {
            for (int x = r.x0; x < std::min(r.x1, p.video.max_x + 1); ++x) {
                const uint8_t want = r.indices[static_cast<size_t>(y - r.y0) * static_cast<size_t>(width) +
                                               static_cast<size_t>(x - r.x0)];
                if (transparent && want == p.gce.transparent_index) continue;
                const uint8_t have = screen[static_cast<size_t>(y) * stride + static_cast<size_t>(x)];
                if (have != want) {
                    difference = "image " + std::to_string(n) + " (" + std::to_string(x) + "," +
                                 std::to_string(y) + "): palimar " + std::to_string(have) + ", reference " +
                                 std::to_string(want);
                    return;
                }
            }
        }
    }
};

// Walks the file's blocks from where the program stands to the command wait: every image
// decoded and placed, no pause after an image, one walk of an animation loop.
void walk_to_command_wait(Program& p, Step s, uint16_t mode, IndexCheck* check = nullptr) {
    while (s != Step::AwaitCommand && s != Step::CloseFile && s != Step::Done) {
        if (s == Step::ModeMenu) {
            p.video.display_mode = mode;
            s = Step::DecodeImage;
            continue;
        }
        if (s == Step::AfterImage) {
            if (check) check->image_placed(p);
            p.gce.delay_time = 0;
            p.walk.loop_restart_position = 0;
        }
        s = driver::run_step(p, s);
    }
}

// Opens the file and draws it once (mode set included); false when it cannot be shown.
bool palimar_first_display(Program& p, const std::string& path, uint16_t mode,
                           IndexCheck* check = nullptr) {
    std::string error;
    if (!driver::open_file(p, path, error)) return false;
    Step s = driver::run_step(p, Step::ReadHeader);
    if (s != Step::BlockLoop) return false;
    walk_to_command_wait(p, s, mode, check);
    return p.log.images_shown > 0;
}

// The timed decodes, one function each, never inlined: callgrind's inclusive count of
// timed_palimar, timed_giflib, timed_stb and timed_wuffs is one repetition's instructions.

// One walk over every image again, as a redisplay does but without the fill.
[[gnu::noinline]] double timed_palimar(Program& p, uint16_t mode) {
    auto start = Clock::now();
    p.view.interrupt_key.reset();
    p.walk.display_pass = 2;
    gif::set_file_position(p.file, p.walk.first_block_position);
    walk_to_command_wait(p, Step::BlockLoop, mode);
    return seconds_since(start);
}

[[gnu::noinline]] double timed_giflib(const std::vector<uint8_t>& bytes, std::vector<GifByteType>& raster) {
    auto start = Clock::now();
    giflib_decode(bytes, raster);
    return seconds_since(start);
}

[[gnu::noinline]] double timed_stb(const std::vector<uint8_t>& bytes, long& pixels) {
    auto start = Clock::now();
    pixels = stb_decode(bytes);
    return seconds_since(start);
}

void close_program_file(Program& p) { gif::close_image_file(p.file); }

int screen_dimension(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes.size() > at + 1 ? bytes[at] | bytes[at + 1] << 8 : 0;
}

#ifdef PALIMAR_HAVE_WUFFS
struct WuffsDeleter {
    void operator()(WuffsPeer* w) const { wuffs_peer_free(w); }
};
using Wuffs = std::unique_ptr<WuffsPeer, WuffsDeleter>;

// Each frame wuffs decodes, copied out of its canvas.
void keep_frame(void* context, int, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                const uint8_t* canvas, size_t stride) {
    auto* images = static_cast<std::vector<ReferenceImage>*>(context);
    ReferenceImage r{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1),
                     static_cast<int>(y1), {}};
    r.indices.reserve(static_cast<size_t>(x1 - x0) * (y1 - y0));
    for (uint32_t y = y0; y < y1; ++y) {
        const uint8_t* row = canvas + y * stride;
        r.indices.insert(r.indices.end(), row + x0, row + x1);
    }
    images->push_back(std::move(r));
}

[[gnu::noinline]] double timed_wuffs(WuffsPeer* wuffs, const std::vector<uint8_t>& bytes) {
    auto start = Clock::now();
    wuffs_peer_decode(wuffs, bytes.data(), bytes.size(), nullptr, nullptr);
    return seconds_since(start);
}
#else
struct WuffsPeer {};
using Wuffs = std::unique_ptr<WuffsPeer>;
double timed_wuffs(WuffsPeer*, const std::vector<uint8_t>&) { return 0.0; }
#endif

// What one file's line said, for the summary of its folder: palimar/wuffs when wuffs
// decoded the file (compared = false: it rejected it, or it is not built in).
struct FileResult {
    bool same = true;  // wuffs's indices, when compared, equal Palimar's
    bool compared = false;
    double ratio = 0.0;
};

// Benchmarks one file.
FileResult bench_file(const std::string& path, int repeat, bool peers, WuffsPeer* wuffs) {
    FileResult result;
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, bytes)) {
        std::printf("%s cannot be read\n", path.c_str());
        return result;
    }
    std::vector<GifByteType> giflib_raster;
    long pixels = giflib_decode(bytes, giflib_raster);
    PalimarSession session("bench");
    Program& p = *session.program;
    uint16_t mode = mode_for(p.video, screen_dimension(bytes, 6), screen_dimension(bytes, 8));

    IndexCheck check;
    std::vector<ReferenceImage> reference;
    std::string rejected;  // wuffs's error when it does not decode the file
#ifdef PALIMAR_HAVE_WUFFS
    if (wuffs && peers) {
        if (wuffs_peer_decode(wuffs, bytes.data(), bytes.size(), keep_frame, &reference) < 0)
            rejected = wuffs_peer_error(wuffs);
        else
            check.reference = &reference;
    }
#endif
    if (!palimar_first_display(p, path, mode, &check)) {
        std::printf("%s is not shown by palimar\n", path.c_str());
        close_program_file(p);
        return result;
    }
    if (check.reference && check.difference.empty() && check.images != reference.size())
        check.difference = std::to_string(check.images) + " images placed, wuffs decoded " +
                           std::to_string(reference.size());
    reference.clear();
    reference.shrink_to_fit();

    std::vector<double> ours, theirs, stb, wuffs_times, wuffs_ratios;
    long stb_pixels = 0;
    for (int r = 0; r < repeat; ++r) {
        ours.push_back(timed_palimar(p, mode));
        if (!peers) continue;
        theirs.push_back(timed_giflib(bytes, giflib_raster));
        stb.push_back(timed_stb(bytes, stb_pixels));
        if (wuffs) {
            wuffs_times.push_back(timed_wuffs(wuffs, bytes));
            wuffs_ratios.push_back(ours.back() > 0 ? wuffs_times.back() / ours.back() : 0.0);
        }
    }
    close_program_file(p);
    auto rate = [](long n, double s) { return s > 0 ? static_cast<double>(n) / s / 1e6 : 0.0; };
    std::printf("%s pixels=%ld palimar=%.1f giflib=%.1f stb=%.1f", path.c_str(), pixels,
                rate(pixels, median(ours)), rate(pixels, median(theirs)), rate(stb_pixels, median(stb)));
    if (wuffs && !rejected.empty()) {
        std::printf(" wuffs=rejected (%s)", rejected.c_str());
    } else if (wuffs) {
        std::printf(" wuffs=%.1f palimar/wuffs=%.2f indices=%s", rate(pixels, median(wuffs_times)),
                    median(wuffs_ratios), !peers ? "unchecked" : check.difference.empty() ? "same" : "differ");
        result.compared = peers;
        result.ratio = median(wuffs_ratios);
    }
    std::printf("\n");
    if (!check.difference.empty()) std::printf("%s: indices differ: %s\n", path.c_str(), check.difference.c_str());
    std::fflush(stdout);
    result.same = check.difference.empty();
    return result;
}

// One line for each folder of the files, in the order they came, with wuffs beside:
//   "FOLDER/ files=N palimar/wuffs median=M lowest=L (FILE)"
// over the files that wuffs decoded.
void summarise_folders(const std::vector<std::string>& files, const std::vector<FileResult>& results) {
    std::vector<std::string> folders;
    auto folder_of = [](const std::string& f) {
        const size_t slash = f.rfind('/');
        return slash == std::string::npos ? std::string(".") : f.substr(0, slash);
    };
    for (const std::string& f : files) {
        if (std::find(folders.begin(), folders.end(), folder_of(f)) == folders.end()) folders.push_back(folder_of(f));
    }
    for (const std::string& folder : folders) {
        std::vector<double> ratios;
        std::string lowest;
        double lowest_ratio = 0.0;
        for (size_t i = 0; i < files.size(); ++i) {
            if (folder_of(files[i]) != folder || !results[i].compared) continue;
            ratios.push_back(results[i].ratio);
            if (lowest.empty() || results[i].ratio < lowest_ratio) {
                lowest = files[i].substr(folder.size() + 1);
                lowest_ratio = results[i].ratio;
            }
        }
        if (ratios.empty()) continue;
        // The median of an even count is the mean of the middle two.
        std::sort(ratios.begin(), ratios.end());
        const size_t n = ratios.size();
        const double middle = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
        std::printf("%s/ files=%zu palimar/wuffs median=%.2f lowest=%.2f (%s)\n", folder.c_str(), n, middle,
                    lowest_ratio, lowest.c_str());
    }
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
        Step s = driver::run_step(p, Step::Redisplay);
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
#ifdef PALIMAR_HAVE_WUFFS
    Wuffs wuffs(wuffs_peer_new());
#else
    Wuffs wuffs;
#endif
    bool same = true;
    std::vector<FileResult> results;
    for (const std::string& f : files) {
        results.push_back(bench_file(f, repeat, peers, wuffs.get()));
        same = results.back().same && same;
    }
    summarise_folders(files, results);
    for (const std::string& f : files)
        if (f.find("noise-4000x3000") != std::string::npos) bench_redisplay(f, repeat);
    return same ? 0 : 1;
}
