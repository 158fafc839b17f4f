// Signals, for both machines: SIGINT, SIGTERM and SIGHUP only set a flag, and the program
// winds down at its next safe point; a second one ends the process at once. Every other
// signal that would end the process closes the log's record first, and puts the terminal
// back where the interactive machine said how.
#pragma once

namespace platform {

// From now on SIGINT, SIGTERM and SIGHUP set the flag; the machines' stopping() turns true
// once one arrived. A second one ends the process with 128 + it, the terminal put back and
// the log's record closed.
void catch_termination_signals();
// The termination signal that arrived (SIGINT, SIGTERM or SIGHUP), 0 when none; the
// program then exits with 128 + it.
int termination_signal();

// From now on SIGQUIT, the crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and
// every other signal whose default action ends the process (SIGUSR1, SIGUSR2, SIGALRM,
// SIGXCPU, SIGTRAP, SIGSYS, SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT) put the terminal back
// and close the log's record, then the process dies of the signal, so that the exit status
// and a core dump stay as the system gives them. SIGXFSZ is ignored: a write past the
// file-size limit fails (EFBIG) and takes the log's cut-back path. A failed allocation
// ends the program the same way, with "palimar: out of memory" and status 2.
void catch_fatal_signals();

// What puts the terminal back when a handler ends the process: run before anything else
// there. Async-signal-safe; null (the default) for nothing to put back.
void set_emergency_restore(void (*restore)());

// sigaction with `handler`, an empty mask and `flags`.
void install_signal_handler(int sig, void (*handler)(int), int flags);
}  // namespace platform
