// Signal handlers that give the terminal back on every ending, and note resizes and stops.

#include "console/posix/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace ahn::console::posix::signals {

namespace {

// Ended by these, the program exits with 128 + the signal, as a shell
// reports a job it ended.
constexpr int kEnding[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Faults: the handler returns and the fault comes again, so that a
// sanitizer's report (or the default's core) has its details.
constexpr int kCrashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Every other signal whose default action ends the process.  SIGPIPE is
// left out: it is ignored, and a write error stands for it.
constexpr int kOtherEndings[] = {
    SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#if defined(__linux__) && defined(SIGIO)
    SIGIO,  // ends the process on Linux only; elsewhere its default is to ignore it
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// Set by the program, read by the handlers.
volatile sig_atomic_t g_output_fd = -1;
volatile sig_atomic_t g_holding = 0;  // the program has the terminal

// The modes of each terminal whose modes the program changed.
struct SavedModes {
    volatile sig_atomic_t fd = -1;
    volatile sig_atomic_t complete = 0;  // modes is whole and to be restored
    struct termios modes {};
};
SavedModes g_saved[2];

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
int g_wake[2] = {-1, -1};
struct sigaction g_crash_previous[NSIG];

// Room for the crash handler when the fault was the stack running out.
alignas(16) char g_alternate_stack[64 * 1024];

// As much of the bytes as the output takes now.  A terminal nobody reads
// (a frozen emulator, a stalled caller) must not hold an ending up, so the
// descriptor is made non-blocking for these writes.  Its flags are shared
// with whoever else has the terminal open (the shell), so they are put back
// at once.
void write_without_waiting(int fd, const char* p, std::size_t n) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return;
    if (!(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
        } else if (!(w < 0 && errno == EINTR)) {
            break;  // full, or the reader is gone: nothing more can be done
        }
    }
    if (!(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags);
}

void wake() {
    const char byte = 0;
    if (g_wake[1] >= 0) {
        const ssize_t ignored = write(g_wake[1], &byte, 1);  // a full pipe already wakes
        (void)ignored;
    }
}

// The modes first: they matter most to whoever uses the terminal next, and
// TCSANOW never waits for output to drain.  Then the cursor and colours, as
// far as the output takes them.
void give_back() {
    if (!g_holding) return;
    const int saved_errno = errno;
    for (const SavedModes& s : g_saved)
        if (s.complete) tcsetattr(s.fd, TCSANOW, &s.modes);
    const RestoreBytes& r = g_restore[g_restore_current];
    write_without_waiting(g_output_fd, r.bytes, r.size);
    errno = saved_errno;
}

void on_ending(int sig) {
    give_back();
    _exit(128 + sig);
}

// Gives the terminal back, then lets the signal take the effect it would
// have had without us once the handler returns (it is blocked until then):
// `previous` is the default or whatever had it before (a sanitizer).
void give_back_then_resend(int sig, struct sigaction previous, bool resend) {
    give_back();
    g_holding = 0;
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
    sigaction(sig, &previous, nullptr);
    if (resend) raise(sig);
}

void on_crash(int sig, siginfo_t* info, void*) {
    // A fault happens again when the handler returns, with its own details
    // for a report; a signal sent by someone is sent again.
    give_back_then_resend(sig, g_crash_previous[sig], info == nullptr || info->si_code <= 0);
}

void on_other_ending(int sig) {
    // Sent again whatever its source: a trap or a system call refused by a
    // filter would not come again on return.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    give_back_then_resend(sig, fallback, true);
}

void on_stop(int) {
    const int saved_errno = errno;
    const bool gave_back = g_holding;
    give_back();
    g_continued = 0;
    struct sigaction ours {};
    struct sigaction stop {};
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
    else
        g_continued = 1;
    wake();
    errno = saved_errno;
}

bool ignored(const struct sigaction& a) { return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_IGN; }

// Still as the process started: neither ignored nor taken by anyone else.
bool not_at_default(const struct sigaction& a) { return (a.sa_flags & SA_SIGINFO) || a.sa_handler != SIG_DFL; }

// Takes the signal and reads what it had in one call, and puts that back
// where `keep` says it must stay.  One call a signal where two were, since
// the start waits on them; every signal is blocked meanwhile (install), so
// none can find the handler there in between.
void take(int sig, void (*handler)(int), const sigset_t& mask, int flags,
          bool (*keep)(const struct sigaction&) = nullptr) {
    struct sigaction sa {};
    struct sigaction previous {};
    sa.sa_handler = handler;
    sa.sa_mask = mask;
    sa.sa_flags = flags;
    if (sigaction(sig, &sa, &previous) == 0 && keep && keep(previous)) sigaction(sig, &previous, nullptr);
}

// Each signal that ends the program other than the four endings and the
// crashes: those of the list, then the real-time ones, of which none has a
// use here.
template <typename Each>
void for_each_other_ending(Each each) {
    for (int sig : kOtherEndings) each(sig);
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) each(sig);
#endif
}

void move_wake_pipe_off_standard_descriptors() {
    // Started with standard descriptors closed, the pipe would take their
    // numbers and pass for the keyboard or the screen.
    for (int& fd : g_wake) {
        if (fd >= 0 && fd <= 2) {
            const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            close(fd);
            fd = moved;
        }
    }
}

}  // namespace

void install(int output_fd) {
    static bool installed = false;
    if (installed) return;
    installed = true;

    g_output_fd = output_fd;
    if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
    move_wake_pipe_off_standard_descriptors();

    // While one ending or crash handler restores, no other may cut in; nor
    // may SIGTTOU stop a restore made from the background.
    sigset_t exclusive;
    sigemptyset(&exclusive);
    for (int sig : kEnding) sigaddset(&exclusive, sig);
    for (int sig : kCrashes) sigaddset(&exclusive, sig);
    for_each_other_ending([&](int sig) { sigaddset(&exclusive, sig); });
    sigaddset(&exclusive, SIGTSTP);
    sigaddset(&exclusive, SIGTTOU);

    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &before);
    for (int sig : kEnding) take(sig, on_ending, exclusive, 0, ignored);
    for_each_other_ending([&](int sig) { take(sig, on_other_ending, exclusive, 0, not_at_default); });

    stack_t alternate{};
    alternate.ss_sp = g_alternate_stack;
    alternate.ss_size = sizeof g_alternate_stack;
    const bool have_stack = sigaltstack(&alternate, nullptr) == 0;
    for (int sig : kCrashes) {
        struct sigaction sa {};
        sa.sa_sigaction = on_crash;
        sa.sa_mask = exclusive;
        sa.sa_flags = SA_SIGINFO | (have_stack ? SA_ONSTACK : 0);
        sigaction(sig, &sa, &g_crash_previous[sig]);
    }

    // The stop handler must let SIGCONT in while it is stopped inside.
    sigset_t none;
    sigemptyset(&none);
    take(SIGTSTP, on_stop, none, SA_RESTART, ignored);
    take(SIGCONT, on_note, none, SA_RESTART);
    take(SIGWINCH, on_note, none, SA_RESTART);
    g_holding = 1;
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void set_saved_modes(int fd, const struct termios* modes) {
    SavedModes* slot = nullptr;
    for (SavedModes& s : g_saved)
        if (s.fd == fd) slot = &s;
    for (SavedModes& s : g_saved)
        if (!slot && !s.complete) slot = &s;
    if (!slot) return;
    slot->complete = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!modes) return;
    slot->fd = fd;
    slot->modes = *modes;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot->complete = 1;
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
        while (read(g_wake[0], drain, sizeof drain) > 0) {}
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

}  // namespace ahn::console::posix::signals
