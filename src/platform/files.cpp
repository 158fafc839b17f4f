// Files and environment with DOS semantics on POSIX: both separators, names without case,
// only regular files; the log appended without following links.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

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
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
    return std::fread(into, 1, count, file.handle);
}

uint32_t input_position(InputFile& file) {
    if (file.handle == nullptr) return 0;
    const off_t at = ftello(file.handle);
    if (at < 0) return 0;
    return at > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(at);
}

void seek_input(InputFile& file, uint32_t position) {
    if (file.handle == nullptr) return;
    fseeko(file.handle, static_cast<off_t>(position), SEEK_SET);
}

void close_input(InputFile& file) {
    if (file.handle != nullptr) std::fclose(file.handle);
    file.handle = nullptr;
}

bool open_log(LogFile& log, const std::string& path, std::string& error) {
    log.fd = -1;
    // The log usually lives in a shared temporary directory: never follow a link there,
    // never open anything but a regular file, and keep it private to the user.
    const int fd = open_regular(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, error);
    if (fd < 0) return false;
    log.fd = fd;
    return true;
}

bool write_log_line(LogFile& log, std::string_view text, std::string& error) {
    if (log.fd < 0) {
        error = "the log is not open";
        return false;
    }
    std::string line(text);
    line += "\r\n";
    // One write per line, so a killed program loses nothing it already reported.
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(log.fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? std::strerror(errno) : "nothing could be written";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void close_log(LogFile& log) {
    if (log.fd >= 0) close(log.fd);
    log.fd = -1;
}

}  // namespace platform
