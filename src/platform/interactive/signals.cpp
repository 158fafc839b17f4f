// The interactive machine's signals: the terminal put back for a dying process, flags for
// job control. Their state is the process's only mutable global besides the
// termination flag and the open log (files.cpp); a handler can reach nothing else.
#include "platform/interactive/signals.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>


#include "platform/signals.h"

namespace platform {

namespace {

volatile sig_atomic_t g_suspend = 0;
volatile sig_atomic_t g_continued = 0;

// What a dying process puts back on its terminal. Written only outside the handlers,
// while the signals that read it may arrive; `g_have_restore` is set last.
termios g_restore{};
int g_restore_fd = -1;
volatile sig_atomic_t g_have_restore = 0;
volatile sig_atomic_t g_cursor_fd = -1;
volatile sig_atomic_t g_alternate_fd = -1;  // where the alternate screen is on, -1 for none

void write_now(int fd, const char* text, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, text, size);
        if (n <= 0) return;  // the terminal is gone, or a stuck one: nothing more to do
        text += n;
        size -= static_cast<size_t>(n);
    }
}

// The terminal as the program found it: the normal screen, its modes, the cursor shown.
void restore_terminal_now() {
    if (g_alternate_fd >= 0) {
        static const char kLeave[] = "\x1b[0m\x1b[2J\x1b[?1049l";
        write_now(g_alternate_fd, kLeave, sizeof kLeave - 1);
    }
    if (!g_have_restore) return;
    tcsetattr(g_restore_fd, TCSANOW, &g_restore);
    if (g_cursor_fd >= 0) {
        static const char kShow[] = "\x1b[?25h";
        write_now(g_cursor_fd, kShow, sizeof kShow - 1);
    }
}

void on_suspend(int) { g_suspend = 1; }
void on_continue(int) { g_continued = 1; }

}  // namespace

void catch_terminal_signals() {
    set_emergency_restore(restore_terminal_now);
    catch_termination_signals();
    catch_fatal_signals();
}

void set_emergency_terminal(int fd, const termios* restore, int cursor_fd) {
    g_have_restore = 0;
    if (restore == nullptr) return;
    g_restore = *restore;
    g_restore_fd = fd;
    g_cursor_fd = cursor_fd;
    g_have_restore = 1;
}

void set_emergency_alternate_screen(int fd) { g_alternate_fd = fd; }

sigset_t block_wait_signals() {
    sigset_t wake, before;
    sigemptyset(&wake);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT}) sigaddset(&wake, sig);
    sigprocmask(SIG_BLOCK, &wake, &before);
    return before;
}

void catch_job_control_signals() {
    install_signal_handler(SIGTSTP, on_suspend, 0);
    install_signal_handler(SIGCONT, on_continue, SA_RESTART);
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
    install_signal_handler(SIGTSTP, SIG_DFL, 0);
    raise(SIGTSTP);
    install_signal_handler(SIGTSTP, on_suspend, 0);
}

}  // namespace platform
