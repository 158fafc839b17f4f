// A whole file's bytes, for comparing what a run wrote.
#pragma once

#include <string>

namespace support {

// The bytes of the file at `path`; empty when it is missing or unreadable.
std::string file_bytes(const std::string& path);

}  // namespace support
