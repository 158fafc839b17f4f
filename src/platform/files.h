// Files and environment with DOS semantics: "\" and "/" both separate directories, a name
// not found as typed is looked up case-insensitively, only regular files exist.
#pragma once

#include <cstdint>
#include <cstdio>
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

// A file opened for binary reading, read through a buffer.
struct InputFile {
    std::FILE* handle = nullptr;
};
// Opens `path` for reading; false with a reason in `error` (strerror text) on failure.
bool open_input(InputFile& file, const std::string& path, std::string& error);
size_t read_input(InputFile& file, uint8_t* into, size_t count);  // the bytes actually present
uint32_t input_position(InputFile& file);
void seek_input(InputFile& file, uint32_t position);
void close_input(InputFile& file);

// The log: opened for appending without following a symbolic link, only a regular file,
// created with mode 0600. Each line is written through at once (bytes + CR LF).
struct LogFile {
    int fd = -1;
};
bool open_log(LogFile& log, const std::string& path, std::string& error);
bool write_log_line(LogFile& log, std::string_view text, std::string& error);
void close_log(LogFile& log);

}  // namespace platform
