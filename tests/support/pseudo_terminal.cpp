/*
 * Runs a child process on the slave side of a pseudo-terminal while the caller types and reads on
 * the master side. open must succeed before start or spawn, which forks the child. Everything read
 * is added to output, which wait_for searches and the wait functions keep filling while the child
 * runs. The destructor ends a child that has not been waited for and closes both sides.
 */
#include "support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace support {

// The structure starts at zero, so a descriptor that is no terminal gives all-zero modes.
TerminalModes terminal_modes(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    return {t.c_iflag, t.c_oflag, t.c_lflag, t.c_cc[VMIN], t.c_cc[VTIME]};
}

TerminalModes fresh_terminal_modes() {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
    const TerminalModes modes = terminal_modes(slave);
    close(master);
    close(slave);
    return modes;
}

// The flag words are shown in octal, the two control characters in decimal.
std::string show(const TerminalModes& m) {
    char text[96];
    std::snprintf(text, sizeof text, "iflag %o oflag %o lflag %o vmin %d vtime %d",
                  static_cast<unsigned>(m.iflag), static_cast<unsigned>(m.oflag),
                  static_cast<unsigned>(m.lflag), m.vmin, m.vtime);
    return text;
}

Pty::~Pty() {
    // child is -1 once wait_status has collected it, so a process number the system may have given
    // out again is not killed. The wait after the kill leaves no zombie.
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
}

bool Pty::open(int rows, int cols) {
    // O_NOCTTY, here and for the slave, keeps the terminal from becoming the test's own
    // controlling terminal.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    const char* name = ptsname(master);
    if (name == nullptr) return false;
    slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) return false;
    // The size is set before any child exists, so a program finds it at its first look.
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master, TIOCSWINSZ, &ws);
    return true;
}

bool Pty::start(const std::function<int()>& body) {
    if (master < 0 || slave < 0) return false;
    child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // A new session comes first: only a session leader without a terminal can take the slave
        // as its controlling one.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        // A slave that is itself descriptor 0, 1 or 2 must stay open as a standard stream.
        if (slave > 2) close(slave);
        // _exit leaves without running the exit handlers or flushing the stdio buffers copied from
        // the test process.
        _exit(body());
    }
    return true;
}

bool Pty::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::string& dir) {
    const bool started = start([&] {
        // The directory changes before execv, so a relative argv[0] is looked up from dir; PATH is
        // not searched. 126 and 127 follow the shell's statuses for a command that could not be
        // run.
        if (chdir(dir.c_str()) != 0) return 126;
        unsetenv("TEMP");
        unsetenv("TMP");
        // putenv keeps the pointer it is given, which holds here because the strings outlive the
        // exec.
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        return 127;
    });
    if (!started) return false;
    // With this side closed the child's descriptors are the only slave ends, so reads from the
    // master stop waiting once it is gone.
    close(slave);
    slave = -1;
    return true;
}

std::string Pty::read_some(int ms) {
    std::string got;
    pollfd pfd{master, POLLIN, 0};
    // Only the first wait lasts ms; after some bytes have come, what is ready is taken without
    // waiting.
    while (::poll(&pfd, 1, got.empty() ? ms : 0) > 0 && (pfd.revents & POLLIN)) {
        char buf[65536];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    output += got;
    return got;
}

bool Pty::pass_start_screens() {
    if (!wait_for("Press any key", 10)) return false;
    type(" ");
    if (!wait_for("Current video mode", 10)) return false;
    // Searched from the mode text on, or the first screen's "Press any key", still in output,
    // would match at once.
    if (!wait_for("Press any key", 10, output.find("Current video mode"))) return false;
    type(" ");
    return wait_for("Filename: ", 10);
}

bool Pty::wait_for(const std::string& text, double seconds, size_t from) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // All of output is searched each time, so text split between two reads is found, and text
    // already there succeeds even with no time left.
    while (output.find(text, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end) return false;
        read_some(50);
    }
    return true;
}

void Pty::type(const std::string& keys) {
    ssize_t n = ::write(master, keys.data(), keys.size());
    (void)n;
}

int Pty::wait_status(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            child = -1;
            read_some(50);  // what it wrote last
            return status;
        }
        // Reading goes on during the wait, because a child that fills the terminal's buffer would
        // block in its write and never end.
        read_some(20);
    }
    return -1;
}

int Pty::wait_exit(double seconds) {
    const int status = wait_status(seconds);
    if (status == -1) return -1;
    // An exit with 3 gives 3, and an end by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace support
