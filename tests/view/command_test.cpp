// The command table of the command wait: key codes, the viewport moves and the no-move rule.
#include <gtest/gtest.h>

#include "view/view.h"

namespace {

// A key with a nonzero character yields that character, and only a zero character lets the scan
// code through, negated. The last row fixes the precedence: {0xE0, 72} carries the scan code of Up
// but must come out as 0xE0, not as kUp.
TEST(KeyCode, CharacterOrMinusScanCode) {
    struct Case {
        platform::Key key;
        int want;
    } cases[] = {
        {{13, 0}, view::kReturn},  {{'T', 0}, view::kUpperT},  {{'t', 0}, view::kLowerT},
        {{0, 71}, view::kHome},    {{0, 72}, view::kUp},       {{0, 73}, view::kPgUp},
        {{0, 75}, view::kLeft},    {{0, 77}, view::kRight},    {{0, 79}, view::kEnd},
        {{0, 80}, view::kDown},    {{0, 81}, view::kPgDn},     {{27, 0}, 27},
        {{0xE0, 72}, 0xE0},
    };
    for (const Case& c : cases) {
        const int have = view::key_code(c.key);
        EXPECT_EQ(have, c.want) << "key (" << int(c.key.ch) << ", " << int(c.key.scan)
                                << "): have " << have << ", want " << c.want;
    }
}

// One key press against one viewport. The extents are the image's last column and row, not sizes:
// with extent_right 1000 on a screen whose last column is 639, the furthest scroll_x is 1000 - 639
// = 361.
struct Case {
    const char* name;
    int32_t scroll_x, scroll_y, extent_right, extent_bottom;
    // True stands for a display that a key press cut short, false for one that ran to its end.
    bool interrupted;
    int code;
    view::Command want;
    // Checked for every command, so a row that beeps or ends the display must repeat its starting
    // position here.
    int32_t want_x, want_y;
};

// Runs each row on a fresh ViewState, so no row depends on the one before it. max_x and max_y are
// the last visible column and row, one less than the screen size: 639 and 479 for 640 x 480.
void check(const Case* cases, size_t n, int32_t max_x, int32_t max_y) {
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        view::ViewState v;
        v.scroll_x = c.scroll_x;
        v.scroll_y = c.scroll_y;
        v.extent_right = c.extent_right;
        v.extent_bottom = c.extent_bottom;
        // Only the presence of an interrupting key matters to these rows; the command under test
        // arrives separately as c.code, so 'x' is merely a filler.
        if (c.interrupted) v.interrupt_key = platform::Key{'x', 0};
        // The new position is read from the result, not from v, which still holds the starting
        // position given by the row.
        const view::CommandResult r = view::command_for(c.code, v, max_x, max_y);
        EXPECT_EQ(r.command, c.want)
            << c.name << ": have " << view::to_string(r.command) << ", want " << view::to_string(c.want);
        EXPECT_EQ(r.scroll_x, c.want_x) << c.name << ": scroll_x have " << r.scroll_x << ", want " << c.want_x;
        EXPECT_EQ(r.scroll_y, c.want_y) << c.name << ": scroll_y have " << r.scroll_y << ", want " << c.want_y;
    }
}

using view::Command;

// A horizontal step is half the screen width, 320, and is cut off at the limits 0 and 1000 - 639 =
// 361. Right goes 0, 320, then 361 instead of 640; Left goes 361, 41, then 0 instead of -279. A
// key that leaves the position as it was beeps. The vertical limit is 479 - 479 = 0, so Up, Down,
// PgUp and PgDn have nowhere to go.
TEST(CommandFor, WideImagesIn640x480) {
    // Extent 1000 x 479 on a 640 x 480 screen: only the horizontal keys move.
    const Case cases[] = {
        {"Right from 0", 0, 0, 1000, 479, false, view::kRight, Command::Redisplay, 320, 0},
        {"Right from 320", 320, 0, 1000, 479, false, view::kRight, Command::Redisplay, 361, 0},
        {"Right at 361", 361, 0, 1000, 479, false, view::kRight, Command::BeepAgain, 361, 0},
        {"Left from 361", 361, 0, 1000, 479, false, view::kLeft, Command::Redisplay, 41, 0},
        {"Left from 41", 41, 0, 1000, 479, false, view::kLeft, Command::Redisplay, 0, 0},
        {"Left at 0", 0, 0, 1000, 479, false, view::kLeft, Command::BeepAgain, 0, 0},
        {"Up", 320, 0, 1000, 479, false, view::kUp, Command::BeepAgain, 320, 0},
        {"PgUp", 320, 0, 1000, 479, false, view::kPgUp, Command::BeepAgain, 320, 0},
        {"Down", 320, 0, 1000, 479, false, view::kDown, Command::BeepAgain, 320, 0},
        {"PgDn", 320, 0, 1000, 479, false, view::kPgDn, Command::BeepAgain, 320, 0},
        {"End from 0", 0, 0, 1000, 479, false, view::kEnd, Command::Redisplay, 361, 0},
        {"End at 361", 361, 0, 1000, 479, false, view::kEnd, Command::BeepAgain, 361, 0},
        {"Home from 361", 361, 0, 1000, 479, false, view::kHome, Command::Redisplay, 0, 0},
        {"Home at 0,0", 0, 0, 1000, 479, false, view::kHome, Command::BeepAgain, 0, 0},
        {"Return", 320, 0, 1000, 479, false, view::kReturn, Command::EndDisplay, 320, 0},
        {"T", 320, 0, 1000, 479, false, view::kUpperT, Command::Redisplay, 320, 0},
        {"t", 320, 0, 1000, 479, false, view::kLowerT, Command::Redisplay, 320, 0},
        {"Escape", 320, 0, 1000, 479, false, 27, Command::BeepAgain, 320, 0},
    };
    check(cases, std::size(cases), 639, 479);
}

