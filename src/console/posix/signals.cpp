// Signal handlers that give the terminal back on every ending, and note resizes and stops.

#include "console/posix/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace ahn::console::signals {

namespace {

constexpr int kEnding[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kCrashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A terminal that takes no more output must not hold an ending up: past
// this the program goes without finishing the restore.
constexpr unsigned kGiveBackSeconds = 2;

// Set by the program, read by the handlers.
volatile sig_atomic_t g_modes_fd = -1;
volatile sig_atomic_t g_output_fd = -1;
volatile sig_atomic_t g_holding = 0;     // the program has the terminal
volatile sig_atomic_t g_have_modes = 0;  // g_modes is complete and to be restored
struct termios g_modes {};

// The bytes that give the screen back, from the console.  Two buffers, so
// that the program fills one while a handler may be reading the other.
struct RestoreBytes {
    char bytes[64];
    std::size_t size = 0;
};
RestoreBytes g_restore[2];
volatile sig_atomic_t g_restore_current = 0;

volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_resumed = 0;
volatile sig_atomic_t g_dying = 0;
int g_wake[2] = {-1, -1};
struct sigaction g_crash_previous[NSIG];

// Room for the crash handler when the fault was the stack running out.
alignas(16) char g_alternate_stack[64 * 1024];

void write_fully(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // the reader is gone; nothing more can be done
        }
    }
}

void wake() {
    const char byte = 0;
    if (g_wake[1] >= 0) {
        const ssize_t ignored = write(g_wake[1], &byte, 1);  // a full pipe already wakes
        (void)ignored;
    }
}

void give_back() {
    if (!g_holding) return;
    const RestoreBytes& r = g_restore[g_restore_current];
    write_fully(g_output_fd, r.bytes, r.size);
    // TCSANOW: draining could wait on a reader that has stopped.
    if (g_have_modes) tcsetattr(g_modes_fd, TCSANOW, &g_modes);
}

void on_alarm(int) { _exit(128 + g_dying); }

void start_dying(int sig) {
    g_dying = sig;
    struct sigaction sa {};
    sa.sa_handler = on_alarm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    alarm(kGiveBackSeconds);
}

void on_ending(int sig) {
    start_dying(sig);
    give_back();
    _exit(128 + sig);
}

void on_crash(int sig, siginfo_t* info, void*) {
    start_dying(sig);
    give_back();
    g_holding = 0;
    alarm(0);
    // Die of the same signal through what would have taken it without us:
    // the default action, or a sanitizer's report.
    struct sigaction previous = g_crash_previous[sig];
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
    sigaction(sig, &previous, nullptr);
    // A fault happens again when the handler returns, with its own details
    // for a report; a signal sent by someone is sent again.  It is blocked
    // until the return.
    if (info == nullptr || info->si_code <= 0) raise(sig);
}

void on_stop(int) {
    const int saved_errno = errno;
    const bool gave_back = g_holding;
    give_back();
    g_continued = 0;
    struct sigaction ours {}, stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    // The kernel drops SIGTSTP in an orphaned process group (a program that
    // is its own session's leader, started by a daemon or a test); whoever
    // sent it asked for a stop, and SIGCONT still ends it.
    if (!g_continued) raise(SIGSTOP);
    sigaction(SIGTSTP, &ours, nullptr);
    if (gave_back) {
        g_resumed = 1;
        wake();
    }
    errno = saved_errno;
}

void on_note(int sig) {
    const int saved_errno = errno;
    if (sig == SIGWINCH) g_resized = 1;
    else g_continued = 1;
    wake();
    errno = saved_errno;
}

bool ignored_at_start(int sig) {
    struct sigaction current {};
    return sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
}

void handle(int sig, void (*handler)(int), const sigset_t& mask, int flags) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_mask = mask;
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void install(int modes_fd, int output_fd) {
    static bool installed = false;
    if (installed) return;
    installed = true;

    g_modes_fd = modes_fd;
    g_output_fd = output_fd;
    if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
    // Started with standard descriptors closed, the pipe would take their
    // numbers and pass for the keyboard or the screen.
    for (int& fd : g_wake) {
        if (fd >= 0 && fd <= 2) {
            const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            close(fd);
            fd = moved;
        }
    }

    // While one ending or crash handler restores, no other may cut in; nor
    // may SIGTTOU stop a restore made from the background.
    sigset_t exclusive;
    sigemptyset(&exclusive);
    for (int sig : kEnding) sigaddset(&exclusive, sig);
    for (int sig : kCrashes) sigaddset(&exclusive, sig);
    sigaddset(&exclusive, SIGTSTP);
    sigaddset(&exclusive, SIGTTOU);

    for (int sig : kEnding)
        if (!ignored_at_start(sig)) handle(sig, on_ending, exclusive, 0);

    stack_t alternate {};
    alternate.ss_sp = g_alternate_stack;
    alternate.ss_size = sizeof g_alternate_stack;
    const bool have_stack = sigaltstack(&alternate, nullptr) == 0;
    for (int sig : kCrashes) {
        sigaction(sig, nullptr, &g_crash_previous[sig]);
        struct sigaction sa {};
        sa.sa_sigaction = on_crash;
        sa.sa_mask = exclusive;
        sa.sa_flags = SA_SIGINFO | (have_stack ? SA_ONSTACK : 0);
        sigaction(sig, &sa, nullptr);
    }

    // The stop handler must let SIGCONT in while it is stopped inside.
    sigset_t none;
    sigemptyset(&none);
    if (!ignored_at_start(SIGTSTP)) handle(SIGTSTP, on_stop, none, SA_RESTART);
    handle(SIGCONT, on_note, none, SA_RESTART);
    handle(SIGWINCH, on_note, none, SA_RESTART);
    g_holding = 1;
}

void set_saved_modes(const struct termios* modes) {
    g_have_modes = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!modes) return;
    g_modes = *modes;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_have_modes = 1;
}

void set_restore_bytes(const char* bytes, std::size_t size) {
    RestoreBytes& next = g_restore[1 - g_restore_current];
    next.size = size < sizeof next.bytes ? size : sizeof next.bytes;
    std::memcpy(next.bytes, bytes, next.size);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_restore_current = 1 - g_restore_current;
}

void release() { g_holding = 0; }

int wake_fd() { return g_wake[0]; }

Pending take_pending() {
    char drain[64];
    if (g_wake[0] >= 0)
        while (read(g_wake[0], drain, sizeof drain) > 0) {
        }
    // Drained first: a signal from here on wakes the next poll again.
    Pending p;
    if (g_resized) {
        g_resized = 0;
        p.resized = true;
    }
    if (g_continued) {
        g_continued = 0;
        p.continued = true;
    }
    if (g_resumed) {
        g_resumed = 0;
        p.resumed = true;
    }
    return p;
}

}  // namespace ahn::console::signals
