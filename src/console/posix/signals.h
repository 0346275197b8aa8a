// Signals while the program holds the terminal.  Every signal whose default
// action ends the program gives the terminal back before the program goes;
// a stop gives it back and stops; window changes and continuing after a stop
// are noted for the program to repaint.  The handlers do only what is
// async-signal-safe and never wait: flags, tcsetattr() with modes saved
// beforehand, fcntl() and write(), sigaction(), raise() and _exit().
#pragma once

#include <termios.h>

#include <cstddef>

namespace ahn::console::posix::signals {

// Installs the handlers (once).  Signals that were ignored when the program
// started (nohup, a shell's background job) stay ignored, and so does
// SIGPIPE, whose write error the program handles instead.
//   SIGTERM, SIGHUP, SIGINT, SIGQUIT: exit with 128 + the signal.
//   Every other signal whose default ends the process (crashes, SIGUSR1,
//   SIGALRM, SIGXFSZ, the real-time signals...): that default, so that the
//   parent sees death by the signal, with a core where it dumps one.
// output_fd is where the restore bytes go.
void install(int output_fd);

// The modes a signal puts the terminal on `fd` back to; nullptr once the
// program has put them back itself.  Up to two terminals (keys from one,
// the screen on another).
void set_saved_modes(int fd, const struct termios* modes);

// What a signal writes to the output after it gives the modes back and
// before it ends or stops the program: prebuilt by the console, since a
// handler can build nothing.  Written without waiting: a terminal that takes
// no output loses them.  Up to 64 bytes; longer is cut.
void set_restore_bytes(const char* bytes, std::size_t size);

// The program has given the terminal back: from now on signals end or stop
// it without writing anything.
void release();

// Readable while something is pending; for poll().  -1 before install().
int wake_fd();

struct Pending {
    bool resized = false;    // SIGWINCH: the window may have a new size
    bool continued = false;  // SIGCONT: back from a stop; others may have drawn meanwhile
    bool resumed = false;    // back from a stop that gave the terminal back: its modes are someone else's
};
// What came since the last call, and wake_fd() drained.
Pending take_pending();

}  // namespace ahn::console::posix::signals
