/*
 * Creates and deletes scratch directories, and mounts a size-limited tmpfs inside a private
 * namespace.
 */
#include "support/temp_dir.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace support {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / (prefix + "-XXXXXX")).string();
    // mkdtemp overwrites the X's in pattern, which then holds the real name.
    if (!error && mkdtemp(pattern.data()) != nullptr) path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
}

bool mount_small_tmpfs(const std::string& where, const std::string& size) {
    // Without root, only a new user namespace grants the right to mount.
    if (unshare(geteuid() == 0 ? CLONE_NEWNS : (CLONE_NEWUSER | CLONE_NEWNS)) != 0) return false;
    // Stops the tmpfs mount propagating back to the parent namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

}  // namespace support