// The vertical step is half the screen height, 100, for the arrow and the page keys alike, and the
// limit is 450 - 199 = 251: Down from 200 stops at 251, not 300. End goes to both limits at once,
// (1000 - 319, 251) = (681, 251), and still counts as a move when just one coordinate changes. The
// two Right rows sit on either side of the edge: extent 319 just fits, while extent 320 hides one
// column and allows a scroll of 1.
TEST(CommandFor, TallImagesIn320x200) {
    const Case cases[] = {
        {"Down from 0", 0, 0, 319, 450, false, view::kDown, Command::Redisplay, 0, 100},
        {"PgDn from 100", 0, 100, 319, 450, false, view::kPgDn, Command::Redisplay, 0, 200},
        {"Down from 200", 0, 200, 319, 450, false, view::kDown, Command::Redisplay, 0, 251},
        {"Down at 251", 0, 251, 319, 450, false, view::kDown, Command::BeepAgain, 0, 251},
        {"Up from 251", 0, 251, 319, 450, false, view::kUp, Command::Redisplay, 0, 151},
        {"PgUp from 51", 0, 51, 319, 450, false, view::kPgUp, Command::Redisplay, 0, 0},
        {"End from 0,0", 0, 0, 1000, 450, false, view::kEnd, Command::Redisplay, 681, 251},
        {"End with only the bottom hidden", 681, 0, 1000, 450, false, view::kEnd, Command::Redisplay, 681, 251},
        {"Right at 0 with extent 319", 0, 0, 319, 450, false, view::kRight, Command::BeepAgain, 0, 0},
        {"Right with extent 320", 0, 0, 320, 450, false, view::kRight, Command::Redisplay, 1, 0},
    };
    check(cases, std::size(cases), 319, 199);
}

// A key that moves nothing beeps after a finished display but redraws an interrupted one, so that
// the picture gets completed. Return ends the display in either state. The image ends at 100,
// inside the screen, so extent minus screen is negative (100 - 639 = -539); the expected position
// of 0 shows that such a limit must not pull the scroll below zero.
TEST(CommandFor, NoMoveRedisplaysAnInterruptedDisplay) {
    const Case cases[] = {
        {"Home at 0,0", 0, 0, 100, 100, true, view::kHome, Command::Redisplay, 0, 0},
        {"Escape", 0, 0, 100, 100, true, 27, Command::Redisplay, 0, 0},
        {"Right, image fits", 0, 0, 100, 100, true, view::kRight, Command::Redisplay, 0, 0},
        {"End, image fits", 0, 0, 100, 100, true, view::kEnd, Command::Redisplay, 0, 0},
        {"Return", 0, 0, 100, 100, true, view::kReturn, Command::EndDisplay, 0, 0},
        {"Escape, finished display", 0, 0, 100, 100, false, 27, Command::BeepAgain, 0, 0},
        {"Down, finished display", 0, 0, 100, 100, false, view::kDown, Command::BeepAgain, 0, 0},
        {"digit, finished display", 0, 0, 100, 100, false, '5', Command::BeepAgain, 0, 0},
        {"F1, finished display", 0, 0, 100, 100, false, -59, Command::BeepAgain, 0, 0},
    };
    check(cases, std::size(cases), 639, 479);
}

// The extent is 32767 + 65535 - 1 = 98301, which 16 bits would cut to 32765. Right from 32700 must
// reach 33020, beyond the signed 16-bit maximum, and End must give 98301 - 639 = 97662 and 98301 -
// 479 = 97822.
TEST(CommandFor, CoordinatesNear32767DoNotOverflow) {
    // An image at 32767 with width 65535 puts the extent far past 16 bits.
    const Case cases[] = {
        {"Right near the 16-bit limit", 32700, 0, 98301, 0, false, view::kRight, Command::Redisplay, 33020, 0},
        {"End", 0, 0, 98301, 98301, false, view::kEnd, Command::Redisplay, 97662, 97822},
        {"Down at the far bottom", 0, 97822, 98301, 98301, false, view::kDown, Command::BeepAgain, 0, 97822},
        {"Right at the far right", 97662, 0, 98301, 98301, false, view::kRight, Command::BeepAgain, 97662, 0},
    };
    check(cases, std::size(cases), 639, 479);
}

// T asks for transparency and t turns it off, with the setting handed back in the result.
TEST(CommandFor, TransparencyKeys) {
    view::ViewState v;
    v.use_transparency = 0;
    EXPECT_EQ(view::command_for(view::kUpperT, v, 319, 199).use_transparency, 1);
    v.use_transparency = 1;
    EXPECT_EQ(view::command_for(view::kLowerT, v, 319, 199).use_transparency, 0);
    // T redisplays even when transparency is already on and the display was complete.
    EXPECT_EQ(view::command_for(view::kUpperT, v, 319, 199).command, Command::Redisplay);
    // A key that has nothing to do with transparency must carry the current setting, 1, through to
    // the result instead of resetting it.
    EXPECT_EQ(view::command_for('x', v, 319, 199).use_transparency, 1);
}

}  // namespace
