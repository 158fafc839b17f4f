// A fresh directory under the system's temporary directory, removed with everything in it
// when the object goes.
#pragma once

#include <string>

namespace support {

struct TempDir {
    // Makes <temp>/<prefix>-XXXXXX; `path` stays empty when it cannot be made.
    explicit TempDir(const std::string& prefix = "palimar-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path;
};

// In a child process: its own mount namespace (and user namespace when not root) with a
// tmpfs of `size` (8 KiB unless said) over `where`, a disk that fills up. False when the
// system does not allow it.
bool mount_small_tmpfs(const std::string& where, const std::string& size = "8k");

}  // namespace support
