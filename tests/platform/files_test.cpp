// DOS file semantics on POSIX: both separators, names without case, only regular files;
// the log appended, created private, never through a symbolic link.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Checks the platform's file functions against real files, links, FIFOs and devices, mostly in a
// temporary directory that the fixture fills with a small tree for each test. Input files go
// through open, reads and seeks, then close. A log is opened, takes lines that are only gathered,
// and gets them in the file when the record is ended, which also closes it. Some tests change
// state of the whole process, namely the working directory, the umask or TMPDIR, and put it back
// before they end.
class Files : public testing::Test {
protected:
    void SetUp() override {
        // An empty path means that no directory was made. Going on would create "/Pics" in the
        // root of the file system; a fatal failure here also keeps the test body from running.
        ASSERT_FALSE(temp_.path.empty());
        fs::create_directories(dir_ + "/Pics/Old");
        // One extension is in small letters and the other in capitals, so a lookup passes only if
        // it returns the spelling on the disk and not a fixed case.
        write(dir_ + "/Pics/Old/cat.gif", "GIF89a");
        write(dir_ + "/Pics/dog.GIF", "GIF87a");
    }

    static void write(const std::string& path, const std::string& bytes) {
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file when the next line runs. An existing file is replaced.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const std::string& path) { return support::file_bytes(path); }
    // Must be declared before dir_, which is initialised from its path; members are built in the
    // order of declaration.
    support::TempDir temp_{"palimar-files"};
    const std::string dir_ = temp_.path;
};

TEST_F(Files, HostPathTakesBothSeparatorsAndIgnoresCase) {
    struct Case {
        std::string typed;
        std::string want;  // relative to dir_
    };
    // The path is not normalised: "/./" and "/../" stay in the result and only the spelling of
    // names is corrected. In "\nodir\Cat.gif" nothing matches, so the capital C stays.
    const Case cases[] = {
        {"/Pics/Old/cat.gif", "/Pics/Old/cat.gif"},
        {"\\Pics\\Old\\cat.gif", "/Pics/Old/cat.gif"},
        {"\\pics/OLD\\CAT.GIF", "/Pics/Old/cat.gif"},  // "cat" with ".GIF" appended
        {"/PICS/DOG.gif", "/Pics/dog.GIF"},
        {"/Pics/./Old/../dog.gif", "/Pics/./Old/../dog.GIF"},
        // Missing: the separators converted, the rest as typed.
        {"\\Pics\\none.gif", "/Pics/none.gif"},
        {"\\nodir\\Cat.gif", "/nodir/Cat.gif"},
    };
    for (const Case& c : cases) {
        const std::string have = platform::host_path(dir_ + c.typed);
        EXPECT_EQ(have, dir_ + c.want) << "typed " << c.typed;
    }
}

TEST_F(Files, HostPathOfARelativeName) {
    const fs::path before = fs::current_path();
    fs::current_path(dir_ + "/Pics");
    // The result stays relative, with no directory put in front. These checks are EXPECTs so that
    // a failure still reaches the line that restores the working directory.
    EXPECT_EQ(platform::host_path("old\\CAT.GIF"), "Old/cat.gif");
    EXPECT_EQ(platform::host_path("DOG.GIF"), "dog.GIF");
    fs::current_path(before);
}

