// palimar --stats=json on every file of samples/, the pygif suite and the real files of
// the benchmark: the byte budget's parts add up to the file's length, and on the real
// files each frame's LZW figures and the image data's parts are those a small decoder of
// its own (below, the textbook GIF code loop) counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/gif_builder.h"
#include "support/run_palimar.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the program once over a list of files, parses each output line as a JSON object and pairs
// objects with files by index. The budget check then needs only the file's length, while the
// figures check decodes the file again and compares frame by frame. For that, count_file walks the
// file's blocks and lends its Reader to count_image, which has to leave the position just past the
// image's last sub-block for the walk to go on. Counted carries one image's results to the
// comparison.
const fs::path kSamples = fs::path(PALIMAR_SOURCE_DIR) / "samples";
const fs::path kSuite = fs::path(PALIMAR_CORPUS_DIR) / "pygif";
const fs::path kReal = fs::path(PALIMAR_CORPUS_DIR).parent_path() / "bench" / "real";

// One --stats=json run over `files`: the object of each, by line.
std::vector<json> stats_of(const std::vector<fs::path>& files) {
    support::PalimarRun run;
    run.headless = false;
    run.args = {"--stats=json"};
    for (const fs::path& f : files) run.args.push_back(f.string());
    // One run takes the whole list, so this limit covers the files together.
    run.timeout_seconds = 600;
    const support::PalimarResult r = run_palimar(run);
    EXPECT_FALSE(r.timed_out);
    std::vector<json> objects;
    size_t at = 0;
    while (at < r.out.size()) {
        const size_t end = r.out.find('\n', at);
        // Parsing without exceptions turns a bad line into a discarded value that still takes its
        // place in the list, so later objects stay paired with their files.
        objects.push_back(json::parse(r.out.substr(at, end - at), nullptr, false));
        // A last line without a newline ends the loop here: npos + 1 would wrap to 0 and start
        // over.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    EXPECT_EQ(objects.size(), files.size()) << r.err;
    return objects;
}

void expect_budget_adds_up(const std::vector<fs::path>& files) {
    const std::vector<json> objects = stats_of(files);
    // stats_of records a wrong number of objects but still returns them, so the loop stops at the
    // shorter list.
    for (size_t i = 0; i < std::min(files.size(), objects.size()); ++i) {
        const json& o = objects[i];
        ASSERT_TRUE(o.is_object()) << files[i];
        uint64_t sum = 0;
        for (const json& p : o["budget"]) sum += p["bytes"].get<uint64_t>();
        EXPECT_EQ(sum, fs::file_size(files[i])) << files[i] << ": have the parts' sum, want the file's length";
        EXPECT_EQ(o["budget_total"].get<uint64_t>(), sum) << files[i];
    }
}

TEST(StatsBudget, AddsUpOnEverySample) { expect_budget_adds_up(support::gif_files(kSamples)); }

TEST(StatsBudget, AddsUpOnEveryFileOfTheSuite) {
    const auto files = support::gif_files(kSuite);
    if (files.empty()) GTEST_SKIP() << "the pygif suite is not at " << kSuite;
    expect_budget_adds_up(files);
}

TEST(StatsBudget, AddsUpOnEveryRealFile) {
    const auto files = support::gif_files(kReal);
    if (files.empty()) GTEST_SKIP() << "the benchmark's real files are not at " << kReal;
    expect_budget_adds_up(files);
}

// ---- the decoder of this test -------------------------------------------------------

struct Counted {
    // Position of the image's 0x2C byte, filled in by count_file because count_image starts after
    // the descriptor.
    uint64_t offset = 0;
    // codes includes the clear and end codes; codes_after_full_table below leaves both out.
    uint64_t codes = 0, clear_codes = 0, width_growths = 0, full_table_events = 0;
    uint64_t codes_after_full_table = 0, longest_string = 0;
    int initial_width = 0, widest = 0;
    std::vector<std::pair<int, uint64_t>> widths;  // bits, offset of the first code that wide
    bool end_code = false;
    // size_bytes includes the closing zero. after_end_code is only the rest of the sub-block in
    // which the end code finishes.
    uint64_t size_bytes = 0, data_bytes = 0, after_end_code = 0;
};

struct Reader {
    const std::string& b;
    size_t at = 0;
    // The cast keeps bytes from 0x80 up positive, so -1 can only mean the end, also when a skip
    // has moved at beyond it.
    int byte() { return at < b.size() ? static_cast<uint8_t>(b[at++]) : -1; }
};

// The image data at r.at (after the descriptor and local table): the codes of the textbook
// GIF decoder, strings kept as lengths only.
Counted count_image(Reader& r) {
    Counted c;
    const int min_code_size = r.byte();
    // The data bytes and the file offset of each.
    std::vector<uint8_t> data;
    // Size bytes lie between the data bytes, so an index in data alone does not give a file
    // offset.
    std::vector<uint64_t> where;
    std::vector<size_t> block_end;  // index in data after each sub-block
    for (;;) {
        const int n = r.byte();
        if (n < 0) break;
        ++c.size_bytes;
        if (n == 0) break;
        for (int i = 0; i < n && r.at < r.b.size(); ++i) {
            where.push_back(r.at);
            data.push_back(static_cast<uint8_t>(r.byte()));
        }
        block_end.push_back(data.size());
    }
    c.data_bytes = data.size();
    // For a minimum code size of 2: roots 0 to 3, clear 4, end 5, first entry 6, first width 3
    // bits.
    const int clear = 1 << min_code_size, end = clear + 1;
    int width = min_code_size + 1, next = clear + 2;
    c.initial_width = c.widest = width;
    // A clear code leaves old lengths in place; each entry is written again before next passes it,
    // and the test code < next keeps stale ones from being read.
    std::vector<uint64_t> length(4097, 1);
    int old = -1;
    uint64_t bit = 0;
    bool grew = false;
    // Leftover bits too few for a whole code are padding and end the count, with end_code still
    // false.
    while (bit + static_cast<uint64_t>(width) <= data.size() * 8) {
        const uint64_t first_byte = bit / 8;
        int code = 0;
        // The lowest bit comes first, and a code may cross bytes: at 3 bits, 0x8C gives 4, then 1,
        // then two bits of a third code that the next byte completes.
        for (int i = 0; i < width; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        ++c.codes;
        // A width is noted one code after it was reached, because the offset wanted is that of the
        // first code read with it, even if that is a clear or end code.
        if (grew) {
            c.widths.push_back({width, where[first_byte]});
            grew = false;
        }
        if (code == clear) {
            ++c.clear_codes;
            width = min_code_size + 1;
            next = clear + 2;
            old = -1;
            continue;
        }
        if (code == end) {
            c.end_code = true;
            // bit already stands past the code, hence bit - 1. With block ends 7 and 14 and
            // last_byte 8, upper_bound finds 14 and 14 - 8 - 1 = 5 bytes remain; last_byte 7
            // belongs to the second block too.
            const size_t last_byte = (bit - 1) / 8;
            const size_t block = *std::upper_bound(block_end.begin(), block_end.end(), last_byte);
            c.after_end_code = block - last_byte - 1;
            break;
        }
        // Tested before an entry is added, so the code that fills the last place is not counted.
        if (next >= 4096) ++c.codes_after_full_table;
        uint64_t n = 1;
        // A code not yet in the table stands for the previous string plus its own first pixel.
        // After a clear code, 1 then 6 (minimum code size 2) finds next still 6, so the length is
        // 1 + 1 = 2.
        if (code >= clear) n = code < next ? length[code] : (old >= 0 ? length[old] + 1 : 1);
        c.longest_string = std::max(c.longest_string, n);
        // The first code after a clear has no previous string and adds nothing. Otherwise the new
        // entry is one pixel longer than the previous string, whatever the current code is.
        if (old >= 0 && next < 4096) {
            length[next] = length[old] + 1;
            ++next;
            if (next == 4096) ++c.full_table_events;
            // From 3 bits, entries 6 and 7 bring next to 8, and the following code has 4 bits. At
            // 12 bits the width stays, though next reaches 4096.
            if (next == (1 << width) && width < 12) {
                ++width;
                ++c.width_growths;
                c.widest = std::max(c.widest, width);
                // After a clear code the same widths come round again; they count as growths but
                // are listed only once.
                if (std::none_of(c.widths.begin(), c.widths.end(), [&](auto& w) { return w.first == width; }))
                    grew = true;
            }
        }
        old = code;
    }
    return c;
}

// Every image of a well-formed file, in file order.
std::vector<Counted> count_file(const std::string& b) {
    std::vector<Counted> images;
    // Starts after the 6-byte signature and the 7-byte screen descriptor, whose packed byte is at
    // index 10.
    Reader r{b, 13};
    // Three bytes a colour: low bits of 7 give 3 << 8 = 768 bytes to skip.
    if (b.size() > 10 && (b[10] & 0x80)) r.at += 3u << ((b[10] & 7) + 1);
    for (;;) {
        const int introducer = r.byte();
        if (introducer == 0x21) {
            r.byte();
            // Skips the extension's sub-blocks whatever its label; a zero size or the end of the
            // file stops it.
            for (int n = r.byte(); n > 0; n = r.byte()) r.at += static_cast<size_t>(n);
        } else if (introducer == 0x2C) {
            const size_t start = r.at - 1;
            // Left, top, width and height, two bytes each.
            r.at += 8;
            const int packed = r.byte();
            if (packed & 0x80) r.at += 3u << ((packed & 7) + 1);
            images.push_back(count_image(r));
            images.back().offset = start;
        } else {
            return images;
        }
    }
}

// Each file's frames and image data parts in --stats=json against the count of this test;
// the objects.
std::vector<json> expect_counted_figures(const std::vector<fs::path>& files) {
    const std::vector<json> objects = stats_of(files);
    for (size_t i = 0; i < std::min(files.size(), objects.size()); ++i) {
        const std::string name = files[i].filename().string();
        const std::vector<Counted> want = count_file(support::file_bytes(files[i].string()));
        const json& frames = objects[i]["frames"];
        EXPECT_EQ(frames.size(), want.size()) << name;
        // Frames are compared by index, so unequal counts cannot be paired; the other files are
        // still checked.
        if (frames.size() != want.size()) continue;
        uint64_t codes_bytes = 0, size_bytes = 0, after = 0;
        for (size_t k = 0; k < want.size(); ++k) {
            const Counted& w = want[k];
            const json& f = frames[k];
            const json& z = f["lzw"];
            const std::string at = name + " frame " + std::to_string(k + 1);
            EXPECT_EQ(f["offset"], w.offset) << at;
            EXPECT_EQ(f["data_bytes"], w.data_bytes) << at;
            EXPECT_EQ(z["codes"], w.codes) << at;
            EXPECT_EQ(z["clear_codes"], w.clear_codes) << at;
            EXPECT_EQ(z["initial_width"], w.initial_width) << at;
            EXPECT_EQ(z["widest"], w.widest) << at;
            EXPECT_EQ(z["width_growths"], w.width_growths) << at;
            EXPECT_EQ(z["full_table_events"], w.full_table_events) << at;
            EXPECT_EQ(z["codes_after_full_table"], w.codes_after_full_table) << at;
            EXPECT_EQ(z["longest_string"], w.longest_string) << at;
            EXPECT_EQ(z["end_code"], w.end_code) << at;
            // Made as an array so that an image whose width never grew compares as an empty list,
            // not as null.
            json widths = json::array();
            for (const auto& [bits, offset] : w.widths) widths.push_back({{"bits", bits}, {"offset", offset}});
            EXPECT_EQ(z["widths_reached"], widths) << at;
            codes_bytes += w.data_bytes - w.after_end_code;
            size_bytes += w.size_bytes;
            after += w.after_end_code;
        }
        // A part absent from the budget counts as zero bytes.
        const auto part = [&](const char* key) {
            for (const json& p : objects[i]["budget"])
                if (p["part"] == key) return p["bytes"].get<uint64_t>();
            return uint64_t{0};
        };
        EXPECT_EQ(part("lzw_codes"), codes_bytes) << name;
        EXPECT_EQ(part("sub_block_sizes"), size_bytes) << name;
        EXPECT_EQ(part("after_end_code"), after) << name;
        EXPECT_EQ(part("code_size_bytes"), want.size()) << name;
    }
    return objects;
}

TEST(StatsLzw, FiguresOfTheRealFilesAreThoseOfAnIndependentCount) {
    std::vector<fs::path> files = support::gif_files(kReal);
    if (files.empty()) GTEST_SKIP() << "the benchmark's real files are not at " << kReal;
    for (const fs::path& f : support::gif_files(kSamples)) files.push_back(f);
    expect_counted_figures(files);
}

// Streams the real files seldom hold: a full table without a clear code (deferred clear),
// a clear code at the full table, clear codes every 100 codes in sub-blocks of 7 bytes,
// one code width from start to end, several frames.
TEST(StatsLzw, FiguresOfBuiltStreamsAreThoseOfAnIndependentCount) {
    support::TempDir dir("palimar-stats");
    support::Bytes noise(128 * 64);
    uint32_t x = 12345;
    for (uint8_t& p : noise) {
        x = x * 1103515245 + 12345;
        // The top bits are taken because the low bits of such a generator repeat after short
        // periods. The fixed seed gives the same pixels on each run.
        p = static_cast<uint8_t>(x >> 24);
    }
    const support::Bytes ramp = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    struct Case {
        const char* name;
        support::Bytes pixels;
        uint16_t width;
        support::Lzw lzw;
    };
    // With 8-bit roots the first entry is 258, so 3838 are free and 8192 noise pixels can fill the
    // table. A clear every 100 codes keeps next well under 512, so that stream stays at 9 bits.
    const std::vector<Case> cases = {
        {"deferred", noise, 128, {.min_code_size = 8, .deferred_clear = true}},
        {"cleared", noise, 128, {.min_code_size = 8}},
        {"every100", noise, 128, {.min_code_size = 8, .clear_every = 100, .blocks = {.size = 7}}},
        {"narrow", ramp, 4, {.min_code_size = 2, .blocks = {.size = 1}}},
    };
    std::vector<fs::path> files;
    for (const Case& c : cases) {
        support::GifBuilder b;
        const auto height = static_cast<uint16_t>(c.pixels.size() / c.width);
        b.header().screen({.width = c.width, .height = height, .global_table = true, .bits_per_pixel = 8});
        b.color_table(support::gray_table(8));
        b.image({.width = c.width, .height = height}, c.pixels, c.lzw);
        // A second image also tests that count_image stopped at the right byte, since its offset
        // is compared.
        b.image({.width = c.width, .height = height, .interlaced = true}, c.pixels, c.lzw);
        b.trailer();
        files.push_back(fs::path(dir.path) / (std::string(c.name) + ".gif"));
        ASSERT_TRUE(b.save(files.back().string()));
    }
    const std::vector<json> objects = expect_counted_figures(files);
    ASSERT_EQ(objects.size(), cases.size());
    // Each case holds what it is for.
    const json& deferred = objects[0]["frames"][0]["lzw"];
    // The table fills once and stays full, because the only clear code is the one at the start.
    EXPECT_EQ(deferred["full_table_events"], 1);
    EXPECT_GT(deferred["codes_after_full_table"].get<int>(), 0);
    EXPECT_EQ(deferred["clear_codes"], 1);
    EXPECT_GT(objects[1]["frames"][0]["lzw"]["clear_codes"].get<int>(), 1);
    EXPECT_EQ(objects[1]["frames"][0]["lzw"]["codes_after_full_table"], 0);
    EXPECT_GT(objects[2]["frames"][0]["lzw"]["clear_codes"].get<int>(), 20);
}

}  // namespace
