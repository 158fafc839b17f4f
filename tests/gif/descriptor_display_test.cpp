// What the image descriptor's choices mean on the screen, through the whole program: a
// min code size below the colour table's bits still decodes right, and an image without any
// colour table leaves the adapter's default palette in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "support/forwarding_machine.h"
#include "support/gif_builder.h"
#include "support/scripted.h"
#include "support/temp_dir.h"

namespace {

using support::Bytes;
using support::GifBuilder;

// Passes everything to the scripted machine; at the first beep (the finished display) it
// keeps the first rows of mode 13h display memory and the DAC.
class ScreenAtBeep : public support::ForwardingMachine {
public:
    explicit ScreenAtBeep(support::Scripted& s) : ForwardingMachine(&s.machine()), s_(s) {}

    std::vector<uint8_t> screen;  // 320 x 4 pixels
    std::vector<uint8_t> dac;     // 256 x (r, g, b)

    void beep() override {
        if (screen.empty()) {
            const platform::Adapter& a = s_.adapter();
            screen.assign(a.display_memory(), a.display_memory() + 320 * 4);
            dac.assign(a.dac(), a.dac() + 768);
        }
        ForwardingMachine::beep();
    }

private:
    support::Scripted& s_;
};

class DescriptorDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path.empty());
        unsetenv("TEMP");
        unsetenv("TMP");
    }
    // Views `gif` in mode 13h (the two start-up keys, the name, menu entry 0) and ends the
    // display with Return; `probe` holds the screen at the beep.
    void view(const GifBuilder& gif, std::unique_ptr<support::Scripted>& s,
              std::unique_ptr<ScreenAtBeep>& probe) {
        const std::string path = dir_.path + "/t.gif";
        ASSERT_TRUE(gif.save(path));
        s = std::make_unique<support::Scripted>("  " + path + "\n0\n\r\n");
        probe = std::make_unique<ScreenAtBeep>(*s);
        ASSERT_EQ(driver::run_program(*probe), 0);
        ASSERT_FALSE(probe->screen.empty()) << "no finished display; console:\n" << s->console();
    }
    support::TempDir dir_{"palimar-descriptor"};
};

TEST_F(DescriptorDisplay, MinCodeSizeBelowTheTablesBitsDecodesRight) {
    // An 8-bit global table and min code size 2: codes from 4 up are the clear code, the end
    // code and table strings, never single pixels.
    Bytes pixels;
    for (int i = 0; i < 64; ++i) pixels.push_back(static_cast<uint8_t>((i / 2) % 4));
    GifBuilder b;
    b.header().screen({.width = 64, .height = 1, .global_table = true, .bits_per_pixel = 8})
        .color_table(support::gray_table(8))
        .image({.width = 64, .height = 1}, pixels, {.min_code_size = 2})
        .trailer();
    std::unique_ptr<support::Scripted> s;
    std::unique_ptr<ScreenAtBeep> probe;
    view(b, s, probe);
    const Bytes row(probe->screen.begin(), probe->screen.begin() + 64);
    EXPECT_EQ(row, pixels);
}

TEST_F(DescriptorDisplay, NoColourTableKeepsTheDefaultPalette) {
    GifBuilder b;
    b.header().screen({.width = 4, .height = 1})
        .image({.width = 4, .height = 1}, {1, 15, 1, 15}, {.min_code_size = 8})
        .trailer();
    std::unique_ptr<support::Scripted> s;
    std::unique_ptr<ScreenAtBeep> probe;
    view(b, s, probe);
    EXPECT_EQ(Bytes(probe->screen.begin(), probe->screen.begin() + 4), (Bytes{1, 15, 1, 15}));
    // The VGA default palette: entry 1 dark blue, entry 15 white.
    EXPECT_EQ(Bytes(probe->dac.begin() + 3, probe->dac.begin() + 6), (Bytes{0, 0, 42}));
    EXPECT_EQ(Bytes(probe->dac.begin() + 45, probe->dac.begin() + 48), (Bytes{63, 63, 63}));
}

}  // namespace
