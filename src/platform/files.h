// Files and environment with DOS semantics: "\" and "/" both separate directories, a name
// not found as typed is looked up case-insensitively, only regular files exist.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

std::string environment(const char* name);  // empty when not set

// The host path of a DOS-style name: backslashes become "/", and each component that does
// not exist as typed is matched case-insensitively in its directory. Returns the name with
// separators converted when nothing matches.
std::string host_path(std::string_view dos_name);

// True only for an existing regular file (no directory, FIFO or device); `path` is a host path.
bool normal_file_exists(const std::string& path);

// What a host path names (a symbolic link is followed). Empty is a regular file of 0 bytes.
enum class FileKind { Missing, Regular, Empty, Directory, Device, Fifo, Socket };
FileKind file_kind(const std::string& path);

// A file opened for binary reading, read through a buffer of its own at the position the
// program keeps (no system call for the position, none for a seek to a byte the buffer
// holds: a walk over a small file again reads nothing from the system).
struct InputFile {
    int fd = -1;  // -1: not open
    std::unique_ptr<uint8_t[]> buffer;
    uint64_t buffer_start = 0;  // the file position of buffer[0]
    size_t filled = 0;          // the bytes the buffer holds
    size_t at = 0;              // the next byte to read, in the buffer
};
// Opens `path` for reading; false with a reason in `error` (strerror text) on failure.
bool open_input(InputFile& file, const std::string& path, std::string& error);
// The bytes actually present; read_input takes what the buffer holds in place and leaves
// the rest to read_input_further.
size_t read_input_further(InputFile& file, uint8_t* into, size_t count);
inline size_t read_input(InputFile& file, uint8_t* into, size_t count) {
    // count - 1 wraps for 0, which the further read answers.
    if (count - 1 >= file.filled - file.at) return read_input_further(file, into, count);
    // A single byte (an introducer, a label, a size) with no call to the C library.
    if (count == 1) {
        *into = file.buffer[file.at++];
        return 1;
    }
    std::memcpy(into, file.buffer.get() + file.at, count);
    file.at += count;
    return count;
}
inline uint64_t input_position(const InputFile& file) { return file.fd < 0 ? 0 : file.buffer_start + file.at; }
uint64_t input_size(InputFile& file);  // the file's length in bytes
void seek_input(InputFile& file, uint64_t position);
void close_input(InputFile& file);

// A file of its own in `directory` for reading and writing, unlinked from the start (no
// name is left behind, whatever ends the program); -1 with errno when none can be made.
int open_unlinked_file(const std::string& directory);

// Text put aside to be written later in the order it came: held in memory up to
// memory_limit bytes, the rest in an unlinked file of its own in TMPDIR (else /tmp), made
// at the first need, so that any amount of it takes no more memory than that. Where the
// file cannot be made or written, add says why ("DIRECTORY: reason") and the text is not
// whole any more.
constexpr size_t kHeldInMemory = 64 * 1024;
class HeldText {
public:
    HeldText() = default;
    HeldText(HeldText&& other) noexcept;
    HeldText& operator=(HeldText&& other) noexcept;
    HeldText(const HeldText&) = delete;
    HeldText& operator=(const HeldText&) = delete;
    ~HeldText();

    bool empty() const;
    bool add(std::string_view text, std::string& error);
    // All of `other`'s text after this one's; `other` is emptied.
    bool add(HeldText& other, std::string& error);
    // Writes the text to `out` without its first `skip` bytes and empties it; false when it
    // could not be read back (`error` says why) or `out` could not be written (`error`
    // left empty).
    bool write_to(std::FILE* out, size_t skip, std::string& error);
    // Forgets the text.
    void drop();

    size_t memory_limit = kHeldInMemory;

private:
    std::string buffer_;  // the text after what is in the file
    int fd_ = -1;
    uint64_t in_file_ = 0;
    std::string spill_directory_;
};

// The log: opened for appending without following a symbolic link, only a regular file of
// the user's own with no other name (a shared log folder may hold a log planted by someone
// else, or a hard link to another file), created with mode 0600. A record's lines (bytes +
// CR LF) are gathered, kLogGather bytes at a time in memory and the rest in an unlinked
// file beside the log, and appended whole at the record's end under an exclusive lock that
// every session takes, so sessions never mix inside a record of any length. An append that
// stops short is cut back to the end of the last whole line it wrote.
constexpr size_t kLogGather = 64 * 1024;
// The last of a record's closing lines: " -" 39 times, 78 characters.
constexpr std::string_view kRecordSeparator =
    " - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";
struct LogFile {
    int fd = -1;
    std::string directory;             // the log's, where the lines put aside wait
    std::unique_ptr<char[]> gathered;  // room for kLogGather bytes and the closing lines
    size_t gathered_size = 0;          // whole lines, not yet appended
    int spill_fd = -1;                 // the record's earlier lines, put aside (-1: none yet)
    uint64_t spilled = 0;              // bytes of whole lines there
    bool record_started = false;       // lines of the record were put aside or appended
    bool lines_lost = false;           // lines of the record could not be, and are lost
    ~LogFile();                        // forgotten by the exit path; not closed
};
bool open_log(LogFile& log, const std::string& path, std::string& error);
// Gathers one line; false with a reason when the lines it made room by could not be put
// aside (those lines are lost, the earlier ones stay).
bool write_log_line(LogFile& log, std::string_view text, std::string& error);
// Gathers the record's closing lines (an empty line and " -" 39 times), appends everything
// gathered and closes the log; false with a reason when the append failed.
bool end_log_record(LogFile& log, std::string& error);
// Closes the log; what is gathered and not appended is dropped.
void close_log(LogFile& log);
// For a process that a signal ends: appends what the open log has gathered and the record's
// closing lines, and closes it, with async-signal-safe calls only. Does nothing when no log
// is open.
void end_log_record_at_exit();

}  // namespace platform
