// The text helpers of the reports and prompts: number, picture and hex text, the
// screen-safe filter.
#include <gtest/gtest.h>

#include <string>

#include "text/text.h"

namespace {

TEST(NumberFormats, NumberAndPictureText) {
    struct Case {
        std::string have;
        std::string want;
    };
    const Case cases[] = {
        {text::number_text(0), " 0"},
        {text::number_text(65535), " 65535"},
        {text::number_text(-3), "-3"},
        {text::picture_text("##.######", 0.25), " 0.250000"},
        {text::picture_text("##.######", 270.0 / 64), " 4.218750"},
        {text::picture_text("##.######", 2.0 / 3), " 0.666667"},
        {text::picture_text("#####.##", 0), "    0.00"},
        {text::picture_text("#####.##", 0.07), "    0.07"},
        {text::picture_text("#####.##", 0.125), "    0.13"},
        {text::picture_text("#####.##", 1.005), "    1.01"},
        {text::picture_text("#####.##", 655.35), "  655.35"},
        {text::picture_text("#####.##", 99999.994), "99999.99"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.have, c.want) << "have \"" << c.have << "\", want \"" << c.want << "\"";
}

TEST(NumberFormats, ScreenSafeReplacesControlBytes) {
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"GIF89a", "GIF89a"},
        {std::string("a\0b", 3), "a?b"},
        {"\x1b[31m", "?[31m"},
        {"\x7f\x80\x9b\x9f\xa0\xff", "????\xa0\xff"},
        {"\t\r\n\x1f ~", "???? ~"},
    };
    for (const Case& c : cases) EXPECT_EQ(text::screen_safe(c.in), c.want) << "input of " << c.in.size() << " bytes";
}

TEST(NumberFormats, HexText) {
    struct Case {
        unsigned v;
        std::string want;
    };
    const Case cases[] = {{0, "0"}, {3, "3"}, {0x13, "13"}, {0x101, "101"}, {0xFFFF, "FFFF"}};
    for (const Case& c : cases) EXPECT_EQ(text::hex_text(c.v), c.want) << "value " << c.v;
}

}  // namespace
