// The page's encodings: SHA-256 (the hash its script runs by), base64 and JSON that no
// '<' can end early, against the published test vectors.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "write/write.h"

namespace {

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string h;
    for (char c : bytes) {
        h += digits[static_cast<unsigned char>(c) >> 4];
        h += digits[static_cast<unsigned char>(c) & 15];
    }
    return h;
}

TEST(Encode, Sha256OfTheStandardsVectors) {
    struct Case {
        std::string message, digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(writer::sha256(c.message)), c.digest) << c.message.substr(0, 60);
}

TEST(Encode, Base64OfTheStandardsVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(writer::base64(bytes), text) << bytes;
}

TEST(Encode, ScriptSafeJsonHasNoLessThanSign) {
    EXPECT_EQ(writer::script_safe_json(R"({"text":"</script><!--<b>"})"),
              R"({"text":"\u003c/script>\u003c!--\u003cb>"})");
}

}  // namespace

namespace {

// libpng reads back what rgba_png wrote, pixel for pixel: flat and noisy images, one row
// and one column, so that both filters and the first row's are used, and pictures of few
// colours with alpha (a palette and its tRNS).
TEST(Encode, RgbaPngReadsBackWithLibpng) {
    struct Case {
        const char* what;
        int width, height;
        uint32_t colours;  // the number of colours to choose from, 0: any
    };
    for (const Case& c : {Case{"one pixel", 1, 1, 0}, Case{"a row", 37, 1, 0}, Case{"a column", 1, 23, 0},
                          Case{"noise", 64, 48, 0}, Case{"256 colours and their alpha", 64, 48, 256},
                          Case{"three colours", 19, 7, 3}}) {
        std::vector<uint8_t> rgba(static_cast<size_t>(c.width) * c.height * 4);
        uint32_t seed = 12345;
        for (size_t i = 0; i < rgba.size(); ++i) {
            seed = seed * 1103515245 + 12345;
            rgba[i] = (i / 4) % 3 == 0 ? static_cast<uint8_t>(i % 256) : static_cast<uint8_t>(seed >> 24);
        }
        if (c.colours > 0) {
            // Each pixel one of `colours` colours, alpha included.
            for (size_t p = 0; p < rgba.size() / 4; ++p) {
                seed = seed * 1103515245 + 12345;
                const uint32_t k = (seed >> 16) % c.colours;
                rgba[4 * p] = static_cast<uint8_t>(k);
                rgba[4 * p + 1] = static_cast<uint8_t>(255 - k);
                rgba[4 * p + 2] = static_cast<uint8_t>(k * 7);
                rgba[4 * p + 3] = static_cast<uint8_t>(k % 2 == 0 ? 255 : k);
            }
        }
        const std::string png = writer::rgba_png(c.width, c.height, rgba.data());
        // The header's colour type: 3 with a palette, 6 RGBA.
        const bool few = c.colours > 0 || c.width * c.height <= 256;
        ASSERT_GT(png.size(), 25u);
        EXPECT_EQ(png[25], few ? 3 : 6) << c.what;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << c.what << ": " << image.message;
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> read(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr)) << c.what << ": " << image.message;
        EXPECT_EQ(static_cast<int>(image.width), c.width) << c.what;
        EXPECT_EQ(static_cast<int>(image.height), c.height) << c.what;
        EXPECT_EQ(read, rgba) << c.what;
    }
}

}  // namespace
