// The display cycle runs as steps: ten thousand redisplays, or an endless animation
// interrupted after ten thousand frames, leave the stack as deep as after the first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "support/forwarding_machine.h"
#include "support/gif_builder.h"
#include "support/scripted.h"
#include "support/temp_dir.h"

namespace {

// Passes everything to the scripted machine and notes the frame address of its own
// callers' callee at each beep and each turn of a timed wait.
class DepthProbe : public support::ForwardingMachine {
public:
    using ForwardingMachine::ForwardingMachine;

    int beeps = 0;
    uintptr_t first_beep = 0, last_beep = 0;
    int pauses = 0;  // timed waits begun (a time reading not made inside a waiting loop)
    uintptr_t lowest_pause = UINTPTR_MAX, highest_pause = 0;

protected:
    void on_call(Call call) override {
        const auto at = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        if (call == Call::Beep) {
            if (beeps++ == 0) first_beep = at;
            last_beep = at;
        }
        if (call == Call::TimeOfDay && !in_wait_) {
            ++pauses;
            lowest_pause = std::min(lowest_pause, at);
            highest_pause = std::max(highest_pause, at);
        }
        // A waiting loop asks stopping() just before each reading of the clock.
        in_wait_ = call == Call::Stopping;
    }

private:
    bool in_wait_ = false;
};

class StepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path.empty());
        unsetenv("TEMP");
        unsetenv("TMP");
    }
    // Start-up keys (the two "Press any key"), the file name and mode 13h.
    std::string start(const support::GifBuilder& gif) {
        const std::string path = dir_.path + "/t.gif";
        EXPECT_TRUE(gif.save(path));
        return "  " + path + "\n0\n";
    }
    support::TempDir dir_{"palimar-steps"};
};

TEST_F(StepsTest, TenThousandRedisplays) {
    support::GifBuilder b;
    b.header().screen({.width = 4, .height = 4, .global_table = true, .bits_per_pixel = 1})
        .color_table(support::gray_table(1))
        .image({.width = 4, .height = 4}, support::Bytes(16, 1))
        .trailer();
    const int redisplays = 10000;
    support::Scripted s(start(b) + std::string(redisplays, 'T') + "\r\n");
    DepthProbe probe(&s.machine());
    EXPECT_EQ(driver::run_program(probe), 0);
    EXPECT_EQ(probe.beeps, redisplays + 1) << "one beep per display";
    EXPECT_EQ(probe.last_beep, probe.first_beep)
        << "stack depth at the command wait: have " << (probe.first_beep - probe.last_beep)
        << " bytes more after " << redisplays << " redisplays, want 0";
}

TEST_F(StepsTest, EndlessAnimationInterruptedAfterTenThousandFrames) {
    // One frame of 10 ms looping for ever; the key comes after more than 10000 frames.
    support::GifBuilder b;
    b.header().screen({.width = 2, .height = 2, .global_table = true, .bits_per_pixel = 1})
        .color_table(support::gray_table(1))
        .netscape_loop(0)
        .graphic_control({.delay = 1})
        .image({.width = 2, .height = 2}, {0, 1, 1, 0})
        .trailer();
    support::Scripted s(start(b) + "\x01" "at +110\nx\r\n");
    DepthProbe probe(&s.machine());
    EXPECT_EQ(driver::run_program(probe), 0);
    EXPECT_GT(probe.pauses, 10000) << "frames shown before the key";
    EXPECT_EQ(probe.beeps, 1) << "the key interrupts, Return ends";
    EXPECT_EQ(probe.highest_pause, probe.lowest_pause)
        << "stack depth at the pause after each frame: have a spread of "
        << (probe.highest_pause - probe.lowest_pause) << " bytes, want 0";
}

}  // namespace
