// Pixel placement and the background fill: row order, interlace passes, transparency,
// clipping, mode 13h and banked VBE writes; the row writer against put_pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "driver/program.h"
#include "platform/headless/headless.h"
#include "support/program_fixture.h"

namespace {

// Places pixels on an emulated adapter and compares its display memory, byte by byte, with the
// offsets and colours worked out by hand. A test enters a mode, which fills the memory with a
// marker value, then sets the image rectangle and cursor, then draws; the order matters because
// the mode must be known and the marker laid before the first pixel. The cursor lives in the
// program, so a placement built anew for each pixel carries on where the last one stopped. The
// last test checks the row writer against single pixels instead of fixed values. The colours drawn
// stay below 0xEE, so a marker byte cannot be mistaken for a drawn one.
constexpr uint8_t kUntouched = 0xEE;

void set_rect(Program& p, int left, int top, int width, int height, bool interlaced = false) {
    gif::ImageState& im = p.image;
    im.image_left = left;
    im.image_top = top;
    im.image_right = left + width - 1;
    im.image_bottom = top + height - 1;
    im.interlaced = interlaced;
    p.cursor = decode::start_cursor(im);
}

// Placement on the fixture's program: its image rectangle and graphic control, through its
// machine, mode and cursor.
decode::Placement at(Program& p) { return {p.image, p.gce}; }
void put(Program& p, int colour_index) { decode::put_pixel(p.machine, p.video, p.cursor, at(p), colour_index); }
void put_n(Program& p, const uint8_t* pixels, int n) {
    decode::put_pixels(p.machine, p.video, p.cursor, at(p), pixels, n);
}

// The adapter's whole memory by linear offset, not the banked window, so offset 65536 can be read
// wherever the window stands.
const uint8_t* display(Program& p) { return platform::scripted_adapter(p.machine)->display_memory(); }

// Enters `mode` (13h or a VBE mode of the classic adapter) and fills display memory.
void enter(Program& p, uint16_t mode, uint8_t fill = kUntouched) {
    p.video.display_mode = mode;
    video::vbe_get_mode_info(p.machine, mode, p.video.mode_info);
    // The mode is set before the fill, so that the marker replaces whatever the mode change left
    // in memory.
    video::set_display_mode(p.machine, p.video, true);
    platform::Adapter* a = platform::scripted_adapter(p.machine);
    // Writing straight to display memory bypasses the window and leaves window_start as the mode
    // change set it.
    std::fill(const_cast<uint8_t*>(a->display_memory()),
              const_cast<uint8_t*>(a->display_memory()) + a->display_memory_size(), fill);
}

TEST(Place, InterlacedRowOrder) {
    struct Case {
        int rows;
        std::vector<int> want;  // image row of each data row
    };
    const Case cases[] = {
        {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
        {3, {0, 2, 1}},
        {1, {0}},
        {5, {0, 4, 2, 1, 3}},
    };
    for (const Case& c : cases) {
        support::ProgramFixture f;
        Program& p = f.program();
        enter(p, 0x13);
        set_rect(p, 5, 7, 1, c.rows, true);
        for (int i = 0; i < c.rows; ++i) put(p, i);
        std::vector<int> have(static_cast<size_t>(c.rows));
        for (int row = 0; row < c.rows; ++row) have[display(p)[320 * (7 + row) + 5]] = row;
        EXPECT_EQ(have, c.want) << c.rows << " rows";
    }
}

TEST(Place, RowOrderAndSurplusRows) {
    // 4 x 2 at the origin: rows in order; surplus pixels land on the rows below.
    support::ProgramFixture f;
    Program& p = f.program();
    enter(p, 0x13);
    set_rect(p, 0, 0, 4, 2);
    for (int i = 0; i < 10; ++i) put(p, i + 1);
    const uint8_t* d = display(p);
    const std::vector<int> want = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<int> have = {d[0], d[1], d[2], d[3], d[320], d[321], d[322], d[323], d[640], d[641]};
    EXPECT_EQ(have, want);
    EXPECT_EQ(d[642], kUntouched);
}

TEST(Place, ScrollX100Clips) {
    // The image at logical column 0, width 320, with scroll_x 100: image_left is -100.
    support::ProgramFixture f;
    Program& p = f.program();
    enter(p, 0x13);
    set_rect(p, -100, 0, 320, 1);
    for (int x = 0; x < 320; ++x) put(p, x % 200);
    const uint8_t* d = display(p);
    EXPECT_EQ(d[0], 100) << "screen column 0 shows image column 100";
    EXPECT_EQ(d[219], 319 % 200);
    for (int x = 220; x < 320; ++x) ASSERT_EQ(d[x], kUntouched) << "column " << x;
    EXPECT_EQ(d[320], kUntouched) << "nothing wraps to the next row";
}

TEST(Place, Transparency) {
    struct Case {
        const char* name;
        uint8_t gce_pending;
        int transparency_active;
        int want;  // screen byte after placing colour 3
    };
    const Case cases[] = {
        {"transparent colour kept out", 4, 1, kUntouched},
        {"transparency not active", 4, 0, 3},
        {"no pending extension", 0, 1, 3},
    };
    for (const Case& c : cases) {
        support::ProgramFixture f;
        Program& p = f.program();
        enter(p, 0x13);
        p.gce.gce_pending = c.gce_pending;
        p.gce.transparency_active = c.transparency_active;
        p.gce.transparent_index = 3;
        set_rect(p, 0, 0, 3, 1);
        put(p, 3);
        put(p, 4);
        EXPECT_EQ(display(p)[0], c.want) << c.name;
        EXPECT_EQ(display(p)[1], 4) << c.name << ": the cursor moved on";
    }
}

TEST(Place, BankSwitchAt65536) {
    // 640 x 480 with 640 bytes per line and a 64 KiB window: row 102, column 256 is offset
    // 65536.
    support::ProgramFixture f;
    Program& p = f.program();
    enter(p, 0x101);
    ASSERT_EQ(p.video.bytes_per_line, 640);
    ASSERT_EQ(p.video.window_start, 0);
    set_rect(p, 255, 102, 2, 1);
    put(p, 7);
    EXPECT_EQ(p.video.window_start, 0) << "offset 65535 needs no switch";
    put(p, 8);
    EXPECT_EQ(p.video.window_start, 65536);
    EXPECT_EQ(display(p)[65535], 7);
    EXPECT_EQ(display(p)[65536], 8);
}

TEST(Place, FillBackground) {
    struct Case {
        const char* name;
        uint16_t mode;
        uint8_t background;
        decode::Rect rect;
        int first, end;        // the display memory offsets filled
        int32_t window_start;  // where the window is left; -1: mode 13h has none
    };
    const Case cases[] = {
        // The row at offset 65280, 640 bytes long: 256 bytes before the window moves, 384
        // after; one window move, left where the last write put it.
        {"across the window end", 0x101, 9, {0, 102, 639, 102}, 65280, 65920, 65536},
        {"the whole screen in mode 13h", 0x13, 5, {0, 0, 319, 199}, 0, 64000, -1},
    };
    for (const Case& c : cases) {
        support::ProgramFixture f;
        Program& p = f.program();
        enter(p, c.mode);
        decode::fill_background(p.machine, p.video, c.rect, c.background);
        const uint8_t* d = display(p);
        for (int a = c.first; a < c.end; ++a) ASSERT_EQ(d[a], c.background) << c.name << ": offset " << a;
        if (c.first > 0) {
            EXPECT_EQ(d[c.first - 1], kUntouched) << c.name;
        }
        EXPECT_EQ(d[c.end], kUntouched) << c.name;
        if (c.window_start >= 0) {
            EXPECT_EQ(p.video.window_start, c.window_start) << c.name;
        }
    }
}

TEST(Place, FillBackgroundRowsInMode13h) {
    // Each row of the rectangle that lies whole in the 64 KiB segment is filled, and no byte
    // beside it: rows of every length the fill treats apart (under 8, 8 to 16, 17 to 32,
    // longer), rectangles whose first rows start before the segment or whose last ones end
    // past it.
    const decode::Rect rects[] = {
        {3, 5, 3, 9},       {10, 0, 16, 3},     {300, 190, 307, 199}, {0, 7, 15, 8},   {40, 20, 56, 30},
        {0, 199, 31, 199},  {100, 100, 132, 104}, {0, 0, 319, 199},   {-5, 0, 20, 3},  {-330, 0, 2, 2},
        {280, 195, 319, 210}, {250, 203, 299, 205},
    };
    for (const decode::Rect& r : rects) {
        support::ProgramFixture f;
        Program& p = f.program();
        enter(p, 0x13);
        decode::fill_background(p.machine, p.video, r, 3);
        std::vector<uint8_t> want(65536, kUntouched);
        const int length = r.right - r.left + 1;
        for (int y = r.top; y <= r.bottom; ++y) {
            const int offset = 320 * y + r.left;
            if (offset >= 0 && offset + length <= 65536) std::fill_n(want.begin() + offset, length, uint8_t{3});
        }
        const std::string name = std::to_string(r.left) + "," + std::to_string(r.top) + " to " +
                                 std::to_string(r.right) + "," + std::to_string(r.bottom);
        for (size_t a = 0; a < want.size(); ++a) ASSERT_EQ(display(p)[a], want[a]) << name << ": offset " << a;
    }
}

TEST(Place, PutPixelsMatchesPutPixel) {
    // The row writer is a faster put_pixel: same screen, same window position, same cursor,
    // for rectangles clipped on every side, crossing the window's end, interlaced, with and
    // without transparency.
    std::mt19937 rng(11);
    for (int round = 0; round < 120; ++round) {
        const uint16_t mode = round % 3 == 0 ? 0x13 : 0x101;
        const int left = static_cast<int>(rng() % 900) - 200;
        const int top = static_cast<int>(rng() % 600) - 100;
        const int width = 1 + static_cast<int>(rng() % 700);
        const int height = 1 + static_cast<int>(rng() % 40);
        const bool interlaced = rng() % 2 == 0;
        const bool transparent = rng() % 3 == 0;
        std::vector<uint8_t> pixels(static_cast<size_t>(width * height + rng() % 50));
        for (uint8_t& v : pixels) v = static_cast<uint8_t>(rng() % 6);

        support::ProgramFixture fa, fb;
        Program* progs[2] = {&fa.program(), &fb.program()};
        for (Program* p : progs) {
            enter(*p, mode);
            p->gce.gce_pending = transparent ? 4 : 0;
            p->gce.transparency_active = true;
            p->gce.transparent_index = 2;
            set_rect(*p, left, top, width, height, interlaced);
        }
        for (uint8_t v : pixels) put(*progs[0], v);
        size_t i = 0;
        while (i < pixels.size()) {  // pieces of varied length, as codes give them
            int n = static_cast<int>(std::min<size_t>(pixels.size() - i, 1 + rng() % 300));
            put_n(*progs[1], pixels.data() + i, n);
            i += static_cast<size_t>(n);
        }
        const std::string name = "round " + std::to_string(round);
        EXPECT_EQ(progs[0]->cursor.cursor_x, progs[1]->cursor.cursor_x) << name;
        EXPECT_EQ(progs[0]->cursor.cursor_y, progs[1]->cursor.cursor_y) << name;
        EXPECT_EQ(progs[0]->video.window_start, progs[1]->video.window_start) << name;
        const platform::Adapter* a = platform::scripted_adapter(progs[0]->machine);
        const platform::Adapter* b = platform::scripted_adapter(progs[1]->machine);
        ASSERT_EQ(std::memcmp(a->display_memory(), b->display_memory(), 640 * 480), 0) << name;
    }
}

}  // namespace