TEST_F(Files, OnlyRegularFilesExistAndOpen) {
    ASSERT_EQ(mkfifo((dir_ + "/pipe.gif").c_str(), 0600), 0);
    fs::create_directory(dir_ + "/dir.gif");
    fs::create_symlink(dir_ + "/Pics/dog.GIF", dir_ + "/link.gif");
    struct Case {
        std::string name;
        bool exists;
    };
    // A link to a regular file counts as one, since the link is followed, whereas a FIFO, a
    // directory and a device do not, even under a .gif name.
    const Case cases[] = {
        {"/Pics/dog.GIF", true}, {"/link.gif", true},     {"/pipe.gif", false},
        {"/dir.gif", false},     {"/missing.gif", false}, {"/dev/null", false},
    };
    for (const Case& c : cases) {
        const std::string path = c.name == "/dev/null" ? c.name : dir_ + c.name;
        EXPECT_EQ(platform::normal_file_exists(path), c.exists) << c.name;
        platform::InputFile f;
        std::string error;
        // Opening a FIFO must not hang, and must not succeed.
        EXPECT_EQ(platform::open_input(f, path, error), c.exists) << c.name << ": " << error;
        // Also reached after a failed open, so close_input has to accept a file that was never
        // opened.
        platform::close_input(f);
    }
}

TEST_F(Files, InputReadsPositionsAndShortReads) {
    write(dir_ + "/t.gif", "0123456789");
    platform::InputFile f;
    std::string error;
    ASSERT_TRUE(platform::open_input(f, dir_ + "/t.gif", error)) << error;
    uint8_t buf[8] = {};
    EXPECT_EQ(platform::read_input(f, buf, 4), 4u);
    EXPECT_EQ(platform::input_position(f), 4u);
    // Two of the ten bytes are left from here. The read of 8 returns 2, and the position becomes
    // 10, not 16.
    platform::seek_input(f, 8);
    EXPECT_EQ(platform::read_input(f, buf, 8), 2u) << "only the bytes present";
    EXPECT_EQ(buf[0], '8');
    EXPECT_EQ(platform::input_position(f), 10u);
    platform::seek_input(f, 1);
    EXPECT_EQ(platform::read_input(f, buf, 1), 1u);
    EXPECT_EQ(buf[0], '1');
    platform::close_input(f);
    EXPECT_EQ(f.fd, -1);
}

// The buffer against the file's bytes themselves: reads of every length from one byte to
// more than the buffer holds, across the buffer's ends, after seeks back into what it holds,
// out of it and past the end of the file.
TEST_F(Files, InputReadsTheFileAsItIsWhereverItSeeks) {
    // 204817 bytes: a little more than three times 64 KiB and no multiple of it, so the last
    // stretch of the file is a partial one.
    std::string bytes(200 * 1024 + 17, '\0');
    uint32_t state = 1;
    // A linear congruential generator with a fixed seed, so each run performs the same operations
    // and a failure can be repeated. The low bits of such a generator repeat after short periods,
    // so the shift drops them; the multiplication wraps at 32 bits by design.
    auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
    for (char& c : bytes) c = static_cast<char>(next());
    write(dir_ + "/big.gif", bytes);
    platform::InputFile f;
    std::string error;
    ASSERT_TRUE(platform::open_input(f, dir_ + "/big.gif", error)) << error;
    EXPECT_EQ(platform::input_size(f), bytes.size());
    // Lengths on both sides of 64 KiB, and two far from it, so that reads end just before, at and
    // just after that boundary.
    const size_t lengths[] = {1, 1, 2, 13, 255, 4096, 65535, 65536, 65537, 150000};
    uint64_t position = 0;
    std::vector<uint8_t> got(bytes.size() + 100);
    for (int op = 0; op < 3000; ++op) {
        const uint32_t choice = next() % 8;
        // Of eight equally likely choices, 0 jumps, 1 steps back and 2 takes a length from the
        // table. The other five read 1 to 40 bytes onward from where the last read stopped.
        if (choice == 0) {
            position = next() % (bytes.size() + 50);  // anywhere, past the end too
            platform::seek_input(f, position);
        } else if (choice == 1) {
            // The minimum keeps the unsigned position from wrapping: 200 back from position 10
            // lands on 0.
            position -= std::min<uint64_t>(position, next() % 300);  // back a little
            platform::seek_input(f, position);
        }
        const size_t want = choice == 2 ? lengths[next() % std::size(lengths)] : 1 + next() % 40;
        const size_t n = platform::read_input(f, got.data(), want);
        // The expected count is worked out from the bytes in memory alone, independently of the
        // code under test.
        const size_t present = position < bytes.size() ? std::min(want, bytes.size() - position) : 0;
        ASSERT_EQ(n, present) << "op " << op << " at " << position << " reading " << want;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(got.data()), n), bytes.substr(position, n))
            << "op " << op << " at " << position;
        if (position < bytes.size()) position += n;
        ASSERT_EQ(platform::input_position(f), position) << "op " << op;
    }
    platform::close_input(f);
    EXPECT_EQ(platform::read_input(f, got.data(), 1), 0u) << "a closed file reads nothing";
}

