// The interactive machine's signals: termination signals set the shared flag (a second one
// puts the terminal back before the process ends); a crash puts the terminal back with
// async-signal-safe calls before the process dies; Ctrl-Z and its resume are flags.
#pragma once

#include <termios.h>

namespace platform {

// SIGINT, SIGTERM and SIGHUP as catch_termination_signals (signals.h) sets them, with
// the terminal put back when a second one ends the process.
void catch_terminal_termination_signals();

// The terminal settings to put back on `fd` if the process dies by a signal; `restore`
// null forgets them. `cursor_fd` >= 0: the show-cursor code is written there too.
void set_emergency_terminal(int fd, const termios* restore, int cursor_fd);

// The terminal display says where the alternate screen is on (`fd`), or -1 when it left it:
// a dying process leaves it too.
void set_emergency_alternate_screen(int fd);

// SIGQUIT and the crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): restore the
// terminal, then die of the signal, so that the exit status and a core dump stay as the
// system gives them.
void catch_crash_signals();

// SIGTSTP (Ctrl-Z) and SIGCONT set flags that the interactive machine takes at its next
// poll: it restores the terminal, stops, and takes raw mode back on resume.
void catch_job_control_signals();
bool take_suspend_request();
bool take_continued();
// Stops the process as the default SIGTSTP action would, returning once it continues.
void suspend_process();

}  // namespace platform
