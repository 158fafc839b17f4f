// The decoder against the reference decoder (tests/support/reference_lzw.h): on hand-worked
// code streams, on a table of damaged streams (codes beyond the table at every position, a
// full table, clears in every state, end codes early and late, data cut inside a code), and
// on every file of the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/gif_builder.h"
#include "support/lzw_check.h"
#include "support/reference_lzw.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using support::Bytes;

std::string text(const std::vector<int>& v) {
    std::string s;
    for (int x : v) s += std::to_string(x) + " ";
    return s;
}

// The reference itself on streams worked out by hand, one table through them in turn.
TEST(Reference, HandWorkedStreams) {
    struct Case {
        const char* name;
        int min_code_size;
        std::vector<int> codes;
        std::vector<int> want;
        support::ReferenceEnd end;
    };
    const Case cases[] = {
        {"next_code, then beyond it", 2, {4, 1, 6, 7, 5}, {1, 1, 1, 1, 1, 1}, support::ReferenceEnd::EndCode},
        {"clear restarts the table", 2, {4, 1, 2, 6, 4, 3, 3, 6, 5}, {1, 2, 1, 2, 3, 3, 3, 3},
         support::ReferenceEnd::EndCode},
        // Entries 11 and 12 of a fresh table hold 0: 12 beyond 11 walks 11 as it stands.
        {"a chain through an entry never written", 3, {8, 1, 11, 12, 3, 9}, {1, 1, 1, 0, 0, 1, 3},
         support::ReferenceEnd::EndCode},
        {"a chain that loops", 2, {4, 1, 7, 7, 7, 1, 5}, {1, 1, 1, 0, 0, 1}, support::ReferenceEnd::CorruptChain},
        // The last byte's padding bits make two codes 0 (3 bits, then 4 once entry 7 is made).
        {"the data ends without an end code", 2, {4, 1, 2}, {1, 2, 0, 0}, support::ReferenceEnd::DataEnd},
    };
    for (const Case& c : cases) {
        support::ReferenceTable table;
        const bool terminator = c.end != support::ReferenceEnd::DataEnd;
        Bytes file = support::sub_blocks(support::pack_codes(support::codes_with_widths(c.min_code_size, c.codes)),
                                         {.size = 255, .extra = {}, .terminator = terminator});
        if (terminator) file.push_back(0);
        support::ReferenceStart start;
        start.first_block.assign(file.begin() + 1, file.begin() + 1 + file[0]);
        start.position = 1 + file[0];
        start.min_code_size = c.min_code_size;
        start.max_root_code = (1 << c.min_code_size) - 1;
        const support::ReferenceDecode d = support::reference_decode(file, start, table);
        EXPECT_EQ(text(d.pixels), text(c.want)) << c.name << ": have the first, want the second";
        EXPECT_EQ(d.end, c.end) << c.name;
        EXPECT_FALSE(d.missing_zero_byte) << c.name;
    }
}

// ---- damaged streams ----------------------------------------------------------------

constexpr int kMinCodeSize = 4;  // clear 16, end 17, first entry 18; a 16-colour table
constexpr int kClear = 16, kEnd = 17;

// A 16-colour picture of runs and single pixels, so that codes stand for strings of every
// length up to a few dozen (the fast loop takes them) and a table that grows to 9 bits.
Bytes runs(int width, int height, int seed) {
    Bytes pixels;
    for (int i = 0; pixels.size() < static_cast<size_t>(width * height); ++i) {
        const auto run = static_cast<size_t>(1 + (i * 7 + seed) % 13);
        pixels.insert(pixels.end(), run, static_cast<uint8_t>((i + seed) % 16));
        pixels.push_back(static_cast<uint8_t>((i * 5 + seed) % 16));
    }
    pixels.resize(static_cast<size_t>(width * height));
    return pixels;
}

std::vector<int> values_of(const std::vector<support::Code>& codes) {
    std::vector<int> v;
    for (const support::Code& c : codes) v.push_back(c.value);
    return v;
}

// The decoder's next_code when it reads each of `values`, and each code's width.
struct TableAt {
    std::vector<int> next_code, width;
};
TableAt table_at(const std::vector<int>& values) {
    TableAt t;
    const std::vector<support::Code> codes = support::codes_with_widths(kMinCodeSize, values);
    int next = kClear + 2;
    bool after_clear = true;
    for (size_t i = 0; i < values.size(); ++i) {
        t.next_code.push_back(next);
        t.width.push_back(codes[i].width);
        const int v = values[i];
        if (v == kClear) {
            next = kClear + 2;
            after_clear = true;
        } else if (v != kEnd) {
            if (!after_clear && next < 4096) ++next;
            after_clear = false;
        }
    }
    return t;
}

// A file of two images through one table: the first leaves its entries for the second,
// whose data is `data` as it is (a minimum code size byte, then the sub-blocks, or what is
// left of them), and the trailer unless the data is cut with the file.
Bytes two_images(const Bytes& data, bool trailer = true) {
    support::GifBuilder b;
    b.header()
        .screen({.width = 48, .height = 40, .global_table = true, .bits_per_pixel = 4})
        .color_table(support::gray_table(4))
        .image({.width = 40, .height = 30}, runs(40, 30, 3), {.min_code_size = kMinCodeSize})
        .descriptor({.width = 48, .height = 20})
        .byte(kMinCodeSize)
        .raw(data);
    if (trailer) b.trailer();
    return b.bytes();
}