TEST_F(Files, UnreadableFileGivesItsReason) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not stop the open";
    write(dir_ + "/locked.gif", "GIF89a");
    // Mode 0 stops the open but not the later clean-up, because removing a file needs rights on
    // its directory, not on the file.
    chmod((dir_ + "/locked.gif").c_str(), 0);
    platform::InputFile f;
    std::string error;
    EXPECT_FALSE(platform::open_input(f, dir_ + "/locked.gif", error));
    EXPECT_EQ(error, "Permission denied");
}

// Begins with a CR LF of its own, so a record whose last line is already ended shows an empty line
// above the rule.
const std::string kRecordEnd =
    "\r\n - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\r\n";

TEST_F(Files, LogIsCreatedPrivateAndAppendedWithCrLfARecordAtATime) {
    const std::string path = dir_ + "/$gifinfo.log";
    // With no mask the file's mode is exactly what open_log asks for. Under a mask of 077 even a
    // file requested as 0666 would come out as 0600, and the check below would prove nothing.
    const mode_t old_mask = umask(0);
    for (const char* text : {"first", "second"}) {
        platform::LogFile log;
        std::string error;
        ASSERT_TRUE(platform::open_log(log, path, error)) << error;
        // Empty in the first pass and the whole first record in the second, so the comparison
        // below also shows that opening the log does not truncate it.
        const std::string before = read(path);
        ASSERT_TRUE(platform::write_log_line(log, text, error)) << error;
        ASSERT_TRUE(platform::write_log_line(log, "", error)) << error;
        // Gathered: the record's lines reach the file together, at its end.
        EXPECT_EQ(read(path), before) << text;
        ASSERT_TRUE(platform::end_log_record(log, error)) << error;
        EXPECT_EQ(log.fd, -1);
    }
    umask(old_mask);
    EXPECT_EQ(read(path), "first\r\n\r\n" + kRecordEnd + "second\r\n\r\n" + kRecordEnd);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "have mode " << std::oct << (st.st_mode & 0777);
}

TEST_F(Files, LogAppendsARecordOfAnyLengthWholeAtItsEnd) {
    // Past 64 KiB the lines wait beside the log, so that no other session's lines can come
    // between them; a line longer than the whole room waits there too, in its place.
    const std::string path = dir_ + "/$gifinfo.log";
    platform::LogFile log;
    std::string error;
    ASSERT_TRUE(platform::open_log(log, path, error)) << error;
    const std::string line(98, 'x');  // 100 bytes with its CR LF
    const std::string long_line(70000, 'y');
    std::string all;
    // At 100 bytes a line, 64 KiB is passed in the 656th line. The long line at 700 thus arrives
    // when lines have already been put aside, and 799 more follow it, so a line out of its place
    // would show in the comparison.
    for (int i = 0; i < 1500; ++i) {
        const std::string& l = i == 700 ? long_line : line;
        ASSERT_TRUE(platform::write_log_line(log, l, error)) << error;
        all += l + "\r\n";
    }
    EXPECT_EQ(read(path), "") << "nothing before the record's end";
    ASSERT_TRUE(platform::end_log_record(log, error)) << error;
    EXPECT_EQ(read(path), all + kRecordEnd);
    // A helper file left beside the log would make this three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2)
        << "nothing is left in the log's folder but the log (and Pics)";
}

