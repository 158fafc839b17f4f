// Signal handlers: flags for termination and job control, terminal restore for crashes.
// The flags are the process's only mutable globals; a handler can reach nothing else.
#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/backends.h"

namespace platform {

namespace {

volatile sig_atomic_t g_termination = 0;
volatile sig_atomic_t g_suspend = 0;
volatile sig_atomic_t g_continued = 0;

// What a dying process puts back on its terminal. Written only outside the handlers,
// while the signals that read it may arrive; `g_have_restore` is set last.
termios g_restore{};
int g_restore_fd = -1;
volatile sig_atomic_t g_have_restore = 0;
volatile sig_atomic_t g_cursor_fd = -1;

void restore_terminal_now() {
    if (!g_have_restore) return;
    tcsetattr(g_restore_fd, TCSANOW, &g_restore);
    if (g_cursor_fd >= 0) {
        static const char kShow[] = "\x1b[?25h";
        ssize_t ignored = write(g_cursor_fd, kShow, sizeof kShow - 1);
        (void)ignored;
    }
}

void on_termination(int sig) {
    if (g_termination != 0) {
        // The second one: the user insists. Leave now, terminal first.
        restore_terminal_now();
        _exit(128 + sig);
    }
    g_termination = sig;
}

void on_crash(int sig) {
    restore_terminal_now();
    // The handler was installed with SA_RESETHAND: the default action follows.
    raise(sig);
}

void on_suspend(int) { g_suspend = 1; }
void on_continue(int) { g_continued = 1; }

void install(int sig, void (*handler)(int), int flags) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

}  // namespace

void catch_termination_signals() {
    // No SA_RESTART: a blocking read of the input returns, so the program notices.
    install(SIGINT, on_termination, 0);
    install(SIGTERM, on_termination, 0);
    install(SIGHUP, on_termination, 0);
}

int termination_signal() { return g_termination; }

void set_emergency_terminal(int fd, const termios* restore, int cursor_fd) {
    g_have_restore = 0;
    if (restore == nullptr) return;
    g_restore = *restore;
    g_restore_fd = fd;
    g_cursor_fd = cursor_fd;
    g_have_restore = 1;
}

void catch_crash_signals() {
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        install(sig, on_crash, SA_RESETHAND | SA_NODEFER);
}

void catch_job_control_signals() {
    install(SIGTSTP, on_suspend, 0);
    install(SIGCONT, on_continue, SA_RESTART);
}

bool take_suspend_request() {
    if (!g_suspend) return false;
    g_suspend = 0;
    return true;
}

bool take_continued() {
    if (!g_continued) return false;
    g_continued = 0;
    return true;
}

void suspend_process() {
    install(SIGTSTP, SIG_DFL, 0);
    raise(SIGTSTP);
    install(SIGTSTP, on_suspend, 0);
}

}  // namespace platform
