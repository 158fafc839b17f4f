// A pseudo-terminal for the tests: a child process (or a display in the test itself) on the
// slave side, the test reading and typing on the master side.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

namespace support {

// The terminal modes a program could leave changed.
struct TerminalModes {
    tcflag_t iflag = 0, oflag = 0, lflag = 0;
    cc_t vmin = 0, vtime = 0;
    bool operator==(const TerminalModes&) const = default;
};

TerminalModes terminal_modes(int fd);
// The modes of a terminal as a program finds it: those of a new pseudo-terminal.
TerminalModes fresh_terminal_modes();
std::string show(const TerminalModes& m);  // for failure messages

struct Pty {
    int master = -1, slave = -1;
    pid_t child = -1;
    std::string output;  // everything read from the master so far

    Pty() = default;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty();  // kills a child still running

    // Opens a rows x cols terminal; false when the system has no pseudo-terminals.
    bool open(int rows, int cols);

    // Runs `body` (which returns the exit status) in a child with the slave as its
    // controlling terminal and standard streams. The test keeps the slave open, so that it
    // can read the terminal's modes after the child is gone.
    bool start(const std::function<int()>& body);
    // Starts `argv` in `dir` like start(); TEMP and TMP removed from the environment, `env`
    // ("NAME=value") added. The test's side of the slave is closed.
    bool spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& dir = ".");

    // Reads what is there, waiting at most `ms` milliseconds for the first bytes.
    std::string read_some(int ms);
    // Reads until `text` appears in the output after `from`, or `seconds` pass; returns
    // whether it appeared.
    bool wait_for(const std::string& text, double seconds, size_t from = 0);
    void type(const std::string& keys);
    // Past the start-up's two "Press any key" screens (the consent question answered, if
    // asked) to the "Filename: " prompt; false when a screen does not come in time.
    bool pass_start_screens();

    // Waits up to `seconds` for the child to end, reading its output meanwhile and what it
    // wrote last; its wait status, or -1 when it did not end.
    int wait_status(double seconds);
    // The same, as an exit status (128 + the signal when a signal ended it), or -1.
    int wait_exit(double seconds);
};

}  // namespace support
