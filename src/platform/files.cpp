// Files and environment with DOS semantics on POSIX: both separators, names without case,
// only regular files; the log appended a record at a time, never through a link or
// into a file of someone else's.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr size_t kInputBuffer = 64 * 1024;

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to ASCII case; the first in
// byte order when several do, so the choice does not depend on the directory's order.
bool find_without_case(const std::string& dir, const std::string& name, std::string& found) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return false;
    bool any = false;
    while (const dirent* entry = readdir(d)) {
        if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
        if (!any || std::strcmp(entry->d_name, found.c_str()) < 0) found = entry->d_name;
        any = true;
    }
    closedir(d);
    return any;
}

// Opens `path` non-blocking, so that a FIFO in a file's place cannot hang the open, and
// keeps it only when it is a regular file. The descriptor is blocking again on return.
int open_regular(const std::string& path, int flags, std::string& error) {
    const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno == ELOOP && (flags & O_NOFOLLOW) ? "it is a symbolic link"
                                                       : std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = "it is not a regular file";
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string host_path(std::string_view dos_name) {
    std::string typed(dos_name);
    for (char& c : typed)
        if (c == '\\') c = '/';
    // Walk the components; once one is missing as typed and without case, the rest of
    // the name cannot exist either and stays as typed.
    std::string result;
    size_t pos = 0;
    bool matching = true;
    while (pos <= typed.size()) {
        size_t slash = typed.find('/', pos);
        if (slash == std::string::npos) slash = typed.size();
        std::string part = typed.substr(pos, slash - pos);
        const std::string dir = result;
        if (matching && !part.empty() && part != "." && part != ".." &&
            !exists(dir + part)) {
            std::string found;
            if (find_without_case(dir, part, found)) part = found;
            else matching = false;
        }
        result += part;
        if (slash < typed.size()) result += '/';
        pos = slash + 1;
    }
    return result;
}

bool normal_file_exists(const std::string& path) {
    const FileKind kind = file_kind(path);
    return kind == FileKind::Regular || kind == FileKind::Empty;
}

FileKind file_kind(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return FileKind::Missing;
    if (S_ISREG(st.st_mode)) return st.st_size == 0 ? FileKind::Empty : FileKind::Regular;
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    if (S_ISFIFO(st.st_mode)) return FileKind::Fifo;
    if (S_ISSOCK(st.st_mode)) return FileKind::Socket;
    return FileKind::Device;  // a character or block device
}

bool open_input(InputFile& file, const std::string& path, std::string& error) {
    close_input(file);
    const int fd = open_regular(path, O_RDONLY, error);
    if (fd < 0) return false;
    file.fd = fd;
    file.buffer = std::make_unique_for_overwrite<uint8_t[]>(kInputBuffer);
    return true;
}

namespace {

// Reads up to `count` bytes at `position` into `into`: fewer only at the end of the file
// or on a read error.
size_t read_at(int fd, uint8_t* into, size_t count, uint64_t position) {
    size_t done = 0;
    while (done < count && position + done <= static_cast<uint64_t>(INT64_MAX)) {
        const ssize_t n = pread(fd, into + done, count - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace

size_t read_input_further(InputFile& file, uint8_t* into, size_t count) {
    if (file.fd < 0 || count == 0) return 0;
    size_t done = 0;
    while (done < count) {
        if (file.at == file.filled) {
            const uint64_t position = file.buffer_start + file.at;
            if (count - done >= kInputBuffer) {
                // A long read goes straight to its destination.
                const size_t n = read_at(file.fd, into + done, count - done, position);
                file.buffer_start = position + n;
                file.filled = file.at = 0;
                return done + n;
            }
            // At the end of the file the buffer keeps what it holds, for a seek back.
            const size_t n = read_at(file.fd, file.buffer.get(), kInputBuffer, position);
            if (n == 0) break;
            file.buffer_start = position;
            file.at = 0;
            file.filled = n;
        }
        const size_t take = std::min(file.filled - file.at, count - done);
        std::memcpy(into + done, file.buffer.get() + file.at, take);
        file.at += take;
        done += take;
    }
    return done;
}

uint64_t input_size(InputFile& file) {
    struct stat st {};
    if (file.fd < 0 || fstat(file.fd, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

void seek_input(InputFile& file, uint64_t position) {
    if (file.fd < 0) return;
    position = std::min<uint64_t>(position, INT64_MAX);
    if (position >= file.buffer_start && position - file.buffer_start <= file.filled) {
        file.at = static_cast<size_t>(position - file.buffer_start);
    } else {
        file.buffer_start = position;
        file.filled = file.at = 0;
    }
}

void close_input(InputFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    file.buffer.reset();
    file.buffer_start = file.filled = file.at = 0;
}

int open_unlinked_file(const std::string& directory) {
    int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = directory + "/.palimar-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

// ---- text held for later --------------------------------------------------------------

HeldText::HeldText(HeldText&& other) noexcept { *this = std::move(other); }

HeldText& HeldText::operator=(HeldText&& other) noexcept {
    if (this == &other) return *this;
    drop();
    buffer_ = std::move(other.buffer_);
    fd_ = other.fd_;
    in_file_ = other.in_file_;
    spill_directory_ = std::move(other.spill_directory_);
    memory_limit = other.memory_limit;
    other.buffer_.clear();
    other.fd_ = -1;
    other.in_file_ = 0;
    return *this;
}

HeldText::~HeldText() { drop(); }

void HeldText::drop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    in_file_ = 0;
    buffer_.clear();
}

bool HeldText::empty() const { return in_file_ == 0 && buffer_.empty(); }

bool HeldText::add(std::string_view text, std::string& error) {
    buffer_ += text;
    if (buffer_.size() <= memory_limit) return true;
    if (fd_ < 0) {
        std::string directory = environment("TMPDIR");
        if (directory.empty()) directory = "/tmp";
        fd_ = open_unlinked_file(directory);
        if (fd_ < 0) {
            error = directory + ": " + std::strerror(errno);
            return false;
        }
        spill_directory_ = directory;
    }
    for (size_t done = 0; done < buffer_.size();) {
        const ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = spill_directory_ + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    in_file_ += buffer_.size();
    buffer_.clear();
    return true;
}

namespace {

// Hands the text to `each` piece by piece, the file's first; false when the file could not
// be read (`error` says why) or `each` said no.
template <typename Each>
bool each_piece(int fd, uint64_t in_file, const std::string& buffer, const std::string& directory,
                std::string& error, Each&& each) {
    std::string piece(std::min<uint64_t>(in_file, 64 * 1024), '\0');
    for (uint64_t at = 0; at < in_file;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), in_file - at));
        const ssize_t n = pread(fd, piece.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = directory + ": " + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        if (!each(std::string_view(piece.data(), static_cast<size_t>(n)))) return false;
        at += static_cast<uint64_t>(n);
    }
    return buffer.empty() || each(std::string_view(buffer));
}

}  // namespace

bool HeldText::add(HeldText& other, std::string& error) {
    if (empty()) {
        const size_t limit = memory_limit;
        *this = std::move(other);
        memory_limit = limit;
        return true;
    }
    const bool added = each_piece(other.fd_, other.in_file_, other.buffer_, other.spill_directory_, error,
                                  [&](std::string_view text) { return add(text, error); });
    other.drop();
    return added;
}

bool HeldText::write_to(std::FILE* out, size_t skip, std::string& error) {
    bool written = true;
    const bool read = each_piece(fd_, in_file_, buffer_, spill_directory_, error, [&](std::string_view text) {
        const size_t left_out = std::min(skip, text.size());
        skip -= left_out;
        text.remove_prefix(left_out);
        written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        return written;
    });
    drop();
    return read && written;
}

namespace {

// The closing lines of every record: an empty line and " -" 39 times, 78 characters.
constexpr char kRecordEnd[] =
    "\r\n - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\r\n";
constexpr size_t kRecordEndSize = sizeof kRecordEnd - 1;
static_assert(kRecordEndSize == kRecordSeparator.size() + 4 &&
              std::string_view(kRecordEnd).substr(2, kRecordSeparator.size()) == kRecordSeparator);

// The open log that an exit by a signal closes: the last one opened and not yet closed.
LogFile* volatile g_exit_log = nullptr;

// One append to the log, holding the lock that every session takes for its appends, its
// bytes written piece by piece. When a write stops short (a full disk, a size limit) the
// file is cut back to the end of the last whole line the append wrote, so that the next
// record starts on a line of its own. Only async-signal-safe calls.
struct Append {
    int fd = -1;
    size_t done = 0;        // bytes written
    size_t whole = 0;       // of them, up to the end of the last whole line
    bool after_cr = false;  // the last byte written was a CR
    int failure = 0;        // the errno value of the failure (ENOSPC when none was given)
};

void begin_append(Append& a, int fd) {
    a = Append{};
    a.fd = fd;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void append_piece(Append& a, const char* bytes, size_t size) {
    size_t at = 0;
    while (a.failure == 0 && at < size) {
        const ssize_t n = write(a.fd, bytes + at, size - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            a.failure = n < 0 ? errno : ENOSPC;
            break;
        }
        for (size_t i = at; i < at + static_cast<size_t>(n); ++i) {
            if (bytes[i] == '\n' && a.after_cr) a.whole = a.done + (i - at) + 1;
            a.after_cr = bytes[i] == '\r';
        }
        a.done += static_cast<size_t>(n);
        at += static_cast<size_t>(n);
    }
}

// Ends the append; returns 0 or the errno value of its failure.
int end_append(Append& a) {
    if (a.failure != 0 && a.done > a.whole) {
        // With O_APPEND the offset is the end of what this append put there; the lock
        // keeps other sessions from appending behind it.
        const off_t end = lseek(a.fd, 0, SEEK_CUR);
        struct stat st;
        if (end >= static_cast<off_t>(a.done) && fstat(a.fd, &st) == 0 && st.st_size == end)
            (void)!ftruncate(a.fd, end - static_cast<off_t>(a.done - a.whole));
    }
    flock(a.fd, LOCK_UN);
    return a.failure;
}

int append_whole_lines(int fd, const char* bytes, size_t size) {
    Append a;
    begin_append(a, fd);
    append_piece(a, bytes, size);
    return end_append(a);
}

// Puts `size` bytes of whole lines aside for the record's end; false with a reason when
// they could not be (they are lost; what was put aside before stays).
bool put_aside(LogFile& log, const char* bytes, size_t size, std::string& error) {
    // A record's lines beyond kLogGather wait in a file of their own beside the log, and go
    // to the log with the rest at the record's end, in one append: so no session's lines
    // come between them, however long the record. Without such a file the lines go to the
    // log at once, as they come.
    if (log.spill_fd < 0) log.spill_fd = open_unlinked_file(log.directory);
    if (log.spill_fd < 0) {
        Append a;
        begin_append(a, log.fd);
        append_piece(a, bytes, size);
        const int failure = end_append(a);
        if (a.whole > 0) log.record_started = true;
        if (failure != 0) error = std::strerror(failure);
        return failure == 0;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(log.spill_fd, bytes + done, size - done, static_cast<off_t>(log.spilled + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::strerror(n < 0 ? errno : ENOSPC);
            (void)!ftruncate(log.spill_fd, static_cast<off_t>(log.spilled));
            return false;
        }
        done += static_cast<size_t>(n);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    log.spilled += size;
    log.record_started = true;
    return true;
}

// Appends the record so far, what was put aside first, then what has gathered; returns 0
// or the errno value of the failure. Only async-signal-safe calls.
int append_record(LogFile& log) {
    // Emptied first: a signal that ends the program during the append does not append
    // these lines a second time.
    const uint64_t spilled = log.spilled;
    const size_t gathered = log.gathered_size;
    log.spilled = 0;
    log.gathered_size = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // A record none of whose lines were kept has nothing to close.
    if ((spilled == 0 && gathered == 0) || (log.lines_lost && !log.record_started)) return 0;
    Append a;
    begin_append(a, log.fd);
    char chunk[16 * 1024];
    for (uint64_t at = 0; at < spilled && a.failure == 0;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, spilled - at));
        const ssize_t n = pread(log.spill_fd, chunk, want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            a.failure = n < 0 ? errno : EIO;
            break;
        }
        append_piece(a, chunk, static_cast<size_t>(n));
        at += static_cast<uint64_t>(n);
    }
    if (a.failure == 0 && gathered > 0) append_piece(a, log.gathered.get(), gathered);
    if (log.spill_fd >= 0) (void)!ftruncate(log.spill_fd, 0);
    return end_append(a);
}

// Lines of the record are lost: its end closes what of it was kept, if anything was.
bool lost(LogFile& log) {
    log.lines_lost = true;
    return false;
}

// The gathered lines' room: kLogGather bytes and the record's closing lines after them.
constexpr size_t kGatherRoom = kLogGather + kRecordEndSize;

// Adds whole lines to the gathered ones, putting those aside first when kLogGather bytes
// would be exceeded; lines longer than that are put aside on their own.
bool gather(LogFile& log, std::string_view lines, std::string& error) {
    if (!log.gathered) log.gathered = std::make_unique<char[]>(kGatherRoom);
    if (log.gathered_size + lines.size() > kLogGather) {
        const size_t size = log.gathered_size;
        log.gathered_size = 0;  // a signal now appends only what was put aside
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (!put_aside(log, log.gathered.get(), size, error)) return lost(log);
    }
    if (lines.size() > kLogGather && !put_aside(log, lines.data(), lines.size(), error)) return lost(log);
    if (lines.size() > kLogGather) return true;
    std::memcpy(log.gathered.get() + log.gathered_size, lines.data(), lines.size());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    log.gathered_size += lines.size();
    return true;
}

// Puts the closing lines after the gathered ones, where room is always kept for them.
void gather_record_end(LogFile& log) {
    if (!log.gathered) log.gathered = std::make_unique<char[]>(kGatherRoom);
    std::memcpy(log.gathered.get() + log.gathered_size, kRecordEnd, kRecordEndSize);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    log.gathered_size += kRecordEndSize;
}

// Why an existing log is not ours to append to, or "" when it is.
const char* refusal(const struct stat& st) {
    if (st.st_uid != geteuid()) return "it belongs to another user";
    if (st.st_nlink > 1) return "it has other names (hard links)";
    return "";
}

}  // namespace

LogFile::~LogFile() {
    if (g_exit_log == this) g_exit_log = nullptr;
}

bool open_log(LogFile& log, const std::string& path, std::string& error) {
    log.fd = log.spill_fd = -1;
    log.gathered_size = 0;
    log.spilled = 0;
    log.record_started = log.lines_lost = false;
    // The log usually lives in a shared temporary directory: never follow a link there,
    // never open anything but a regular file of our own with no other name, and keep it
    // private to the user.
    const int fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, error);
    if (fd < 0) return false;
    struct stat st;
    const char* refused = fstat(fd, &st) != 0 ? std::strerror(errno) : refusal(st);
    if (*refused != '\0') {
        error = refused;
        close(fd);
        return false;
    }
    log.fd = fd;
    const size_t slash = path.find_last_of('/');
    log.directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    g_exit_log = &log;
    return true;
}

bool write_log_line(LogFile& log, std::string_view text, std::string& error) {
    if (log.fd < 0) {
        error = "the log is not open";
        return false;
    }
    std::string line(text);
    line += "\r\n";
    return gather(log, line, error);
}

bool end_log_record(LogFile& log, std::string& error) {
    if (log.fd < 0) {
        error = "the log is not open";
        return false;
    }
    gather_record_end(log);
    const int failure = append_record(log);
    if (failure != 0) error = std::strerror(failure);
    close_log(log);
    return failure == 0;
}

void close_log(LogFile& log) {
    if (g_exit_log == &log) g_exit_log = nullptr;
    if (log.fd >= 0) close(log.fd);
    if (log.spill_fd >= 0) close(log.spill_fd);
    log.fd = log.spill_fd = -1;
    log.gathered_size = 0;
    log.spilled = 0;
    log.record_started = log.lines_lost = false;
}

void end_log_record_at_exit() {
    LogFile* log = g_exit_log;
    if (log == nullptr || log->fd < 0) return;
    g_exit_log = nullptr;
    if (log->gathered) {
        gather_record_end(*log);
        append_record(*log);
    } else {
        append_whole_lines(log->fd, kRecordEnd, kRecordEndSize);
    }
    close(log->fd);
    log->fd = -1;
}

}  // namespace platform
