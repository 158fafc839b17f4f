// Terminal byte sequences to PC keys: every form the machines accept, and what an
// unfinished or unknown sequence becomes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"

namespace {

using platform::decode_key;
using platform::Key;
using platform::KeyDecode;

// key_code as the program computes it: the character, or minus the scan code.
int code(const Key& k) { return k.ch != 0 ? k.ch : -k.scan; }

// All the keys in `bytes`, as a machine at the end of its input decodes them.
std::vector<int> decode_all(const std::string& bytes) {
    std::vector<int> codes;
    size_t at = 0;
    while (at < bytes.size()) {
        Key key;
        size_t used = 0;
        const KeyDecode d = decode_key(reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                                       bytes.size() - at, true, key, used);
        if (used == 0) return {999};  // no progress: a fault
        if (d == KeyDecode::Key) codes.push_back(code(key));
        at += used;
    }
    return codes;
}

std::string show(const std::vector<int>& codes) {
    std::string s;
    for (int c : codes) s += std::to_string(c) + " ";
    return s;
}

TEST(DecodeKey, EverySequenceGivesItsKey) {
    struct Case {
        const char* bytes;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"a", {'a'}},
        {"T", {84}},
        {"\r", {13}},
        {"\n", {13}},
        {"\x7f", {8}},
        {"\b", {8}},
        {"\t", {9}},
        {"\x1b[A", {-72}},
        {"\x1b[B", {-80}},
        {"\x1b[C", {-77}},
        {"\x1b[D", {-75}},
        {"\x1bOA", {-72}},
        {"\x1bOB", {-80}},
        {"\x1bOC", {-77}},
        {"\x1bOD", {-75}},
        {"\x1b[H", {-71}},
        {"\x1bOH", {-71}},
        {"\x1b[1~", {-71}},
        {"\x1b[7~", {-71}},
        {"\x1b[F", {-79}},
        {"\x1bOF", {-79}},
        {"\x1b[4~", {-79}},
        {"\x1b[8~", {-79}},
        {"\x1b[5~", {-73}},
        {"\x1b[6~", {-81}},
        {"\x1b[2~", {-82}},
        {"\x1b[3~", {-83}},
        // Modifier forms: the key without its modifier.
        {"\x1b[1;5A", {-72}},
        {"\x1b[1;2B", {-80}},
        {"\x1b[1;3C", {-77}},
        {"\x1b[1;5D", {-75}},
        {"\x1b[1;5H", {-71}},
        {"\x1b[1;2F", {-79}},
        {"\x1b[5;5~", {-73}},
        {"\x1b[6;2~", {-81}},
        // Function keys: xterm, VT220 and the Linux console.
        {"\x1bOP", {-59}},
        {"\x1bOQ", {-60}},
        {"\x1bOR", {-61}},
        {"\x1bOS", {-62}},
        {"\x1b[1;2P", {-59}},
        {"\x1b[11~", {-59}},
        {"\x1b[12~", {-60}},
        {"\x1b[13~", {-61}},
        {"\x1b[14~", {-62}},
        {"\x1b[15~", {-63}},
        {"\x1b[17~", {-64}},
        {"\x1b[18~", {-65}},
        {"\x1b[19~", {-66}},
        {"\x1b[20~", {-67}},
        {"\x1b[21~", {-68}},
        {"\x1b[23~", {-133}},
        {"\x1b[24~", {-134}},
        {"\x1b[15;5~", {-63}},
        {"\x1b[[A", {-59}},
        {"\x1b[[E", {-63}},
        // Escape: alone, before a byte that starts no sequence, before another ESC.
        {"\x1b", {27}},
        {"\x1bx", {27, 'x'}},
        {"\x1b\r", {27, 13}},
        {"\x1b\x1b[A", {27, -72}},
        // An unfinished sequence at the end: Escape, then its bytes as keys.
        {"\x1b[", {27, '['}},
        {"\x1bO", {27, 'O'}},
        {"\x1b[1;", {27, '[', '1', ';'}},
        // A sequence broken by a byte that cannot be in one.
        {"\x1b[1\r", {27, '[', '1', 13}},
        // Well-formed sequences of keys the PC has not: nothing.
        {"\x1b[Z", {}},
        {"\x1b[99~", {}},
        {"\x1b[200~x", {'x'}},
        {"\x1bOZ", {}},
        {"a\x1b[Ab", {'a', -72, 'b'}},
    };
    for (const Case& c : cases) {
        const std::vector<int> have = decode_all(c.bytes);
        EXPECT_EQ(have, c.codes) << "bytes \"" << testing::PrintToString(std::string(c.bytes))
                                 << "\": have " << show(have) << ", want " << show(c.codes);
    }
    EXPECT_EQ(decode_all(std::string("\0a", 2)), std::vector<int>{'a'}) << "a NUL byte is no key";
}

TEST(DecodeKey, UnfinishedSequenceWaitsForMoreWhileInputMayFollow) {
    struct Case {
        const char* bytes;
        KeyDecode want;
    };
    const Case cases[] = {
        {"\x1b", KeyDecode::NeedMore},
        {"\x1b[", KeyDecode::NeedMore},
        {"\x1bO", KeyDecode::NeedMore},
        {"\x1b[1", KeyDecode::NeedMore},
        {"\x1b[1;5", KeyDecode::NeedMore},
        {"\x1b[[", KeyDecode::NeedMore},
        {"\x1bq", KeyDecode::Key},
        {"\x1b[A", KeyDecode::Key},
        {"\x1b[16~", KeyDecode::Skip},
    };
    for (const Case& c : cases) {
        Key key;
        size_t used = 0;
        const std::string bytes = c.bytes;
        const KeyDecode have = decode_key(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size(), false, key, used);
        EXPECT_EQ(static_cast<int>(have), static_cast<int>(c.want))
            << testing::PrintToString(bytes) << ": have " << static_cast<int>(have) << ", want "
            << static_cast<int>(c.want);
    }
}

TEST(DecodeKey, OverlongSequenceIsEscape) {
    // A parameter run longer than any key's never waits for ever.
    const std::string bytes = "\x1b[" + std::string(40, '1');
    Key key;
    size_t used = 0;
    const KeyDecode d = decode_key(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                   false, key, used);
    EXPECT_EQ(static_cast<int>(d), static_cast<int>(KeyDecode::Key));
    EXPECT_EQ(code(key), 27);
    EXPECT_EQ(used, 1u);
}

}  // namespace
