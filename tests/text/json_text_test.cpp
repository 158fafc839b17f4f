// JSON string text written piece by piece: every way of splitting a text into pieces gives
// the text written whole.
#include <gtest/gtest.h>

#include <string>

#include "text/text.h"

namespace {

std::string in_pieces(const std::string& bytes, size_t first_cut, size_t second_cut) {
    text::JsonText t;
    std::string out = "\"";
    text::append_json_text(t, std::string_view(bytes).substr(0, first_cut), out);
    text::append_json_text(t, std::string_view(bytes).substr(first_cut, second_cut - first_cut), out);
    text::append_json_text(t, std::string_view(bytes).substr(second_cut), out);
    text::end_json_text(t, out);
    return out + "\"";
}

TEST(JsonText, PiecesGiveTheWholeText) {
    const std::string cases[] = {
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        "\xe2\x80\xae\xc2\x85\x7f\x1b\"\\",
        "a\xe2\x82z\xf0\x9f\x98",           // cut short in the middle and at the end
        "\x80\x80\xc0\xaf\xed\xa0\x80\xff",  // stray, overlong, surrogate, no UTF-8 at all
        "\xf0\x9f\x98\x80\xf0\x9f\x98\x80",
    };
    for (const std::string& c : cases) {
        const std::string whole = text::json_string(c);
        for (size_t i = 0; i <= c.size(); ++i)
            for (size_t k = i; k <= c.size(); ++k)
                EXPECT_EQ(in_pieces(c, i, k), whole) << "cut at " << i << " and " << k << " of " << whole;
    }
}

TEST(JsonText, WholeText) {
    EXPECT_EQ(text::json_string(""), "\"\"");
    EXPECT_EQ(text::json_string("\xe2\x80\xae\xc2\x85\x7f\x1b\"\\x\xff"),
              "\"\\u202e\\u0085\\u007f\\u001b\\\"\\\\x\xef\xbf\xbd\"");
}

}  // namespace
