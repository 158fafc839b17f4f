/*
 * Reads a file whole in binary mode, and lists a folder's GIF files in a repeatable order.
 */
#include "support/file_bytes.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace support {

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> gif_files(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With `ec`, a folder that cannot be opened gives an empty range instead of throwing.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".gif") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace support
