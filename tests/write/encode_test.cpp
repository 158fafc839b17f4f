// The page's encodings: SHA-256 (the hash its script runs by), base64 and JSON that no
// '<' can end early, against the published test vectors.
#include <gtest/gtest.h>

#include <string>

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
