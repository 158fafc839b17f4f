// A whole file's bytes, for comparing what a run wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace support {

// The bytes of the file at `path`; empty when it is missing or unreadable.
std::string file_bytes(const std::string& path);

// The GIF files (".gif") of folder `dir` in name order; none when it is missing.
std::vector<std::filesystem::path> gif_files(const std::filesystem::path& dir);

}  // namespace support
