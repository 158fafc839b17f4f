// Every way an image's decode can end (completed, interrupted by a key, no zero byte after
// its data, each fatal format error met after it), for the first image of a file and a later
// one, on the first walk, in a redisplay and in an animation loop's restarted walk: the
// real binary's trace (the beep, the command wait, the fade, the mode restored) and its
// console text after the display (the deferred message, then the prompt).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/session.h"

namespace {

using namespace e2e;

enum class End {
    Completed,
    Interrupted,
    MissingZeroByte,
    BadBlockId,
    GceBlockSize,
    GceTerminator,
    ApplicationLength,
    MinimumCodeSize,
};

enum class Walk { First, Redisplay, LoopRestart };

const char* name_of(End e) {
    switch (e) {
    case End::Completed: return "completed";
    case End::Interrupted: return "interrupted";
    case End::MissingZeroByte: return "missing zero byte";
    case End::BadBlockId: return "bad block ID";
    case End::GceBlockSize: return "graphic control block size";
    case End::GceTerminator: return "graphic control terminator";
    case End::ApplicationLength: return "application extension length";
    case End::MinimumCodeSize: return "minimum code size of the next image";
    }
    return "?";
}

const char* name_of(Walk w) {
    switch (w) {
    case Walk::First: return "first walk";
    case Walk::Redisplay: return "redisplay";
    case Walk::LoopRestart: return "loop restart";
    }
    return "?";
}

// The message shown after the display.
std::string deferred_message(End e) {
    switch (e) {
    case End::Completed:
    case End::Interrupted: return "";
    case End::MissingZeroByte: return "Missing a zero byte after an image display block.";
    case End::BadBlockId: return "Bad block ID 153 encountered.";
    case End::GceBlockSize: return "Graphic Control Extension block size is not equal to 4.";
    case End::GceTerminator: return "Graphic Control Extension block terminator is not zero.";
    case End::ApplicationLength: return "Application Extension has an invalid length: 10";
    case End::MinimumCodeSize: return "Invalid LZW minimum code size: 12";
    }
    return "?";
}

// 600 x 400 pixels of noise: about 0.2 s of virtual time to decode (a key poll a code), so
// that a key scheduled inside that time interrupts it.
Bytes noise() {
    Bytes pixels(600 * 400);
    uint32_t x = 1;
    for (uint8_t& p : pixels) {
        x = x * 1103515245u + 12345u;
        p = static_cast<uint8_t>(x >> 24);
    }
    return pixels;
}

// The file: a small image first when the ending is a later image's, then the image whose
// decode ends as `e` says (the noise when a key is to interrupt it), then what comes after
// it, a last small image and the trailer. A looping file has its NETSCAPE loop (two
// restarts) first.
Bytes file_for(End e, bool later, bool loop) {
    support::GifBuilder b;
    start_256(b, 600, 400);
    if (loop) b.netscape_loop(2);
    if (later) b.image({.width = 10, .height = 10}, filled(10, 10, 1));
    const support::Lzw data{.blocks = {.size = 255, .extra = e == End::MissingZeroByte ? std::vector<std::string>{"x"}
                                                                                        : std::vector<std::string>{},
                                       .terminator = true}};
    if (e == End::Interrupted) {
        b.image({.width = 600, .height = 400}, noise(), data);
    } else {
        b.image({.left = 20, .width = 10, .height = 10}, filled(10, 10, 2), data);
    }
    switch (e) {
    case End::BadBlockId: b.byte(0x99); break;
    case End::GceBlockSize: b.graphic_control({.block_size = 5}); break;
    case End::GceTerminator: b.graphic_control({.terminator = 7}); break;
    case End::ApplicationLength: b.application({.block_size = 10}); break;
    case End::MinimumCodeSize:
        b.image({.left = 40, .width = 10, .height = 10}, filled(10, 10, 3), {.min_code_size_byte = 12});
        break;
    default: break;
    }
    b.image({.left = 60, .width = 10, .height = 10}, filled(10, 10, 4)).trailer();
    return b.bytes();
}

// The keys after the menu's answer, and when the interrupting key is due (0: none). The
// first walk's decoding starts after the three-second settle; the noise takes about 0.2 s
// a walk.
struct Keys {
    std::string keys;
    double interrupt_at = 0;
};

Keys keys_for(End e, Walk w) {
    const bool key = e == End::Interrupted;
    switch (w) {
    case Walk::First: return key ? Keys{at(3.1) + "x" + kReturn, 3.1} : Keys{kReturn};
    case Walk::Redisplay:
        // T at the command wait after the first walk, then (interrupting the redisplay's
        // drawing) x.
        return key ? Keys{at(5) + "T" + at(0.1) + "x" + kReturn, 5.1} : Keys{"T" + kReturn};
    case Walk::LoopRestart: return key ? Keys{at(3.3) + "x" + kReturn, 3.3} : Keys{kReturn};
    }
    return {};
}

// The trace from the mode set on, in short: "mode 13", "beep", "wait" (the command wait's
// idle turns), "fade" (its retrace waits), "mode 3".
std::string summary(const Outcome& o) {
    std::vector<std::string> out;
    bool started = false;
    for (const Event& e : o.trace) {
        std::string what;
        if (e.what == "mode 13") what = "mode 13";
        else if (e.what == "beep") what = "beep";
        else if (e.what == "idle key") what = "wait";
        else if (e.what == "idle retrace") what = "fade";
        else if (e.what == "mode 3") what = "mode 3";
        if (what == "mode 13") started = true;
        if (!started || what.empty() || (!out.empty() && out.back() == what)) continue;
        out.push_back(what);
    }
    std::string s;
    for (const std::string& w : out) s += (s.empty() ? "" : ", ") + w;
    return s;
}

using DecodeEndingsTest = SessionTest;

TEST_F(DecodeEndingsTest, TraceDeferredMessageAndConsoleForEveryEnding) {
    const End ends[] = {End::Completed,    End::Interrupted,  End::MissingZeroByte,   End::BadBlockId,
                        End::GceBlockSize, End::GceTerminator, End::ApplicationLength, End::MinimumCodeSize};
    for (End e : ends) {
        for (bool later : {false, true}) {
            for (Walk w : {Walk::First, Walk::Redisplay, Walk::LoopRestart}) {
                const std::string name = std::string(name_of(e)) + ", " + (later ? "later" : "first") +
                                         " image, " + name_of(w);
                const Keys k = keys_for(e, w);
                const Outcome o = run({.gif = file_for(e, later, w == Walk::LoopRestart), .keys = k.keys});
                // A redisplay walks into the same ending and waits for a command again; a
                // fault ends the walk before the trailer, so a loop is never restarted
                // past it. Every display ends with the fade and the start-up mode.
                const std::string want = w == Walk::Redisplay ? "mode 13, beep, wait, beep, wait, fade, mode 3"
                                                              : "mode 13, beep, wait, fade, mode 3";
                EXPECT_EQ(summary(o), want) << name;
                const std::vector<double> beeps = o.times_of("beep");
                if (k.interrupt_at > 0 && !beeps.empty()) {
                    EXPECT_NEAR(beeps.back(), k.interrupt_at, 0.001) << name << ": the beep comes with the key";
                }
                const std::string answer = "]: 0\n";
                const size_t at_answer = o.run.out.rfind(answer);
                ASSERT_NE(at_answer, std::string::npos) << name << "\n" << o.run.out;
                EXPECT_EQ(o.run.out.substr(at_answer + answer.size()),
                          "\f" + deferred_message(e) + "\n\nFilename: \n\nEOJ\n")
                    << name;
            }
        }
    }
}

}  // namespace
