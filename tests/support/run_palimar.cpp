// Runs palimar --headless as a child process with pipes for its standard streams.
#include "support/run_palimar.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

// Gives one child process a directory of its own, feeds it input while gathering both its outputs,
// and hands back its exit status and log. Files, arguments and environment are all prepared before
// the fork, so the child's side has only system calls to make before execve. The parent then polls
// the pipes until both outputs are closed or the deadline passes, and reaps the child either way.
// The log has to be read before the directory is removed at the end.
extern char** environ;

namespace support {

namespace {

namespace fs = std::filesystem;

// mkdtemp writes the name it chose over the X's in place, so `pattern` is the finished path
// afterwards. An empty string means failure.
std::string make_run_dir() {
    std::string pattern = (fs::temp_directory_path() / "palimar-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// TEMP and TMP of the tests' own environment are always dropped, so nullopt really leaves them
// unset, while an empty string gives the entry "TMP=". TMPDIR is dropped only when the run brings
// its own, which keeps the name from appearing twice.
std::vector<std::string> child_environment(const PalimarRun& run, const std::string& dir) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry(*e);
        if (entry.starts_with("TEMP=") || entry.starts_with("TMP=")) continue;
        if (run.tmpdir && entry.starts_with("TMPDIR=")) continue;
        env.emplace_back(entry);
    }
    if (run.temp) env.push_back("TEMP=" + with_dir(*run.temp, dir));
    if (run.tmp) env.push_back("TMP=" + with_dir(*run.tmp, dir));
    if (run.tmpdir) env.push_back("TMPDIR=" + with_dir(*run.tmpdir, dir));
    return env;
}

// The result points into the strings' own buffers, so `strings` must outlive it unchanged. execve
// finds the end of the list by the null pointer.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The order matters: files are written before any loses its permissions, and hard links need their
// existing file. Only `files` get their parent directories made; a FIFO or link in a subdirectory
// relies on `dirs` or `files` for it.
void place_files(const PalimarRun& run, const std::string& dir) {
    for (const std::string& d : run.dirs) fs::create_directories(fs::path(dir) / d);
    for (const auto& [name, bytes] : run.files) {
        fs::path path = fs::path(dir) / name;
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before later steps change its mode.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    for (const std::string& name : run.fifos)
        if (mkfifo((fs::path(dir) / name).c_str(), 0600) != 0) std::perror("mkfifo");
    for (const auto& [name, target] : run.symlinks)
        fs::create_symlink(with_dir(target, dir), fs::path(dir) / name);
    for (const std::string& name : run.unreadable)
        fs::permissions(fs::path(dir) / name, fs::perms::none);
    for (const auto& [name, existing] : run.hard_links)
        fs::create_hard_link(fs::path(dir) / existing, fs::path(dir) / name);
    for (const std::string& name : run.planted) {
        const fs::path path = fs::path(dir) / name;
        // Setting the mode explicitly gives 0666 whatever the umask was when the file was written.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
        if (chown(path.c_str(), kOtherUser, kOtherUser) != 0) std::perror("chown");
    }
}

// Feeds stdin and collects stdout and stderr until the child closes them or the time is up.
bool pump(int in_fd, int out_fd, int err_fd, const std::string& input, PalimarResult& result,
          std::chrono::steady_clock::time_point deadline) {
    size_t written = 0;
    // With nothing to send, closing at once lets the child see the end of its input.
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    auto close_all = [&] {
        for (int fd : {in_fd, out_fd, err_fd})
            if (fd >= 0) close(fd);
    };
    char buffer[65536];
    while (out_fd >= 0 || err_fd >= 0) {
        // Worked out anew each round, so the deadline bounds the whole run and not each wait. Less
        // than a millisecond left is cut to 0 and counts as time up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            close_all();
            return false;
        }
        // poll skips negative descriptors and gives them revents 0, so a stream already closed
        // needs no case of its own.
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (poll(fds, 3, static_cast<int>(left)) < 0) {
            if (errno == EINTR) continue;
            close_all();
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out_fd : err_fd;
            // Any event leads to a read, not just POLLIN: a hang-up may come alone, and only the
            // read returning 0 closes the stream and lets the loop end.
            if (fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fd);
                fd = -1;
            }
        }
        if (in_fd >= 0 && fds[2].revents != 0) {
            // The write may take only part. Of 100000 bytes, one that takes 65536 leaves 34464 for
            // later rounds.
            const ssize_t n = write(in_fd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            // An error such as EPIPE, from a child that closed its input, counts the rest as sent,
            // so that the pipe is closed below instead of polled again.
            if (n < 0 && errno != EINTR && errno != EAGAIN) written = input.size();
            if (written == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    close_all();
    return true;
}

}  // namespace

std::string with_dir(std::string text, const std::string& dir) {
    // The search goes on after the inserted text, so a "{dir}" inside `dir` itself is not expanded
    // again. With dir "/t", "{dir}/a:{dir}/b" becomes "/t/a:{dir}/b", then "/t/a:/t/b".
    for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + dir.size()))
        text.replace(at, 5, dir);
    return text;
}

PalimarResult run_palimar(const PalimarRun& run) {
    PalimarResult result;
    result.dir = make_run_dir();
    if (result.dir.empty()) {
        result.err = "cannot make a run directory";
        return result;
    }
    place_files(run, result.dir);

    std::vector<std::string> argv_strings = {PALIMAR_BINARY};
    if (run.headless) argv_strings.push_back("--headless");
    for (const std::string& a : run.args) argv_strings.push_back(with_dir(a, result.dir));
    std::vector<std::string> env_strings = child_environment(run, result.dir);
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    // O_CLOEXEC closes the original ends at execve, while the copies dup2 makes stay open.
    // Otherwise the child would hold the write end of its own input and never see it end.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        result.err = "cannot make pipes";
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // _exit leaves without running the exit handlers or flushing the stdio buffers copied from
        // the parent. 126 and 127 reach the caller as the exit status.
        if (chdir(result.dir.c_str()) != 0) _exit(126);
        if (run.file_size_limit >= 0) {
            // SIGXFSZ keeps its default action: the program itself must see to it that a
            // write past the limit fails (EFBIG) instead of killing it.
            signal(SIGXFSZ, SIG_DFL);
            const rlimit limit = {static_cast<rlim_t>(run.file_size_limit), static_cast<rlim_t>(run.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (run.address_space_limit >= 0) {
            const rlimit limit = {static_cast<rlim_t>(run.address_space_limit),
                                  static_cast<rlim_t>(run.address_space_limit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent must give up the child's ends: while it held a write end, the outputs would never
    // reach their end and pump would run until the deadline.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A child that stops reading its input must not kill the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    // A blocking write of a long input could wait on a child that is itself waiting for its output
    // to be read, and neither would move.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeout_seconds);
    if (!pump(in_pipe[1], out_pipe[0], err_pipe[0], run.input, result, deadline)) {
        result.timed_out = true;
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal, the SIGKILL above included, has no exit status and gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

    const fs::path log_path = fs::path(result.dir) / run.log_name;
    if (fs::exists(log_path)) {
        result.log_exists = true;
        std::ifstream in(log_path, std::ios::binary);
        result.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The overload with an error code does not throw on a failed removal, so the result still
    // reaches the caller.
    std::error_code ignored;
    fs::remove_all(result.dir, ignored);
    return result;
}

}  // namespace support
