// Termination signals, for both machines: SIGINT, SIGTERM and SIGHUP only set a flag, and
// the program winds down at its next safe point; a second one ends the process at once.
#pragma once

namespace platform {

// From now on SIGINT, SIGTERM and SIGHUP set the flag; the machines' stopping() turns true
// once one arrived. (The interactive machine installs handlers of its own that also put
// the terminal back before a second signal ends the process.)
void catch_termination_signals();
// The termination signal that arrived (SIGINT, SIGTERM or SIGHUP), 0 when none; the
// program then exits with 128 + it.
int termination_signal();

// For a termination handler: notes `sig` as the termination signal; false when one had
// arrived already, and the process should leave now. Async-signal-safe.
bool note_termination(int sig);
// sigaction with `handler`, an empty mask and `flags`.
void install_signal_handler(int sig, void (*handler)(int), int flags);

}  // namespace platform
