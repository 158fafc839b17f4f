// The termination flag and the handlers that end the process. The flag and the terminal's
// restore are the process's only mutable globals besides the interactive machine's signal
// state and the open log that an exit by a signal closes (files.cpp); a handler can reach
// nothing else.
#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/files.h"

namespace platform {

namespace {

volatile sig_atomic_t g_termination = 0;
void (*volatile g_restore)() = nullptr;

// What every ending from a handler does first: the terminal, then the log's record.
void put_back() {
    if (void (*restore)() = g_restore) restore();
    end_log_record_at_exit();
}

void on_termination(int sig) {
    if (g_termination == 0) {
        g_termination = sig;
        return;
    }
    // The second one: the user insists. Leave now.
    put_back();
    _exit(128 + sig);
}

void on_fatal(int sig) {
    put_back();
    // The handler was installed with SA_RESETHAND: the default action follows.
    raise(sig);
}

void on_failed_allocation() {
    put_back();
    static const char kMessage[] = "palimar: out of memory\n";
    (void)!write(2, kMessage, sizeof kMessage - 1);
    _exit(2);
}

}  // namespace

void catch_termination_signals() {
    // No SA_RESTART: a blocking read of the input returns, so the program notices.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) install_signal_handler(sig, on_termination, 0);
}

int termination_signal() { return g_termination; }

void catch_fatal_signals() {
    for (int sig : {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                    SIGTRAP, SIGSYS, SIGVTALRM, SIGPROF,
#ifdef SIGPWR
                    SIGPWR,
#endif
#ifdef SIGSTKFLT
                    SIGSTKFLT,
#endif
         })
        install_signal_handler(sig, on_fatal, static_cast<int>(SA_RESETHAND | SA_NODEFER));
    signal(SIGXFSZ, SIG_IGN);
    std::set_new_handler(on_failed_allocation);
}

void set_emergency_restore(void (*restore)()) { g_restore = restore; }

void install_signal_handler(int sig, void (*handler)(int), int flags) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

}  // namespace platform