Bytes coded(const std::vector<int>& values, const support::SubBlocks& blocks = {}) {
    return support::sub_blocks(support::pack_codes(support::codes_with_widths(kMinCodeSize, values)), blocks);
}

struct Damaged {
    std::string name;
    Bytes gif;
};

std::vector<Damaged> damaged_streams() {
    std::vector<Damaged> out;
    const std::vector<int> sound = values_of(support::lzw_codes(runs(48, 20, 11), kMinCodeSize));
    const TableAt at = table_at(sound);
    const size_t n = sound.size();
    auto add = [&](const std::string& name, const std::vector<int>& values, const support::SubBlocks& blocks = {}) {
        out.push_back({name, two_images(coded(values, blocks))});
    };
    add("sound", sound);
    for (size_t i = 1; i + 1 < n; ++i) {
        const std::string where = " at code " + std::to_string(i);
        for (int beyond : {1, 2, 5, 40}) {
            std::vector<int> v = sound;
            v[i] = at.next_code[i] + beyond;
            if (v[i] < (1 << at.width[i])) add("beyond next_code by " + std::to_string(beyond) + where, v);
        }
        std::vector<int> v = sound;
        v[i] = at.next_code[i];
        add("next_code" + where, v);
        v = sound;
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(i), kClear);
        add("clear" + where, v);
        // A clear code followed by a table code (no pixel of the colour table), then a code
        // beyond the table.
        v = sound;
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(i), {kClear, 30, 20});
        add("clear, a table code, a code beyond" + where, v);
        v = sound;
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(i), {kClear, kClear});
        add("two clears" + where, v);
        v = sound;
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(i), kEnd);
        add("end code" + where, v);
    }
    // The end code late: missing (the data's end ends the image), with codes after it, with a
    // further sub-block after its own.
    add("no end code", std::vector<int>(sound.begin(), sound.end() - 1));
    std::vector<int> v = sound;
    v.insert(v.end(), {3, 4, 5});
    add("codes after the end code", v);
    add("a sub-block after the end code's", sound, {.size = 255, .extra = {"abc"}, .terminator = true});
    add("one-byte sub-blocks", sound, {.size = 1, .extra = {}, .terminator = true});
    // The data cut inside a code: the sub-blocks end early (then the terminator), or the file
    // ends there.
    const Bytes packed = support::pack_codes(support::codes_with_widths(kMinCodeSize, sound));
    for (size_t k = 0; k < packed.size(); ++k) {
        const Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(k));
        out.push_back({"data cut after byte " + std::to_string(k), two_images(support::sub_blocks(cut))});
        const Bytes whole = coded(sound, {.size = 7, .extra = {}, .terminator = true});
        out.push_back({"file cut at data byte " + std::to_string(k),
                       two_images(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(k)), false)});
    }
    // A full table: 12-bit codes go on without a clear, then codes equal to the last entries,
    // a clear code, and a code beyond the fresh table.
    std::vector<int> full = values_of(support::lzw_codes(runs(200, 100, 5), kMinCodeSize, {.deferred_clear = true}));
    full.pop_back();
    full.insert(full.end(), {4095, 4094, 4000, kClear, 7, 19, 25, 3, kEnd});
    add("full table", full);
    return out;
}

TEST(Reference, DamagedStreamsDecodeAsTheReferenceDoes) {
    support::TempDir dir{"palimar-reference"};
    const std::string path = dir.path + "/d.gif";
    int compared = 0;
    for (const Damaged& d : damaged_streams()) {
        ASSERT_TRUE(support::save_file(path, d.gif));
        EXPECT_EQ(support::reference_differences(path), "") << d.name;
        EXPECT_EQ(support::reference_differences(path, true), "") << d.name << ", with the figures";
        EXPECT_EQ(support::reference_differences(path, true, true), "") << d.name << ", into no raster";
        ++compared;
    }
    EXPECT_GT(compared, 1000);
}

TEST(Reference, CorpusDecodesAsTheReferenceDoes) {
    const std::string corpus = std::string(PALIMAR_CORPUS_DIR) + "/pygif";
    if (!fs::exists(corpus)) GTEST_SKIP() << "the corpus is not at " << corpus;
    int compared = 0;
    for (const auto& e : fs::directory_iterator(corpus)) {
        if (e.path().extension() != ".gif") continue;
        EXPECT_EQ(support::reference_differences(e.path().string()), "") << e.path().filename().string();
        EXPECT_EQ(support::reference_differences(e.path().string(), true), "")
            << e.path().filename().string() << ", with the figures";
        EXPECT_EQ(support::reference_differences(e.path().string(), true, true), "")
            << e.path().filename().string() << ", into no raster";
        ++compared;
    }
    EXPECT_GT(compared, 50);
}

}  // namespace
