// The log of the real binary shared by several sessions at once, and on a disk that fills
// up: only whole records from each session, however long, only whole lines, earlier
// records untouched, and a record cut by the full disk closed once there is room again.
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
            // SIGXFSZ at its default: the program itself sees to it that writes past the
            // limit fail with EFBIG.
            signal(SIGXFSZ, SIG_DFL);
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

// Four sessions view their own file `views` times each, all at once, with one log: it
// holds nothing but their records, each whole.
void four_sessions(int comment_blocks, int views, size_t least, size_t most) {
    support::TempDir dir("palimar-sessions");
    ASSERT_FALSE(dir.path.empty());
    constexpr int kSessions = 4;
    const int kViews = views;
    std::vector<std::string> names, records;
    for (int s = 0; s < kSessions; ++s) {
        names.push_back("s" + std::to_string(s) + ".gif");
        ASSERT_TRUE(support::save_file(dir.path + "/" + names.back(), long_record_file(names.back(), comment_blocks)));
        records.push_back(record_alone(dir.path, names.back()));
        ASSERT_GT(records.back().size(), least) << "a long record, written alone";
        ASSERT_LT(records.back().size(), most);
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

TEST(LogSessions, FourSessionsAtOnceLeaveOnlyWholeRecords) {
    struct Case {
        const char* what;
        int comment_blocks, views;
        size_t least, most;  // the size of one record
    };
    const Case cases[] = {
        {"records of a few KB", 40, 30, 4000, 60000},
        {"records of 300 KB, past what is gathered in memory", 4000, 6, 250000, 400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        four_sessions(c.comment_blocks, c.views, c.least, c.most);
    }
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

namespace {

TEST(LogSessions, ARecordCutByAFullDiskIsClosedWhenThereIsRoomAgain) {
    // A record of some 150 KB on a disk of 200 KiB that a filler leaves 96 KiB of: its
    // first 64 KiB are put aside, the next do not fit and are lost. The filler goes while
    // the program waits at the mode menu; at the file's end the record that was kept is
    // appended with its closing lines.
    support::TempDir dir("palimar-room-again");
    ASSERT_FALSE(dir.path.empty());
    std::vector<std::string> blocks;
    for (int i = 0; i < 2000; ++i) blocks.push_back("comment sub-block " + std::to_string(i) + " of a long record's file, kept?");
    support::GifBuilder b;
    b.header().screen({.width = 8, .height = 8, .global_table = true, .bits_per_pixel = 1})
        .color_table(support::gray_table(1)).comment(blocks).image({.width = 8, .height = 8}, Bytes(64, 1)).trailer();
    ASSERT_TRUE(b.save(dir.path + "/t.gif"));
    const std::string record = record_alone(dir.path, "t.gif");
    ASSERT_GT(record.size(), 140000u);
    const std::string full = dir.path + "/full";
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    const std::string console = dir.path + "/console";

    const pid_t child = fork();
    if (child == 0) {
        alarm(60);
        if (!support::mount_small_tmpfs(full, "200k")) _exit(77);
        std::ofstream(full + "/filler", std::ios::binary) << std::string(104 * 1024, 'f');
        int in[2];
        if (pipe(in) != 0) _exit(98);
        const pid_t viewer = fork();
        if (viewer == 0) {
            if (chdir(dir.path.c_str()) != 0 || setenv("TEMP", full.c_str(), 1) != 0 || dup2(in[0], 0) < 0 ||
                !std::freopen(console.c_str(), "w", stdout))
                _exit(98);
            close(in[1]);
            execl(PALIMAR_BINARY, "palimar", "--headless", "--adapter", "vga", static_cast<char*>(nullptr));
            _exit(97);
        }
        close(in[0]);
        const std::string start = "y  t.gif\n";
        if (write(in[1], start.data(), start.size()) < 0) _exit(98);
        for (int i = 0; i < 1000 && support::file_bytes(console).find("Enter your choice") == std::string::npos; ++i)
            usleep(10000);
        std::remove((full + "/filler").c_str());
        const std::string rest = "\n\r\n";
        if (write(in[1], rest.data(), rest.size()) < 0) _exit(98);
        close(in[1]);
        const int status = finish_session(viewer);
        std::ofstream(dir.path + "/log.copy", std::ios::binary) << support::file_bytes(full + "/$gifinfo.log");
        _exit(status < 0 ? 96 : status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no small tmpfs can be mounted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string said = support::file_bytes(console);
    EXPECT_NE(said.find("Cannot write to the log file: No space left on device - logging is off for this file.\n"),
              std::string::npos) << said;
    const std::string log = support::file_bytes(dir.path + "/log.copy");
    const std::string separator =
        " - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";
    const std::string end = "\r\n" + separator + "\r\n";
    ASSERT_TRUE(log.ends_with(end)) << "the record is closed:\n" << log.substr(log.size() > 300 ? log.size() - 300 : 0);
    const std::string kept = log.substr(0, log.size() - end.size());
    EXPECT_TRUE(record.starts_with(kept)) << "the start of the record, whole lines";
    EXPECT_TRUE(kept.ends_with("\r\n"));
    EXPECT_GT(kept.size(), 60000u) << "the first 64 KiB were kept";
    EXPECT_LT(kept.size(), 70000u);
}

}  // namespace
