#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace support {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / (prefix + "-XXXXXX")).string();
    if (!error && mkdtemp(pattern.data()) != nullptr) path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
}

}  // namespace support
