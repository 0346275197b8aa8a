// Runs a program and appends, when it ends, one line to a log: its peak
// resident memory (KB) and its user and system CPU time (microseconds), as
// wait4 reports them.  For the many-callers run, where each program is
// started by the socket activator: /usr/bin/time rounds CPU time to 10 ms.
//   ahn_rusage LOG PROGRAM [ARG...]
// The exit status is the program's; a signal that ends it ends this too.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

pid_t child = -1;

extern "C" void pass_on(int sig) {
    if (child > 0) kill(child, sig);
}

long long microseconds(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LOG PROGRAM [ARG...]\n", argv[0]);
        return 2;
    }
    const int log = open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log < 0) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], std::strerror(errno));
        return 2;
    }
    child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    struct sigaction sa {};
    sa.sa_handler = pass_on;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
    int status = 0;
    struct rusage usage {};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {}
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%ld %lld %lld\n", usage.ru_maxrss, microseconds(usage.ru_utime),
                                microseconds(usage.ru_stime));
    // One write with O_APPEND: the lines of programs ending at once never mix.
    if (write(log, line, static_cast<std::size_t>(n)) != n) return 2;
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
