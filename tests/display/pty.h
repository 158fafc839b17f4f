// A pseudo-terminal for the display tests: the program (or a display) on the slave side,
// the test reading and typing on the master side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace pty {

struct Pty {
    int master = -1, slave = -1;
    pid_t child = -1;
    std::string output;  // everything read from the master so far

    ~Pty() {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }

    // Opens a rows x cols terminal; false when the system has no pseudo-terminals.
    bool open(int rows, int cols) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        const char* name = ptsname(master);
        if (name == nullptr) return false;
        slave = ::open(name, O_RDWR | O_NOCTTY);
        if (slave < 0) return false;
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ioctl(master, TIOCSWINSZ, &ws);
        return true;
    }

    // Reads what is there, waiting at most `ms` milliseconds for the first bytes.
    std::string read_some(int ms) {
        std::string got;
        pollfd pfd{master, POLLIN, 0};
        while (::poll(&pfd, 1, got.empty() ? ms : 0) > 0 && (pfd.revents & POLLIN)) {
            char buf[65536];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        output += got;
        return got;
    }

    // Reads until `text` appears in the output after `from`, or `seconds` pass; returns
    // whether it appeared.
    bool wait_for(const std::string& text, double seconds, size_t from = 0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (output.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end) return false;
            read_some(50);
        }
        return true;
    }

    void type(const std::string& keys) {
        ssize_t n = ::write(master, keys.data(), keys.size());
        (void)n;
    }

    // Starts `argv` in `dir` with the slave as its controlling terminal and standard
    // streams; TEMP and TMP removed from the environment, `env` ("NAME=value") added.
    bool spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& dir = ".") {
        child = fork();
        if (child < 0) return false;
        if (child == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            close(master);
            if (slave > 2) close(slave);
            if (chdir(dir.c_str()) != 0) _exit(126);
            unsetenv("TEMP");
            unsetenv("TMP");
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(slave);
        slave = -1;
        return true;
    }

    // Waits up to `seconds` for the child to end; its exit status, or -1 when it did not.
    int wait_exit(double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                child = -1;
                read_some(0);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            read_some(20);
        }
        return -1;
    }
};

}  // namespace pty