TEST_F(Files, ExitBySignalAppendsTheGatheredLinesAndClosesTheRecord) {
    const std::string path = dir_ + "/$gifinfo.log";
    for (int lines : {1, 2000}) {  // gathered only, and put aside as well
        SCOPED_TRACE(lines);
        // The second pass must start without the first one's record. In the first pass there is
        // nothing to remove, which is not an error.
        fs::remove(path);
        platform::LogFile log;
        std::string error;
        ASSERT_TRUE(platform::open_log(log, path, error)) << error;
        std::string all;
        for (int i = 0; i < lines; ++i) {
            ASSERT_TRUE(platform::write_log_line(log, "gathered " + std::to_string(i), error)) << error;
            all += "gathered " + std::to_string(i) + "\r\n";
        }
        // Takes no argument, so it finds the open record through state of the whole process. It
        // still resets the fd of this very `log`, so the object has to stay alive and in place
        // while its record is open.
        platform::end_log_record_at_exit();
        EXPECT_EQ(read(path), all + kRecordEnd);
        EXPECT_EQ(log.fd, -1);
        platform::end_log_record_at_exit();
        EXPECT_EQ(read(path), all + kRecordEnd) << "a closed record is closed once";
        // The record is closed by now, so this also shows that closing a closed log does no harm.
        platform::close_log(log);
    }
}

TEST_F(Files, LogWithOtherNamesIsRefusedUnderEachName) {
    write(dir_ + "/first", "keep\r\n");
    // Hard links are equal names of one file with no original among them, so the refusal must come
    // whichever name is used.
    fs::create_hard_link(dir_ + "/first", dir_ + "/second");
    for (const char* name : {"/first", "/second"}) {
        platform::LogFile log;
        std::string error;
        EXPECT_FALSE(platform::open_log(log, dir_ + name, error)) << name;
        EXPECT_EQ(error, "it has other names (hard links)") << name;
        EXPECT_EQ(log.fd, -1) << name;
    }
    EXPECT_EQ(read(dir_ + "/first"), "keep\r\n");
}

TEST_F(Files, LogRefusesALinkAFifoAndADirectory) {
    const std::string target = dir_ + "/victim";
    write(target, "keep");
    fs::create_symlink(target, dir_ + "/link.log");
    fs::create_symlink(dir_ + "/nowhere", dir_ + "/dangling.log");
    // Opening a FIFO for writing blocks until a reader comes, unless it is opened non-blocking, so
    // an open_log that waited would hang the test here.
    ASSERT_EQ(mkfifo((dir_ + "/fifo.log").c_str(), 0600), 0);
    fs::create_directory(dir_ + "/dir.log");
    struct Case {
        const char* name;
        const char* error;
    };
    // A null error means that only some reason is required, not a particular text.
    const Case cases[] = {
        {"/link.log", "it is a symbolic link"},
        {"/dangling.log", "it is a symbolic link"},
        {"/fifo.log", nullptr},  // no reader: the open fails, whatever its reason
        {"/dir.log", nullptr},
    };
    for (const Case& c : cases) {
        platform::LogFile log;
        std::string error;
        EXPECT_FALSE(platform::open_log(log, dir_ + c.name, error)) << c.name;
        EXPECT_EQ(log.fd, -1) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        if (c.error != nullptr) {
            EXPECT_EQ(error, c.error) << c.name;
        }
    }
    EXPECT_EQ(read(target), "keep") << "the link's target was written";
    EXPECT_FALSE(fs::exists(dir_ + "/nowhere")) << "the dangling link's target was created";
}

TEST_F(Files, LogFifoWithAReaderIsRefusedToo) {
    const std::string path = dir_ + "/fifo.log";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Non-blocking, so this open returns without a writer. With a reader present the log's own
    // open could succeed, which leaves the check of the file's type to refuse it, hence the exact
    // text below.
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    platform::LogFile log;
    std::string error;
    EXPECT_FALSE(platform::open_log(log, path, error));
    EXPECT_EQ(error, "it is not a regular file");
    close(reader);
}

