// The scripted machine: plain console text, keystrokes released at key waits or at their
// scheduled virtual time, the virtual clock, end of input, the trace and the snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/adapter.h"
#include "platform/headless/headless.h"
#include "support/png_read.h"
#include "support/scripted.h"
#include "support/temp_dir.h"

namespace {

using platform::Key;
using platform::WaitFor;
using support::Scripted;

// A key with a character gives a positive code and one without gives a negative code, so ESC [ A,
// scan code 72, reads as -72. A result of 0 would need both fields zero, which lets the helpers
// below use 0 for "no key".
int code(const Key& k) { return k.ch != 0 ? k.ch : -k.scan; }

// The program's key wait: poll, and idle while nothing came.
int wait_key(platform::Machine& m) {
    Key k;
    // The poll comes before the idle, so a key that is already due is taken without a key wait. At
    // the end of the input it is this failed poll that turns stopping() on, and the check after it
    // ends the loop.
    while (!m.poll_key(k)) {
        if (m.stopping()) return 0;
        m.idle(WaitFor::Key);
    }
    return code(k);
}

// Polls as the decoder does after each code, `n` times; the first key found, else 0.
int draw_and_poll(platform::Machine& m, int n) {
    // No idle call is made here, so the machine sees no key wait and an unscheduled key stays held
    // back.
    Key k;
    for (int i = 0; i < n; ++i)
        if (m.poll_key(k)) return code(k);
    return 0;
}

TEST(ScriptedConsole, PlainTextWithFormFeedBackspacesAndEcho) {
    Scripted s("abc\n");
    platform::Machine& m = s.machine();
    m.clear_screen();
    m.print("Is this OK (Y/N)? ");
    // Columns count from 1: the prompt is 18 characters long, trailing space included, so the next
    // one goes to column 19.
    EXPECT_EQ(m.cursor_column(), 19);
    m.print("x");
    // The x left the cursor at column 20, so going back to 19 is one backspace in the console
    // text.
    m.set_cursor_column(19);
    m.show_cursor(false);
    m.beep();
    m.end_line();
    m.print("Filename: ");
    std::string line;
    ASSERT_TRUE(m.read_line(line));
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(m.cursor_column(), 1);
    // The form feed comes from clear_screen and the first line feed from end_line. The typed line
    // is echoed with its own line feed, while show_cursor and beep leave no text.
    EXPECT_EQ(s.console(), "\fIs this OK (Y/N)? x\b\nFilename: abc\n");
}

TEST(ScriptedConsole, TypedLineEndsAtReturnOrLineFeedAndTakesBackspace) {
    // The 7Fh byte takes back the s before it, so the third line reads "three".
    Scripted s("one\rtwo\nthrees\x7f\n");
    std::string a, b, c;
    ASSERT_TRUE(s.machine().read_line(a));
    ASSERT_TRUE(s.machine().read_line(b));
    ASSERT_TRUE(s.machine().read_line(c));
    EXPECT_EQ(a, "one");
    EXPECT_EQ(b, "two");
    EXPECT_EQ(c, "three");
    // The string starts non-empty to prove that a failed read clears it and does not leave the old
    // text behind.
    std::string d = "left";
    EXPECT_FALSE(s.machine().read_line(d)) << "no input left";
    EXPECT_TRUE(d.empty());
    EXPECT_TRUE(s.machine().stopping());
}

TEST(ScriptedKeys, KeysWaitForAKeyWaitNotForDrawing) {
    Scripted s("q\x1b[A");
    platform::Machine& m = s.machine();
    EXPECT_EQ(draw_and_poll(m, 1000), 0) << "an unscheduled key reached the drawing";
    EXPECT_FALSE(m.stopping());
    EXPECT_EQ(wait_key(m), 'q');
    EXPECT_EQ(draw_and_poll(m, 10), 0);
    EXPECT_EQ(wait_key(m), -72);
    EXPECT_FALSE(m.stopping()) << "stopping before the program asked for more";
    // This wait is the first request beyond the last key. Its poll finds nothing, so stopping()
    // turns true only here.
    EXPECT_EQ(wait_key(m), 0);
    EXPECT_TRUE(m.stopping());
}

TEST(ScriptedKeys, EndOfInputStopsAtThePollThatFindsNothing) {
    Scripted s("");
    EXPECT_FALSE(s.machine().stopping());
    Key k;
    EXPECT_FALSE(s.machine().poll_key(k));
    EXPECT_TRUE(s.machine().stopping());
}

// A 01h byte, "at +seconds" and a line feed schedule the key that follows; that line feed belongs
// to the marker and is not typed. The literal is split after \x01 because the a of "at" is a hex
// digit and would be read as part of the escape.
TEST(ScriptedKeys, ScheduledKeyArrivesDuringDrawingAtItsTime) {
    // Return at the first wait; then q 0.5 s after Return was taken, whatever runs then.
    Scripted s("\n\x01" "at +0.5\nq\n");
    platform::Machine& m = s.machine();
    EXPECT_EQ(wait_key(m), 13);
    const double taken = m.time_of_day();
    Key k;
    int polls = 0;
    while (!m.poll_key(k)) {
        // A poll that finds nothing costs 1 us, so the key is due after about 500000 polls. The
        // limit is four times that and makes a lost key fail the test instead of hanging it.
        ASSERT_LT(++polls, 2000000) << "the scheduled key never came";
    }
    EXPECT_EQ(code(k), 'q');
    const double arrived = m.time_of_day();
    // Time moves in whole polls here, so the key may be seen a poll late; the tolerance allows
    // two.
    EXPECT_NEAR(arrived - taken, 0.5, 2e-6) << "have " << arrived - taken << " s, want 0.5 s";
    // The key after it is unscheduled again.
    EXPECT_EQ(draw_and_poll(m, 1000), 0);
    EXPECT_EQ(wait_key(m), 13);
}

TEST(ScriptedKeys, ScheduledKeyCutsATimedPauseAndAKeyWaitJumpsToIt) {
    Scripted s("\x01" "at +3\nx\x01" "at +2.25\ny");
    platform::Machine& m = s.machine();
    m.wait_seconds(5);  // the key's time passes during the wait
    Key k;
    ASSERT_TRUE(m.poll_key(k)) << "a key due during the wait is there after it";
    EXPECT_EQ(code(k), 'x');
    const double taken = m.time_of_day();
    EXPECT_EQ(wait_key(m), 'y');
    // wait_key polls once in vain before it idles, which costs 1 us. The tolerance is far below
    // that, so the jump must land on the due time itself and not 2.25 s after the idle began.
    EXPECT_NEAR(m.time_of_day() - taken, 2.25, 1e-9) << "a key wait jumps to the scheduled time";
}

TEST(ScriptedKeys, MarkerThatIsNoScheduleIsCtrlAndText) {
    Scripted s("\x01" "atx\n");
    std::vector<int> codes;
    // The 0 that wait_key returns at the end of the input closes the loop; the codes before it are
    // all non-zero.
    for (int c; (c = wait_key(s.machine())) != 0;) codes.push_back(c);
    EXPECT_EQ(codes, (std::vector<int>{1, 'a', 't', 'x', 13}));
}

TEST(ScriptedClock, VirtualTimeRules) {
    platform::MachineOptions options;
    options.start_time = 100;
    Scripted s("k", options);
    platform::Machine& m = s.machine();
    struct Step {
        const char* what;
        double advance;
    };
    // The order matters: k is unscheduled, so the first poll misses it, "idle key" releases it at
    // no cost in time, and only then can the last poll find it.
    const Step steps[] = {
        {"poll without key", 1e-6}, {"wait 2.5", 2.5},       {"beep", 0.44},
        {"idle time", 50e-6},       {"idle retrace", 50e-6}, {"idle key", 0},
        {"poll with key", 0},
    };
    for (const Step& st : steps) {
        const double before = m.time_of_day();
        const std::string w = st.what;
        Key k;
        if (w == "poll without key") m.poll_key(k);
        else if (w == "wait 2.5") m.wait_seconds(2.5);
        else if (w == "beep") m.beep();
        else if (w == "idle time") m.idle(WaitFor::Time);
        else if (w == "idle retrace") m.idle(WaitFor::Retrace);
        else if (w == "idle key") m.idle(WaitFor::Key);
        else EXPECT_TRUE(m.poll_key(k));
        const double have = m.time_of_day() - before;
        EXPECT_NEAR(have, st.advance, 1e-9) << st.what << ": have " << have << ", want " << st.advance;
    }
    // The steps add up to 102.940101. The sum also shows that reading the clock between the steps
    // costs no time.
    EXPECT_NEAR(m.time_of_day(), 100 + 1e-6 + 2.5 + 0.44 + 100e-6, 1e-9);
}

// A loop waiting for port 3DAh's retrace bit to change ends at the virtual time its turns
// give, 50 us each (and 1 us for a key poll that finds nothing), however the machine
// takes them.
TEST(ScriptedClock, RetraceWaitsEndWhereTheirTurnsDo) {
    struct Case {
        const char* name;
        double start;
        uint16_t ax;
        bool poll_between;  // a key poll in every turn
    };
    const Case cases[] = {
        {"mode 13h", 100, 0x0013, false},
        {"mode 13h, odd start", 12345.678, 0x0013, false},
        {"mode 101h", 7, 0x4F02, false},
        {"mode 13h, polling", 100, 0x0013, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::MachineOptions options;
        options.start_time = c.start;
        // The pending key keeps the input from running out, so the polls inside the turns find
        // nothing without stopping the machine.
        Scripted s("\x01" "at +1000\nx", options);  // a key long after the waits
        platform::Machine& m = s.machine();
        platform::Adapter reference;  // the same timing, read turn by turn
        platform::Registers r;
        r.ax = c.ax;
        r.bx = 0x101;
        m.int10(r);
        // AX is loaded again because the first call may have returned a status in it; both
        // adapters must get the same mode request.
        r.ax = c.ax;
        reference.int10(r);
        const double t0 = m.time_of_day();
        const double turn = 50e-6 + (c.poll_between ? 1e-6 : 0);
        // Turns are counted as an integer over all six edges and multiplied by the turn length, so
        // rounding errors do not build up from edge to edge.
        int64_t turns = 0;
        for (int edge = 0; edge < 6; ++edge) {
            // The wait is for a change from whatever the port shows now, so successive edges run
            // alternately into and out of the retrace.
            const uint8_t first = m.port_in(0x3DA);
            while (m.port_in(0x3DA) == first) {
                ASSERT_FALSE(m.stopping());
                if (c.poll_between) {
                    Key k;
                    ASSERT_FALSE(m.poll_key(k));
                }
                m.idle(WaitFor::Retrace);
            }
            // The reference is asked at explicit times and has no clock to advance. The body runs
            // before the test because the reading at the current turn is want_first itself; the
            // count stops at the first turn that reads differently. Ten turns with polling, for
            // example, would put the edge 510 us on.
            const uint8_t want_first = reference.port_in(0x3DA, t0 + static_cast<double>(turns) * turn);
            do ++turns;
            while (reference.port_in(0x3DA, t0 + static_cast<double>(turns) * turn) == want_first);
            EXPECT_NEAR(m.time_of_day() - t0, static_cast<double>(turns) * turn, 1e-9) << "edge " << edge;
        }
    }
}

TEST(ScriptedClock, TimeOfDayWrapsAtMidnight) {
    platform::MachineOptions options;
    options.start_time = 86399.5;
    Scripted s("", options);
    // The day has 86400 seconds: 86399.5 + 1 = 86400.5, which reads as 0.5.
    s.machine().wait_seconds(1);
    EXPECT_NEAR(s.machine().time_of_day(), 0.5, 1e-9);
}

TEST(ScriptedTrace, EventsWithTheirVirtualTimes) {
    Scripted s("\n");
    platform::Machine& m = s.machine();
    platform::Registers r;
    r.ax = 0x0013;
    m.int10(r);  // mode 13h
    m.wait_seconds(3);
    for (int i = 0; i < 3; ++i) m.idle(WaitFor::Retrace);
    m.idle(WaitFor::Time);
    m.idle(WaitFor::Time);
    m.beep();
    m.idle(WaitFor::Key);
    Key k;
    m.poll_key(k);
    m.idle(WaitFor::Key);  // nothing left: stopping
    r.ax = 0x0003;
    m.int10(r);
    // Idles of one kind in a row share one line stamped with the time the first began: three
    // retrace idles take 150 us, so "idle time" starts at 3.000150, and its two take 100 us more.
    // The beep's 0.44 s then leads to 3.440250. The second key idle adds no line, nor does the key
    // taken between the two.
    EXPECT_EQ(s.trace(),
              "0.000000 mode 13\n"
              "0.000000 wait 3.000\n"
              "3.000000 idle retrace\n"
              "3.000150 idle time\n"
              "3.000250 beep\n"
              "3.440250 idle key\n"
              "3.440250 mode 3\n");
    EXPECT_TRUE(m.stopping());
}

class ScriptedSnapshot : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no paths are built from an empty
    // directory name.
    void SetUp() override { ASSERT_FALSE(temp_.path.empty()); }
    support::TempDir temp_{"palimar-snap"};
    // Members are initialised in the order of declaration, so this must stay below temp_, whose
    // path it copies.
    const std::string dir_ = temp_.path;
};

// A snapshot is taken at a key wait that follows a beep in graphics mode. The three line feeds
// serve the text mode wait, the wait without a beep and the first snapshot's wait; the last wait
// finds the input at its end.
TEST_F(ScriptedSnapshot, ScreenAsIndexedPngAfterTheBeep) {
    platform::MachineOptions options;
    options.snapshots_dir = dir_ + "/shots";
    Scripted s("\n\n\n", options);
    platform::Machine& m = s.machine();

    m.beep();  // in text mode: no snapshot
    wait_key(m);
    platform::Registers r;
    r.ax = 0x0013;
    m.int10(r);
    // A few pixels, and DAC registers 1 and 2 through function 1012h from a buffer.
    uint8_t* screen = m.real_memory(0xA000, 0);
    screen[0] = 1;
    screen[319] = 2;
    // The offset is 320 * y + x, so this is the left end of the bottom row, and the centre pixel
    // below is at 32160.
    screen[320 * 199] = 2;
    screen[320 * 100 + 160] = 255;
    uint8_t* buffer = m.real_memory(0x7000, 0);
    const uint8_t rgb[6] = {63, 0, 32, 1, 16, 62};
    std::copy(rgb, rgb + 6, buffer);
    r = {};
    // BX is the first register, CX the number of registers and ES:DX the table, three bytes each
    // for red, green and blue.
    r.ax = 0x1012;
    r.bx = 1;
    r.cx = 2;
    r.es = 0x7000;
    r.dx = 0;
    m.int10(r);
    m.idle(WaitFor::Key);  // no beep since the last snapshot point: none
    Key k;
    m.poll_key(k);
    m.beep();
    wait_key(m);
    m.beep();
    screen = m.real_memory(0xA000, 0);
    // The pixel changes after the beep but before the wait. It must show in the second file, so
    // the screen is captured at the wait and not at the beep.
    screen[1] = 2;
    wait_key(m);  // the input has ended: the waiting screen is still snapshot

    const std::string first = dir_ + "/shots/001.png";
    const std::string second = dir_ + "/shots/002.png";
    // Only two files may exist: a third would mean that the text mode beep or the wait without a
    // beep had made one.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/shots/003.png"));
    support::IndexedPng a, b;
    ASSERT_TRUE(support::read_png(first, a)) << first;
    ASSERT_TRUE(support::read_png(second, b)) << second;
    EXPECT_EQ(a.bit_depth, 8);
    EXPECT_EQ(b.bit_depth, 8);
    EXPECT_EQ(a.width, 320);
    EXPECT_EQ(a.height, 200);
    // This must hold before the palette entries below are indexed, so it ends the test on failure.
    ASSERT_EQ(a.palette.size(), 256u);
    struct Pixel {
        int x, y;
        uint8_t index;
    };
    for (const Pixel& p : {Pixel{0, 0, 1}, Pixel{319, 0, 2}, Pixel{0, 199, 2}, Pixel{160, 100, 255},
                           Pixel{1, 0, 0}, Pixel{5, 5, 0}}) {
        EXPECT_EQ(a.indices[p.y * 320 + p.x], p.index) << "pixel " << p.x << "," << p.y;
    }
    EXPECT_EQ(b.indices[1], 2) << "the second snapshot shows the screen at its own time";
    // (v << 2) | (v >> 4): 63 -> 255, 0 -> 0, 32 -> 130, 1 -> 4, 16 -> 65, 62 -> 251.
    const support::Rgb want1{255, 0, 130}, want2{4, 65, 251};
    EXPECT_EQ(a.palette[1].red, want1.red);
    EXPECT_EQ(a.palette[1].green, want1.green);
    EXPECT_EQ(a.palette[1].blue, want1.blue);
    EXPECT_EQ(a.palette[2].red, want2.red);
    EXPECT_EQ(a.palette[2].green, want2.green);
    EXPECT_EQ(a.palette[2].blue, want2.blue);
    // Entry 0 of the default VGA palette is black, entry 15 white.
    EXPECT_EQ(a.palette[0].red + a.palette[0].green + a.palette[0].blue, 0);
    EXPECT_EQ(a.palette[15].red, 255);
    EXPECT_NE(s.trace().find(" snapshot " + first + "\n"), std::string::npos) << s.trace();
}

}  // namespace
