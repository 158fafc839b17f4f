// Runs the real palimar binary headless in a fresh directory: stdin bytes in, console text,
// exit status and the log file's bytes out. A run that hangs is killed after a timeout.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace support {

struct PalimarRun {
    bool headless = true;           // --headless first
    std::vector<std::string> args;  // after --headless
    std::string input;              // the keystrokes and typed lines, as a terminal sends them
    // TEMP and TMP: nullopt = unset, "" = set but empty. "{dir}" stands for the run's
    // directory, also in args.
    std::optional<std::string> temp = "{dir}";
    std::optional<std::string> tmp;
    // TMPDIR ("{dir}" as above): nullopt = as the tests' own environment has it.
    std::optional<std::string> tmpdir;
    std::vector<std::pair<std::string, std::string>> files;  // relative name, bytes
    std::vector<std::string> dirs;                            // relative directories to make
    std::vector<std::string> fifos;                           // relative names made as FIFOs
    std::vector<std::pair<std::string, std::string>> symlinks;  // relative name, target
    std::vector<std::string> unreadable;                      // files given mode 000
    std::vector<std::pair<std::string, std::string>> hard_links;  // relative name, existing file
    // Files given mode 0666 and to another user (kOtherUser); only root can arrange it.
    std::vector<std::string> planted;
    std::string log_name = "$gifinfo.log";                    // where the log is looked for
    long file_size_limit = -1;  // >= 0: the child may write files no larger (a full disk)
    long address_space_limit = -1;  // >= 0: the child's address space in bytes (ulimit -v)
    int timeout_seconds = 60;
};

struct PalimarResult {
    std::string out;           // standard output: the console text
    std::string err;           // standard error
    int status = -1;           // exit status; -1 when the process did not exit normally
    bool timed_out = false;
    std::string dir;           // the run's directory (removed after the run)
    bool log_exists = false;
    std::string log;           // the bytes of the log file
};

// The owner of PalimarRun::planted files: the traditional "nobody".
constexpr unsigned kOtherUser = 65534;

PalimarResult run_palimar(const PalimarRun& run);

// `text` with every "{dir}" replaced by `dir`.
std::string with_dir(std::string text, const std::string& dir);

}  // namespace support
