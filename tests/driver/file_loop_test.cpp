// The filename prompt's answer rules and the consent question's echo of a wrong key.
#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"

namespace {

// Runs tables of typed input through the driver and compares the resulting text. For the prompt,
// text::first_field cuts the name out of the line and driver::complete_name then adds the
// extension, so each expected value covers both steps: " a b ,c" must become "a b.GIF". The
// consent cases call driver::consent_echo alone.
TEST(FilenamePrompt, FirstFieldAndDefaultExtension) {
    struct Case {
        std::string line;
        std::string want;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"cat", "cat.GIF"},
        {"  cat  ", "cat.GIF"},
        {"\tcat\t", "cat.GIF"},
        {"cat.gif", "cat.gif"},
        {"..\\pics\\cat", "..\\pics\\cat"},  // a "." anywhere: no extension
        {"a,b", "a.GIF"},
        {" a b ,c", "a b.GIF"},
        {",cat", ""},
        {"\"a,b\"", "a,b.GIF"},
        {"  \"x, y.gif\" , z", "x, y.gif"},
        {"\"open", "open.GIF"},  // no closing quote: to the end of the line
        {"\" padded \"", "padded.GIF"},
        {"?", "?"},
        {" ? ", "?"},
        {"?,x", "?"},
        {"cat.", "cat."},
    };
    for (const Case& c : cases) {
        const std::string have = driver::complete_name(text::first_field(c.line));
        EXPECT_EQ(have, c.want) << "line \"" << c.line << "\": have \"" << have << "\", want \"" << c.want << "\"";
    }
}

TEST(ConsentQuestion, WrongKeyEchoIsOneColumn) {
    struct Case {
        platform::Key key;
        std::string want;
    };
    // Return (13), Escape (27), 0x9B and a key with only a scan code must each echo as "?", so
    // every expected echo is a single character.
    const Case cases[] = {
        {{'x', 0}, "x"}, {{'Q', 0}, "Q"}, {{' ', 0}, " "}, {{13, 0}, "?"},
        {{27, 0}, "?"},  {{0, platform::scan::Up}, "?"}, {{0x9B, 0}, "?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(driver::consent_echo(c.key), c.want) << "key ch " << int(c.key.ch) << " scan " << int(c.key.scan);
    }
}

}  // namespace
