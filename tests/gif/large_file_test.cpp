// Files larger than 4 GiB: positions, lengths and the loop restart past 4 GiB stay exact
// in the walk, its records and the JSON report. The files are sparse: a header at the
// start, a hole, and blocks written beyond 4 GiB.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "driver/program.h"
#include "support/gif_builder.h"
#include "support/program_fixture.h"
#include "support/run_palimar.h"
#include "support/temp_dir.h"

namespace {

using support::GifBuilder;

constexpr uint64_t kFar = (uint64_t{1} << 32) + 100;  // beyond what 32 bits hold

GifBuilder header() {
    GifBuilder b;
    b.header().screen({.width = 4, .height = 4, .global_table = true, .bits_per_pixel = 1})
        .color_table(support::gray_table(1));
    return b;
}

// Writes `start` at offset 0 and `far` at kFar, the bytes between them a hole.
bool write_sparse(const std::string& path, const GifBuilder& start, const GifBuilder& far) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const auto put = [&](const GifBuilder& b, uint64_t at) {
        return pwrite(fd, b.bytes().data(), b.bytes().size(), static_cast<off_t>(at)) ==
               static_cast<ssize_t>(b.bytes().size());
    };
    const bool ok = put(start, 0) && put(far, kFar);
    return close(fd) == 0 && ok;
}

TEST(LargeFile, TheWalkAndTheLoopRestartBeyondFourGiB) {
    support::ProgramFixture f;
    GifBuilder far;
    far.netscape_loop(1).comment({"far"}).trailer();
    const std::string path = f.dir() + "/big.gif";
    ASSERT_TRUE(write_sparse(path, header(), far)) << "a sparse file of 4 GiB";
    Program& p = f.program();
    std::string error;
    ASSERT_TRUE(gif::open_image_file(p.file, path, error)) << error;
    EXPECT_EQ(gif::file_length(p.file), kFar + far.offset());

    gif::set_file_position(p.file, kFar);
    EXPECT_EQ(gif::file_position(p.file), kFar);
    gif::start_walk(p.walk, kFar);
    p.records.on = true;
    gif::start_records(p.records, "big.gif", gif::file_length(p.file));
    const auto first = gif::block_loop(p.file, p.log, p.machine, p.gce, p.walk, true, p.records);
    ASSERT_EQ(first.end, gif::BlockEnd::Trailer) << text::fatal_message(first.fault, false);
    const uint64_t comment_at = kFar + 19;  // after the NETSCAPE2.0 extension's 19 bytes
    EXPECT_EQ(p.walk.loop_restart_position, comment_at);
    const auto& blocks = p.records.file.blocks;
    ASSERT_EQ(blocks.size(), 3u);
    const uint64_t want[][2] = {{kFar, 19}, {comment_at, 7}, {comment_at + 7, 1}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(blocks[i].offset, want[i][0]) << "block " << i;
        EXPECT_EQ(blocks[i].length, want[i][1]) << "block " << i;
    }
    const auto comment = nlohmann::json::parse(gif::json_block(blocks[1]));
    EXPECT_EQ(comment["offset"], comment_at);

    // The restart goes back to the comment, not to a position cut to 32 bits.
    gif::restart_loop(p.walk, p.log, p.gce, p.file);
    EXPECT_EQ(gif::file_position(p.file), comment_at);
    const auto again = gif::block_loop(p.file, p.log, p.machine, p.gce, p.walk, true, p.records);
    EXPECT_EQ(again.end, gif::BlockEnd::Trailer) << text::fatal_message(again.fault, false);
    gif::close_image_file(p.file);
}

TEST(LargeFile, TheJsonReportGivesTheWholeLength) {
    // The walk meets the hole's zero byte after the global table: a fault there, and the
    // file's length in full.
    support::TempDir dir;
    const std::string path = dir.path + "/big.gif";
    GifBuilder far;
    far.trailer();
    ASSERT_TRUE(write_sparse(path, header(), far));
    support::PalimarRun run;
    run.headless = false;
    run.args = {"--report=json", path};
    const support::PalimarResult r = support::run_palimar(run);
    EXPECT_EQ(r.status, 1) << "a file with a fault: " << r.err;
    const auto j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out;
    EXPECT_EQ(j["file_length"], kFar + 1);
    EXPECT_EQ(j["fault"]["offset"], header().offset());
}

}  // namespace
