// The termination flag. It is the process's only mutable global besides the interactive
// machine's signal state and the open log that an exit by a signal closes (files.cpp); a
// handler can reach nothing else.
#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/files.h"

namespace platform {

namespace {

volatile sig_atomic_t g_termination = 0;

void on_termination(int sig) {
    if (note_termination(sig)) return;
    // The second one: the user insists. Leave now, the log's record appended and closed.
    end_log_record_at_exit();
    _exit(128 + sig);
}

}  // namespace

void catch_termination_signals() {
    // No SA_RESTART: a blocking read of the input returns, so the program notices.
    install_signal_handler(SIGINT, on_termination, 0);
    install_signal_handler(SIGTERM, on_termination, 0);
    install_signal_handler(SIGHUP, on_termination, 0);
}

int termination_signal() { return g_termination; }

bool note_termination(int sig) {
    if (g_termination != 0) return false;
    g_termination = sig;
    return true;
}

void install_signal_handler(int sig, void (*handler)(int), int flags) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

}  // namespace platform
