// The SDL2 window on a private X server: opens with graphics and shows the DAC's colours
// at the 4:3 scale, takes keys typed into it, turns a close into Return, closes in text
// mode. Skipped where the build has no SDL2 or Xvfb is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <thread>

#include "display/display_support.h"
#include "display/xvfb.h"
#include "platform/adapter.h"
#include "platform/interactive/interactive.h"
#include "platform/interactive/display_parts.h"

// SDL itself leaves a few allocations to the end of the process (its D-Bus connection,
// and one in an X library it has unloaded, where no suppression can name it); a bare
// SDL_Init, SDL_CreateWindow, SDL_Quit shows the same.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace {

using platform::Adapter;

using display_test::hex;
using display_test::load_dac;
using display_test::set_mode;

double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Fixture {
    xvfb::Server x;
    Adapter adapter;
    std::unique_ptr<platform::Display> display;
    std::deque<platform::Key> keys;
    std::string skip;

    bool start(int screen_w = xvfb::kWidth, int screen_h = xvfb::kHeight) {
        if (!x.start(screen_w, screen_h)) {
            skip = "Xvfb is missing or does not start; the window is not tested";
            return false;
        }
        if (!xvfb::have_program("xdotool") || !xvfb::have_program("import")) {
            skip = "xdotool or ImageMagick's import is missing; the window is not tested";
            return false;
        }
        setenv("DISPLAY", x.display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        std::string error;
        display = platform::make_display("window", true, error);
        if (!display) {
            skip = "no window on Xvfb: " + error;  // a build without SDL2
            return false;
        }
        return true;
    }

    // Runs the display as the machine's waiting loop does, until `done` or `limit` seconds;
    // the X server and SDL answer in real time, so there is no virtual clock to drive.
    template <typename F>
    bool run_until(F done, double limit) {
        const double end = seconds() + limit;
        while (seconds() < end) {
            display->update(adapter, seconds(), keys);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

// A picture in four quadrants of colours 1 to 4, with a one-pixel white column at x = 100
// and a white row at y = 50 across the left half.
void draw_picture(Adapter& a) {
    uint8_t* m = a.real_memory(0xA000, 0);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint8_t v = y < 100 ? (x < 160 ? 1 : 2) : (x < 160 ? 3 : 4);
            if (x == 100 || (y == 50 && x < 160)) v = 5;
            m[y * 320 + x] = v;
        }
    }
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00,
                   kWhite = 0xFFFFFF;
const std::vector<uint8_t> kColours = {63, 0, 0, 0, 63, 0, 0, 0, 63, 63, 63, 0, 63, 63, 63};

TEST(WindowDisplay, ShowsMode13hAtThreeTimesWithTallPixelsAndClosesInTextMode) {
    Fixture f;
    if (!f.start()) GTEST_SKIP() << f.skip;
    set_mode(f.adapter, 0x13);
    load_dac(f.adapter, 1, kColours);
    draw_picture(f.adapter);

    // 320 x 200 on a 1280 x 1024 desktop: three times as wide, 4:3, so 960 x 720, centred.
    const int left = (xvfb::kWidth - 960) / 2, top = (xvfb::kHeight - 720) / 2;
    xvfb::Server::Image shot;
    auto shows_picture = [&] {
        if (f.x.visible_windows("Palimar").empty()) return false;
        shot = f.x.screenshot();
        return shot.width == xvfb::kWidth && shot.at(left + 10, top + 10) == kRed;
    };
    ASSERT_TRUE(f.run_until(shows_picture, 10)) << "no window showing the picture";
    // The title names the file being viewed and the mode.
    f.display->viewing("bounce.gif");
    std::string title;
    EXPECT_TRUE(f.run_until([&] {
        const std::string id = f.x.visible_windows("Palimar");
        title = id.empty() ? "" : f.x.run("xdotool getwindowname " + id);
        return title == "Palimar - bounce.gif - 13h 320 x 200\n";
    }, 5)) << "have \"" << title << "\"";

    // Picture x maps to 3x, y to 3.6y; the points sit a pixel inside each edge.
    struct Case {
        const char* where;
        int x, y;
        uint32_t want;
    } cases[] = {
        {"outside, left", left - 2, top + 100, 0},
        {"outside, above", left + 100, top - 2, 0},
        {"top left corner", left + 1, top + 1, kRed},
        {"left of the quadrant edge", left + 478, top + 100, kRed},
        {"right of the quadrant edge", left + 482, top + 100, kGreen},
        {"above the quadrant edge", left + 200, top + 358, kRed},
        {"below the quadrant edge", left + 200, top + 362, kBlue},
        {"bottom right corner", left + 958, top + 718, kYellow},
        {"outside, below", left + 500, top + 722, 0},
        {"white column x 100", left + 301, top + 100, kWhite},
        {"beside the white column", left + 304, top + 100, kRed},
        {"white row y 50", left + 20, top + 181, kWhite},
        {"under the white row", left + 20, top + 185, kRed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(shot.at(c.x, c.y)), hex(c.want)) << c.where << " at " << c.x << "," << c.y;
    }

    // A DAC load alone is shown.
    load_dac(f.adapter, 1, {0, 63, 63});
    EXPECT_TRUE(f.run_until([&] { return f.x.screenshot().at(left + 10, top + 10) == 0x00FFFF; }, 5))
        << "a new DAC value was not shown";

    // A still picture: once the events are taken, nothing is due, so a machine waiting for
    // a key sleeps until the window's connection has an event.
    EXPECT_GE(f.display->event_fd(), 0);
    EXPECT_TRUE(f.run_until([&] {
        f.display->catch_up(f.adapter, seconds(), f.keys);
        return f.display->next_due(seconds()) == std::numeric_limits<double>::infinity();
    }, 5)) << "a still picture keeps the waiting machine awake";

    set_mode(f.adapter, 0x03);
    EXPECT_TRUE(f.run_until([&] { return f.x.visible_windows("Palimar").empty(); }, 5))
        << "the window stayed in text mode";
}

TEST(WindowDisplay, SquarePixelModesFitAsWholeMultiples) {
    Fixture f;
    if (!f.start()) GTEST_SKIP() << f.skip;
    set_mode(f.adapter, 0x4F02, 0x101);  // 640 x 480
    ASSERT_EQ(f.adapter.width(), 640) << "the classic adapter has no mode 101h";
    uint8_t* m = f.adapter.real_memory(0xA000, 0);
    for (int i = 0; i < 65536; ++i) m[i] = (i % 640) < 320 ? 4 : 2;  // the first 102 rows
    std::string id;
    ASSERT_TRUE(f.run_until([&] { return !(id = f.x.visible_windows("Palimar")).empty(); }, 10));
    std::string geometry = f.x.run("xdotool getwindowgeometry " + id);
    EXPECT_NE(geometry.find("Geometry: 640x480"), std::string::npos) << "have " << geometry;
    const int left = (xvfb::kWidth - 640) / 2, top = (xvfb::kHeight - 480) / 2;
    xvfb::Server::Image shot;
    ASSERT_TRUE(f.run_until([&] { shot = f.x.screenshot(); return shot.width > 0 && shot.at(left + 1, top + 1) == 0xAA0000; }, 5))
        << "have " << (shot.width ? hex(shot.at(left + 1, top + 1)) : "no screenshot");
    EXPECT_EQ(hex(shot.at(left + 319, top + 50)), hex(0xAA0000));
    EXPECT_EQ(hex(shot.at(left + 320, top + 50)), hex(0x00AA00));
}

// Writes the width x height picture `pixel(x, y)` gives through the 64 KiB bank window.
template <typename F>
void fill_banked(Adapter& a, int width, int height, F pixel) {
    const size_t size = size_t(width) * size_t(height);
    for (size_t bank = 0; bank * 65536 < size; ++bank) {
        platform::Registers r;
        r.ax = 0x4F05;
        r.bx = 0;
        r.dx = static_cast<uint16_t>(bank);
        a.int10(r);
        uint8_t* m = a.real_memory(0xA000, 0);
        for (size_t i = 0; i < 65536 && bank * 65536 + i < size; ++i) {
            const size_t at = bank * 65536 + i;
            m[i] = pixel(int(at % size_t(width)), int(at / size_t(width)));
        }
    }
}

TEST(WindowDisplay, ALargeModeOnASmallerScreenKeepsEveryOnePixelLine) {
    // 1280 x 1024 on a 1024 x 768 screen: the window is smaller than the mode both ways.
    const int screen_w = 1024, screen_h = 768;
    Fixture f;
    if (!f.start(screen_w, screen_h)) GTEST_SKIP() << f.skip;
    set_mode(f.adapter, 0x4F02, 0x107);
    ASSERT_EQ(f.adapter.width(), 1280) << "the classic adapter has no mode 107h";
    ASSERT_EQ(f.adapter.bytes_per_line(), 1280u);
    load_dac(f.adapter, 1, {0, 0, 20, 63, 63, 63});  // dark blue ground, white lines
    // One-pixel white rows and columns, every tenth from the fifth.
    auto line = [](int v) { return v % 10 == 5; };
    fill_banked(f.adapter, 1280, 1024, [&](int x, int y) { return uint8_t(line(x) || line(y) ? 2 : 1); });
    ASSERT_EQ(f.adapter.display_memory()[1023 * 1280 + 1275], 2) << "the bank window did not reach the end";
    f.display->viewing("lines.gif");

    // The picture is what is not black.
    xvfb::Server::Image shot;
    int left = 0, top = 0, right = 0, bottom = 0;
    auto shows_picture = [&] {
        if (f.x.visible_windows("Palimar").empty()) return false;
        shot = f.x.screenshot();
        if (shot.width != screen_w || (shot.at(screen_w / 2, screen_h / 2) & 0xFF) == 0) return false;
        left = screen_w, top = screen_h, right = -1, bottom = -1;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                if (shot.at(x, y) != 0) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        return true;
    };
    ASSERT_TRUE(f.run_until(shows_picture, 10)) << "no window showing the picture";
    const int w = right - left + 1, h = bottom - top + 1;
    ASSERT_LT(w, 1280) << "not scaled down";
    EXPECT_LE(std::abs(w * 3 - h * 4), 4) << "not 4:3: " << w << " x " << h;

    // A line is visible where the rows (or columns) it falls in are brighter than the
    // ground: its white shares a device pixel with at most twice its own width of blue.
    auto red = [&](int x, int y) { return int(shot.at(x, y) >> 16 & 255); };
    struct Axis {
        const char* what;
        int size, device, lines_across;  // the mode's pixels, the picture's device pixels
        bool rows;
    } axes[] = {{"row", 1024, h, 1280, true}, {"column", 1280, w, 1024, false}};
    for (const Axis& a : axes) {
        int lost = 0, lines = 0;
        std::string first;
        for (int v = 5; v < a.size; v += 10, ++lines) {
            const int from = int(double(v) * a.device / a.size), to = int(double(v + 1) * a.device / a.size);
            bool seen_everywhere = true;
            // Along the line, halfway between the lines across it.
            for (int u = 10; u < a.lines_across; u += 10) {
                const int across = int((u + 0.5) * (a.rows ? w : h) / a.lines_across);
                int brightest = 0;
                for (int d = std::max(0, from - 1); d <= std::min(a.device - 1, to + 1); ++d)
                    brightest = std::max(brightest, a.rows ? red(left + across, top + d) : red(left + d, top + across));
                if (brightest < 64) seen_everywhere = false;
            }
            if (!seen_everywhere && lost++ == 0) first = std::string(a.what) + " " + std::to_string(v);
        }
        EXPECT_EQ(lost, 0) << lost << " of " << lines << " one-pixel " << a.what << "s lost, the first " << first;
    }
    std::string title;
    EXPECT_TRUE(f.run_until([&] {
        const std::string id = f.x.visible_windows("Palimar");
        title = id.empty() ? "" : f.x.run("xdotool getwindowname " + id);
        return title == "Palimar - lines.gif - 107h 1280 x 1024\n";
    }, 5)) << "have \"" << title << "\"";
}

TEST(WindowDisplay, KeysTypedInTheWindowReachTheBufferAndClosingIsReturn) {
    Fixture f;
    if (!f.start()) GTEST_SKIP() << f.skip;
    set_mode(f.adapter, 0x13);
    std::string id;
    ASSERT_TRUE(f.run_until([&] { return !(id = f.x.visible_windows("Palimar")).empty(); }, 10));
    f.x.run("xdotool windowfocus --sync " + id + " type 'tT'");
    f.x.run("xdotool key Home Return Escape BackSpace Tab Page_Down F11 shift+Tab");
    struct Case {
        const char* name;
        uint8_t ch, scan;
    } want[] = {{"t", 't', 0},       {"T", 'T', 0},      {"Home", 0, 71}, {"Return", 13, 0},
                {"Escape", 27, 0},   {"Backspace", 8, 0}, {"Tab", 9, 0},  {"PgDn", 0, 81},
                {"Shift+Tab", 0, 15}};  // F11 toggles fullscreen and is not passed on
    const size_t n = sizeof want / sizeof want[0];
    EXPECT_TRUE(f.run_until([&] { return f.keys.size() >= n; }, 5)) << "have " << f.keys.size() << " keys";
    for (size_t i = 0; i < n && i < f.keys.size(); ++i) {
        EXPECT_TRUE(f.keys[i].ch == want[i].ch && f.keys[i].scan == want[i].scan)
            << want[i].name << ": have " << int(f.keys[i].ch) << "," << int(f.keys[i].scan)
            << ", want " << int(want[i].ch) << "," << int(want[i].scan);
    }
    f.keys.clear();

    ASSERT_TRUE(f.x.close_window(id)) << "python3 is needed to close the window";
    EXPECT_TRUE(f.run_until([&] { return !f.keys.empty(); }, 5)) << "closing the window gave no key";
    ASSERT_EQ(f.keys.size(), 1u);
    EXPECT_EQ(f.keys[0].ch, 13) << "closing the window is not Return";
    EXPECT_TRUE(f.run_until([&] { return f.x.visible_windows("Palimar").empty(); }, 5))
        << "the window did not go away when closed";

    // The first Return only interrupted a drawing: once it is taken and the program is
    // still in graphics, the closed window gives Return again, so the display ends.
    f.keys.clear();
    EXPECT_TRUE(f.run_until([&] { return !f.keys.empty(); }, 5)) << "no second Return";
    ASSERT_EQ(f.keys.size(), 1u) << "Return repeated while the last was not taken";
    EXPECT_EQ(f.keys[0].ch, 13);
    // Still waiting when text mode returns: not needed, and it would end the program at
    // the next prompt.
    set_mode(f.adapter, 0x03);
    f.display->update(f.adapter, seconds(), f.keys);
    EXPECT_TRUE(f.keys.empty()) << "the closed window's Return was left for the prompt";
    // The next file's graphics open a window again.
    set_mode(f.adapter, 0x13);
    EXPECT_TRUE(f.run_until([&] { return !f.x.visible_windows("Palimar").empty(); }, 10))
        << "no window for the next file";
}

TEST(WindowDisplay, NoDisplayServerIsAClearReason) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::string error;
    std::unique_ptr<platform::Display> d = platform::make_display("window", true, error);
    EXPECT_EQ(d, nullptr) << "a window without a display server";
    EXPECT_EQ(error.rfind("cannot open a window: ", 0), 0u) << "have \"" << error << "\"";
    EXPECT_EQ(error.find('\n'), std::string::npos) << "have \"" << error << "\"";
    std::unique_ptr<platform::Display> fallback = platform::make_display("auto", true, error);
    EXPECT_NE(fallback, nullptr) << "auto did not fall back to the terminal";

    // SDL settles on its invisible offscreen driver rather than failing; that is no window.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    error.clear();
    d = platform::make_display("window", true, error);
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(d, nullptr) << "the offscreen driver taken for a window";
    EXPECT_EQ(error.rfind("cannot open a window: ", 0), 0u) << "have \"" << error << "\"";
}

TEST(PlacePicture, WholeMultiplesOfTheFourByThreeShape) {
    struct Case {
        int width, height, area_w, area_h;
        platform::Placement want;
    } cases[] = {
        {320, 200, 960, 720, {0, 0, 960, 720}},
        {320, 200, 1000, 800, {20, 40, 960, 720}},
        {320, 200, 300, 300, {0, 37, 300, 225}},  // smaller than the mode: the largest 4:3
        {640, 400, 1300, 1000, {10, 20, 1280, 960}},
        {1280, 1024, 1280, 1024, {0, 32, 1280, 960}},
        {800, 600, 1599, 1200, {399, 300, 800, 600}},
    };
    for (const Case& c : cases) {
        platform::Placement p = platform::place_picture(c.width, c.height, c.area_w, c.area_h);
        EXPECT_TRUE(p.x == c.want.x && p.y == c.want.y && p.w == c.want.w && p.h == c.want.h)
            << c.width << "x" << c.height << " in " << c.area_w << "x" << c.area_h << ": have "
            << p.x << "," << p.y << " " << p.w << "x" << p.h << ", want " << c.want.x << ","
            << c.want.y << " " << c.want.w << "x" << c.want.h;
    }
}

TEST(ScaleByArea, EachDevicePixelIsTheAverageOfTheAreaItCovers) {
    struct Case {
        const char* what;
        int in_w, in_h, out_w, out_h;
        uint32_t (*pixel)(int x, int y);
        std::vector<uint32_t> want;  // the output, row by row
    } cases[] = {
        {"one colour", 7, 5, 3, 2, [](int, int) { return 0xFF123456u; }, std::vector<uint32_t>(6, 0xFF123456u)},
        {"black and white columns, halved", 4, 2, 2, 1, [](int x, int) { return x % 2 ? 0xFFFFFFFFu : 0xFF000000u; },
         {0xFF808080u, 0xFF808080u}},
        {"a white row of three, to two rows", 2, 3, 2, 2, [](int, int y) { return y == 1 ? 0xFFFFFFFFu : 0xFF000000u; },
         // each output row covers 1.5 rows: half of the white one
         {0xFF555555u, 0xFF555555u, 0xFF555555u, 0xFF555555u}},
        {"thirds of red, green and blue, to one pixel", 3, 1, 1, 1,
         [](int x, int) { return 0xFF000000u | (0xFFu << (16 - 8 * x)); }, {0xFF555555u}},
        {"a white pixel in thirteen, to one", 13, 1, 1, 1, [](int x, int) { return x == 6 ? 0xFFFFFFFFu : 0xFF000000u; },
         {0xFF141414u}},  // 255 / 13
        {"wider and lower: 2 x 2 to 3 x 1", 2, 2, 3, 1,
         [](int x, int y) { return x == 0 && y == 0 ? 0xFFFF0000u : 0xFF000000u; },
         {0xFF800000u, 0xFF400000u, 0xFF000000u}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> in(size_t(c.in_w) * size_t(c.in_h));
        for (int y = 0; y < c.in_h; ++y)
            for (int x = 0; x < c.in_w; ++x) in[size_t(y) * size_t(c.in_w) + size_t(x)] = c.pixel(x, y);
        const size_t stride = size_t(c.out_w) + 3;  // rows farther apart than they are long
        std::vector<uint32_t> out(stride * size_t(c.out_h), 0xDEADBEEFu);
        platform::scale_by_area(in.data(), c.in_w, c.in_h, out.data(), c.out_w, c.out_h, stride);
        for (int y = 0; y < c.out_h; ++y) {
            for (int x = 0; x < c.out_w; ++x) {
                const uint32_t have = out[size_t(y) * stride + size_t(x)];
                const uint32_t want = c.want[size_t(y) * size_t(c.out_w) + size_t(x)];
                EXPECT_EQ(hex(have), hex(want)) << c.what << " at " << x << "," << y;
            }
            for (size_t x = size_t(c.out_w); x < stride; ++x)
                EXPECT_EQ(out[size_t(y) * stride + x], 0xDEADBEEFu) << c.what << ": written past row " << y;
        }
    }
}

}  // namespace
