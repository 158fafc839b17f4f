// The interactive machine's signals: whatever ends the process puts the terminal back first
// (async-signal-safe calls only); Ctrl-Z and its resume are flags.
#pragma once

#include <signal.h>
#include <termios.h>

namespace platform {

// The termination and fatal signals as signals.h catches them, the terminal put back
// (as set_emergency_terminal and set_emergency_alternate_screen say) before any of them
// ends the process.
void catch_terminal_signals();

// The terminal settings to put back on `fd` if the process dies by a signal; `restore`
// null forgets them. `cursor_fd` >= 0: the show-cursor code is written there too.
void set_emergency_terminal(int fd, const termios* restore, int cursor_fd);

// The terminal display says where the alternate screen is on (`fd`), or -1 when it left it:
// a dying process leaves it too.
void set_emergency_alternate_screen(int fd);

// Blocks the signals that end or stop a wait (SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT)
// and returns the mask before: ppoll() lets them in with it, so that one arriving just
// before the wait cannot leave it sleeping; sigprocmask(SIG_SETMASK) puts it back.
sigset_t block_wait_signals();

// SIGTSTP (Ctrl-Z) and SIGCONT set flags that the interactive machine takes at its next
// poll: it restores the terminal, stops, and takes raw mode back on resume.
void catch_job_control_signals();
bool take_suspend_request();
bool take_continued();
// Stops the process as the default SIGTSTP action would, returning once it continues.
void suspend_process();

}  // namespace platform
