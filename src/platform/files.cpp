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
    file.handle = nullptr;
    const int fd = open_regular(path, O_RDONLY, error);
    if (fd < 0) return false;
    file.handle = fdopen(fd, "rb");
    if (file.handle == nullptr) {
        error = std::strerror(errno);
        close(fd);
        return false;
    }
    std::setvbuf(file.handle, nullptr, _IOFBF, kInputBuffer);
    return true;
}

size_t read_input(InputFile& file, uint8_t* into, size_t count) {
    if (file.handle == nullptr || count == 0) return 0;
    // One thread reads a file: no locking. A single byte (a sub-block's length) is the
    // common case of the image data.
    if (count == 1) {
        const int c = getc_unlocked(file.handle);
        if (c == EOF) return 0;
        *into = static_cast<uint8_t>(c);
        return 1;
    }
    return fread_unlocked(into, 1, count, file.handle);
}

uint64_t input_position(InputFile& file) {
    if (file.handle == nullptr) return 0;
    const off_t at = ftello(file.handle);
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}

uint64_t input_size(InputFile& file) {
    struct stat st {};
    if (file.handle == nullptr || fstat(fileno(file.handle), &st) != 0 || st.st_size < 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

void seek_input(InputFile& file, uint64_t position) {
    if (file.handle == nullptr) return;
    static_assert(sizeof(off_t) == 8, "file positions are 64 bits");
    const auto at = static_cast<off_t>(std::min<uint64_t>(position, INT64_MAX));
    fseeko(file.handle, at, SEEK_SET);
}

void close_input(InputFile& file) {
    if (file.handle != nullptr) std::fclose(file.handle);
    file.handle = nullptr;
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

// Appends `size` bytes of whole lines to the log in one write, holding the lock that every
// session takes for its appends. When the write stops short (a full disk, a size limit) the
// file is cut back to the end of the last whole line it wrote, so that the next record
// starts on a line of its own. Returns 0, or the errno value of the failure (ENOSPC when
// the system took nothing without saying why). Only async-signal-safe calls.
int append_whole_lines(int fd, const char* bytes, size_t size) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    size_t done = 0;
    int failure = 0;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (failure != 0 && done > 0) {
        size_t whole = done;
        while (whole > 0 && !(whole >= 2 && bytes[whole - 2] == '\r' && bytes[whole - 1] == '\n')) --whole;
        // With O_APPEND the offset is the end of what this write put there; the lock keeps
        // other sessions from appending behind it.
        const off_t end = lseek(fd, 0, SEEK_CUR);
        struct stat st;
        if (end >= static_cast<off_t>(done) && fstat(fd, &st) == 0 && st.st_size == end)
            (void)!ftruncate(fd, end - static_cast<off_t>(done - whole));
    }
    flock(fd, LOCK_UN);
    return failure;
}

// Appends what has gathered; false with a reason when that failed.
bool append_gathered(LogFile& log, std::string& error) {
    const size_t size = log.gathered_size;
    if (size == 0) return true;
    // Emptied first: a signal that ends the program during the write does not append
    // these lines a second time.
    log.gathered_size = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const int failure = append_whole_lines(log.fd, log.gathered.get(), size);
    if (failure == 0) return true;
    error = std::strerror(failure);
    return false;
}

// The gathered lines' room: kLogGather bytes and the record's closing lines after them.
constexpr size_t kGatherRoom = kLogGather + kRecordEndSize;

// Adds whole lines to the gathered ones, appending first when kLogGather bytes would be
// exceeded; lines longer than that are appended on their own.
bool gather(LogFile& log, std::string_view lines, std::string& error) {
    if (!log.gathered) log.gathered = std::make_unique<char[]>(kGatherRoom);
    if (log.gathered_size + lines.size() > kLogGather && !append_gathered(log, error)) return false;
    if (lines.size() > kLogGather) {
        const int failure = append_whole_lines(log.fd, lines.data(), lines.size());
        if (failure != 0) error = std::strerror(failure);
        return failure == 0;
    }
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
    log.fd = -1;
    log.gathered_size = 0;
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
    const bool appended = append_gathered(log, error);
    close_log(log);
    return appended;
}

void close_log(LogFile& log) {
    if (g_exit_log == &log) g_exit_log = nullptr;
    if (log.fd >= 0) close(log.fd);
    log.fd = -1;
    log.gathered_size = 0;
}

void end_log_record_at_exit() {
    LogFile* log = g_exit_log;
    if (log == nullptr || log->fd < 0) return;
    g_exit_log = nullptr;
    if (log->gathered) {
        gather_record_end(*log);
        const size_t size = log->gathered_size;
        log->gathered_size = 0;
        append_whole_lines(log->fd, log->gathered.get(), size);
    } else {
        append_whole_lines(log->fd, kRecordEnd, kRecordEndSize);
    }
    close(log->fd);
    log->fd = -1;
}

}  // namespace platform
