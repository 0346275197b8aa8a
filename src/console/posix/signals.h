// Signals while the program holds the terminal.  Ending and crash signals
// give the terminal back before the program goes; a stop gives it back and
// stops; window changes and continuing after a stop are noted for the
// program to repaint.  The handlers do only what is async-signal-safe:
// flags, write(), tcsetattr() with modes saved beforehand, sigaction(),
// alarm(), raise() and _exit().
#pragma once

#include <termios.h>

#include <cstddef>

namespace ahn::console::signals {

// Installs the handlers (once).  Signals that were ignored when the program
// started (nohup, a shell's background job) stay ignored.
// modes_fd is the terminal whose modes set_saved_modes() restores.
void install(int modes_fd, int output_fd);

// The modes a signal puts the terminal back to; nullptr once the program
// has put them back itself or never changed them.
void set_saved_modes(const struct termios* modes);

// What a signal writes to the output before it gives the modes back and
// ends or stops the program: prebuilt by the console, since a handler can
// build nothing.  Up to 64 bytes; longer is cut.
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

}  // namespace ahn::console::signals
