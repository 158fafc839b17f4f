// The text helpers of the reports and prompts: number, picture and hex text, the
// screen-safe filter.
#include <gtest/gtest.h>

#include <string>

#include "text/text.h"

namespace {

// number_text puts a space where a minus sign would stand. picture_text pads on the left to the
// width of the picture: "#####.##" is 8 wide, so 0.07 comes after four spaces.
TEST(NumberFormats, NumberAndPictureText) {
    struct Case {
        std::string have;
        std::string want;
    };
    // The rounding cases are chosen with care: 0.125 is an exact tie and goes up, and 1.005 is
    // stored slightly below its decimal value yet must still give 1.01. 99999.994 fills all eight
    // places without a leading space.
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

// Controls, C1 code points and bytes that are no UTF-8 become one "?" each; every other
// UTF-8 character is kept whole.
TEST(NumberFormats, ScreenSafeReplacesControlsAndKeepsUtf8) {
    struct Case {
        const char* what;
        std::string in;
        std::string want;
    };
    // The NUL case passes its length, as the literal would otherwise end at the NUL. Some literals
    // are split because a hex escape would swallow the digits after it. A C1 code point in valid
    // two-byte form gives one "?", but malformed input gives one for each byte: the overlong forms
    // have 2 + 3 + 4 bytes, hence nine.
    const Case cases[] = {
        {"ASCII", "GIF89a ~", "GIF89a ~"},
        {"NUL", std::string("a\0b", 3), "a?b"},
        {"C0 controls and DEL", "\t\r\n\x1b[31m\x07\x1f\x7f", "????[31m???"},
        {"two, three and four bytes", "\xc3\x9c straße фото 日本 \xf0\x9f\x99\x82",
         "\xc3\x9c straße фото 日本 \xf0\x9f\x99\x82"},
        {"the first characters past C1", "\xc2\xa0\xc2\xbf", "\xc2\xa0\xc2\xbf"},
        {"C1 code points: one each", "\xc2\x80\xc2\x9b" "31m\xc2\x9d" "0;x\xc2\x9c\xc2\x9f", "??31m?0;x??"},
        {"C1 as single bytes", "\x80\x9b\x9d" "0;x\x9c\x9f", "???0;x??"},
        {"stray bytes of the upper half", "\xa0\xbf\xc0\xc1\xf5\xfe\xff", "???????"},
        {"a character cut short, then ASCII", "\xe6\x97" "a\xf0\x9f\x99", "??a???"},
        {"a character cut short by another", "\xc3\xc3\x9c", "?\xc3\x9c"},
        {"overlong forms", "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf", "?????????"},
        {"UTF-16 surrogates", "\xed\xa0\x80\xed\xbf\xbf", "??????"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "????"},
        {"the last code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    };
    for (const Case& c : cases) {
        const std::string have = text::screen_safe(c.in);
        EXPECT_EQ(have, c.want) << c.what << ": have \"" << have << "\", want \"" << c.want << "\"";
    }
}

TEST(NumberFormats, HexText) {
    struct Case {
        unsigned v;
        std::string want;
    };
    // Upper-case digits with no prefix and no leading zeros; 0 still gives one digit.
    const Case cases[] = {{0, "0"}, {3, "3"}, {0x13, "13"}, {0x101, "101"}, {0xFFFF, "FFFF"}};
    for (const Case& c : cases) EXPECT_EQ(text::hex_text(c.v), c.want) << "value " << c.v;
}

}  // namespace