TEST_F(Files, LogWriteFailureGivesItsReason) {
    platform::LogFile log;
    std::string error;
    // /dev/full is no regular file, so it is opened by hand as a log whose disk is full.
    log.fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(log.fd, 0);
    EXPECT_TRUE(platform::write_log_line(log, "line", error)) << "gathered, not yet appended";
    // Since lines are only gathered, a full disk shows up here and not in write_log_line; a caller
    // has to check this result as well.
    EXPECT_FALSE(platform::end_log_record(log, error));
    EXPECT_EQ(error, "No space left on device");
    EXPECT_EQ(log.fd, -1) << "the log is closed";
    EXPECT_FALSE(platform::write_log_line(log, "line", error)) << "a closed log takes nothing";
}

// Text held past its memory in a file of its own in TMPDIR, which leaves no name behind;
// parts held apart and joined come out in the order they were added, the first bytes left
// out where asked.
TEST_F(Files, HeldTextKeepsItsOrderInMemoryAndInItsFile) {
    const std::string tmpdir = platform::environment("TMPDIR");
    setenv("TMPDIR", dir_.c_str(), 1);
    const auto entries = [&] { return std::distance(fs::directory_iterator(dir_), fs::directory_iterator()); };
    const auto before = entries();
    std::string error;
    platform::HeldText first, second;
    // A limit of 10 bytes forces both texts out of memory: the first gets 50 bytes (",0" to ",19")
    // and the second 90 (",20" to ",49").
    first.memory_limit = second.memory_limit = 10;
    std::string want;
    for (int i = 0; i < 50; ++i) {
        const std::string piece = "," + std::to_string(i);
        ASSERT_TRUE((i < 20 ? first : second).add(piece, error)) << error;
        want += piece;
    }
    EXPECT_EQ(entries(), before) << "the files have no name";
    // Joining moves the content, so the second text is left empty and the first holds all 50
    // pieces in order.
    ASSERT_TRUE(first.add(second, error)) << error;
    EXPECT_TRUE(second.empty());
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    // Leaves out one byte, the comma before "0", so that the output starts with the first item.
    ASSERT_TRUE(first.write_to(out, 1, error)) << error;
    // The text and size of a memory stream are only valid after a flush or close, and the buffer
    // then belongs to the caller, who frees it.
    std::fclose(out);
    EXPECT_EQ(std::string(text, size), want.substr(1));
    std::free(text);
    EXPECT_TRUE(first.empty());

    setenv("TMPDIR", (dir_ + "/missing").c_str(), 1);
    platform::HeldText nowhere;
    nowhere.memory_limit = 10;
    // Five bytes fit the limit, so the bad TMPDIR goes unnoticed. The next 18 would make 23 and
    // need the file, and only then does the missing folder matter.
    EXPECT_TRUE(nowhere.add("short", error));
    EXPECT_FALSE(nowhere.add(" and then too long", error));
    EXPECT_EQ(error, dir_ + "/missing: No such file or directory");
    // An unset and an empty TMPDIR both read as empty, and both are left unset here.
    if (tmpdir.empty()) {
        unsetenv("TMPDIR");
    } else {
        setenv("TMPDIR", tmpdir.c_str(), 1);
    }
}

TEST(Environment, UnsetIsEmpty) {
    setenv("PALIMAR_TEST_VALUE", "C:\\TEMP", 1);
    // The value has a single backslash and comes back as it is, with no conversion of separators
    // as in host_path.
    EXPECT_EQ(platform::environment("PALIMAR_TEST_VALUE"), "C:\\TEMP");
    unsetenv("PALIMAR_TEST_VALUE");
    EXPECT_EQ(platform::environment("PALIMAR_TEST_VALUE"), "");
}

}  // namespace
