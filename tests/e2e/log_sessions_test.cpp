// The log of the real binary shared by several sessions at once, and on a disk that fills
// up: only whole records from each session, only whole lines, earlier records untouched.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/gif_builder.h"
#include "support/temp_dir.h"

namespace {

using support::Bytes;

// A file whose record is long (its colour table dump and a comment of many sub-blocks)
// and that ends in a bad block introducer, so that no display is needed: `name` makes
// each session's record its own.
Bytes long_record_file(const std::string& name, int comment_blocks) {
    std::vector<std::string> blocks;
    for (int i = 0; i < comment_blocks; ++i)
        blocks.push_back(name + ": comment sub-block " + std::to_string(i) + " of the long record's file");
    support::GifBuilder b;
    b.header()
        .screen({.width = 8, .height = 8, .global_table = true, .bits_per_pixel = 8})
        .color_table(support::gray_table(8))
        .comment(blocks)
        .byte(0x99);
    return b.bytes();
}

struct Session {
    std::string script;   // what is typed
    long size_limit = -1;  // >= 0: files may grow no larger (RLIMIT_FSIZE)
};

// Starts palimar --headless in `dir` with the log in `temp`, typing session.script; its
// console goes to `console`. Returns the process id.
pid_t start_session(const std::string& dir, const std::string& temp, const Session& session,
                    const std::string& console) {
    const std::string script_path = console + ".script";
    std::ofstream(script_path, std::ios::binary) << session.script;
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        if (chdir(dir.c_str()) != 0 || setenv("TEMP", temp.c_str(), 1) != 0 ||
            !std::freopen(script_path.c_str(), "r", stdin) || !std::freopen(console.c_str(), "w", stdout))
            _exit(98);
        if (session.size_limit >= 0) {
            // Writes past the limit then fail with EFBIG instead of raising SIGXFSZ.
            signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = static_cast<rlim_t>(session.size_limit);
            const rlimit both = {limit, limit};
            setrlimit(RLIMIT_FSIZE, &both);
        }
        execl(PALIMAR_BINARY, "palimar", "--headless", "--adapter", "vga", static_cast<char*>(nullptr));
        _exit(97);
    }
    return pid;
}

// The exit status of a session, or -1 when it did not exit normally.
int finish_session(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The record that viewing `name` once gives, from a session of its own.
std::string record_alone(const std::string& dir, const std::string& name) {
    const std::string temp = dir + "/alone-" + name;
    if (mkdir(temp.c_str(), 0700) != 0) return "";
    const pid_t pid = start_session(dir, temp, {"y  " + name + "\n\n"}, temp + ".console");
    if (finish_session(pid) != 0) return "";
    return support::file_bytes(temp + "/$gifinfo.log");
}

TEST(LogSessions, FourSessionsAtOnceLeaveOnlyWholeRecords) {
    support::TempDir dir("palimar-sessions");
    ASSERT_FALSE(dir.path.empty());
    constexpr int kSessions = 4, kViews = 30;
    std::vector<std::string> names, records;
    for (int s = 0; s < kSessions; ++s) {
        names.push_back("s" + std::to_string(s) + ".gif");
        ASSERT_TRUE(support::save_file(dir.path + "/" + names.back(), long_record_file(names.back(), 40)));
        records.push_back(record_alone(dir.path, names.back()));
        ASSERT_GT(records.back().size(), 4000u) << "a long record, written alone";
        ASSERT_LT(records.back().size(), 60000u) << "a record that is appended in one piece";
    }

    const std::string shared = dir.path + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    std::vector<pid_t> pids;
    for (int s = 0; s < kSessions; ++s) {
        std::string script = "y  ";
        for (int v = 0; v < kViews; ++v) script += names[static_cast<size_t>(s)] + "\n";
        script += "\n";
        pids.push_back(start_session(dir.path, shared, {script}, dir.path + "/console" + std::to_string(s)));
    }
    for (pid_t pid : pids) EXPECT_EQ(finish_session(pid), 0);

    // The log, read from the front, is nothing but the sessions' records, each whole.
    const std::string log = support::file_bytes(shared + "/$gifinfo.log");
    std::vector<int> seen(kSessions, 0);
    size_t at = 0;
    while (at < log.size()) {
        int which = -1;
        for (int s = 0; s < kSessions; ++s)
            if (log.compare(at, records[static_cast<size_t>(s)].size(), records[static_cast<size_t>(s)]) == 0) which = s;
        ASSERT_GE(which, 0) << "no whole record at byte " << at << ":\n" << log.substr(at, 400);
        ++seen[static_cast<size_t>(which)];
        at += records[static_cast<size_t>(which)].size();
    }
    for (int s = 0; s < kSessions; ++s) EXPECT_EQ(seen[static_cast<size_t>(s)], kViews) << names[static_cast<size_t>(s)];
}

TEST(LogSessions, FullDiskLeavesWholeLinesAndTheEarlierRecordIntact) {
    support::TempDir dir("palimar-full-record");
    ASSERT_FALSE(dir.path.empty());
    // About 11 KB: more than the disk holds after the earlier record.
    ASSERT_TRUE(support::save_file(dir.path + "/t.gif", long_record_file("t.gif", 100)));
    const std::string record = record_alone(dir.path, "t.gif");
    ASSERT_GT(record.size(), 9000u);
    const std::string earlier = "\r\nGIF file name: earlier.gif\r\n\r\nan earlier record, whole\r\n";
    const std::string full = dir.path + "/full";
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);

    const pid_t child = fork();
    if (child == 0) {
        alarm(60);
        // A small tmpfs where one can be mounted, else a file-size limit in the middle of a line.
        const bool tmpfs = support::mount_small_tmpfs(full);
        const long limit = tmpfs ? -1 : static_cast<long>(earlier.size() + 5000 + 17);
        std::ofstream(full + "/$gifinfo.log", std::ios::binary) << earlier;
        const pid_t viewer = start_session(dir.path, full, {"y  t.gif\n\n", limit}, dir.path + "/console");
        const int status = finish_session(viewer);
        // The log is read back before the namespace goes.
        std::ofstream(dir.path + "/log.copy", std::ios::binary) << support::file_bytes(full + "/$gifinfo.log");
        std::ofstream(dir.path + "/how") << (tmpfs ? "an 8 KiB tmpfs" : "a file-size limit");
        _exit(status < 0 ? 96 : status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string how = support::file_bytes(dir.path + "/how");
    SCOPED_TRACE(how);

    const std::string log = support::file_bytes(dir.path + "/log.copy");
    ASSERT_TRUE(log.starts_with(earlier)) << "the earlier record is intact:\n" << log.substr(0, 200);
    const std::string added = log.substr(earlier.size());
    EXPECT_LT(added.size(), record.size()) << "the disk filled up";
    EXPECT_TRUE(record.starts_with(added)) << "what was added is the start of the record";
    EXPECT_TRUE(added.empty() || added.ends_with("\r\n")) << "no half line:\n" << added.substr(added.size() > 200 ? added.size() - 200 : 0);
    const std::string console = support::file_bytes(dir.path + "/console");
    EXPECT_NE(console.find(" - logging is off for this file.\n"), std::string::npos) << console;
    EXPECT_TRUE(console.ends_with("\nEOJ\n")) << console;
}

}  // namespace
