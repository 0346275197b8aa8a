// What a platform backend gives the console: bytes out, bytes in, the window
// and the clock of one terminal.  A backend knows nothing of colours, dialects
// or the screen; the console (terminal_console.h) turns the program's drawing
// into bytes for it and its bytes into keys.  One port per run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/window.h"

namespace ahn::console {

// What the backend knows about the two ends, for the console to choose its
// dialect and its waits.  Facts, not choices.
struct PortFacts {
    // Keys are typed on a local terminal, so a key's bytes arrive together.
    bool input_is_local_terminal = false;
    // The output's own modes move the cursor straight down on a bare line
    // feed (a terminal in raw mode).  Not so for a file or a pipe, whose
    // bytes may be played back later through a terminal that makes every
    // line feed a new line.
    bool bare_line_feed_moves_down = false;
    // The terminal type the caller's own terminal reported (telnet TTYPE),
    // which replaces TERM; empty when there is none.
    std::string caller_terminal_type;
    // TERM in the environment describes the terminal we write to.  False for
    // a caller on a socket, where TERM is the server's console.
    bool environment_describes_terminal = true;
    // The input is the PC keyboard's bytes as getch gives them (a
    // character's code page 437 byte, or 0 and a scan code), made from key
    // events by the other end: nothing is left to decode, and an Escape
    // never waits to see what follows it.
    bool input_is_pc_keys = false;
    // The output goes to a terminal whose answers to a question come back
    // on the input: the same terminal, or the same socket.  Not so for a
    // pipe or a file, where nobody would answer.
    bool answers_come_back = false;
};

class Port {
public:
    virtual ~Port() = default;

    // Takes the terminal (raw mode, signal handling) before the first frame.
    virtual void take() = 0;
    // Writes `last_bytes` and gives the terminal back as it was found.  Safe
    // to call more than once; later calls do nothing.
    virtual void give_back(std::string_view last_bytes) = 0;
    // What an ending by a signal writes before the modes come back: the
    // console keeps it up to date with where the cursor should be left.
    virtual void set_restore_bytes(std::string_view bytes) = 0;

    virtual PortFacts facts() const = 0;

    // Writes all of the bytes, best effort.  After a failure (the reader went
    // away) every further write is dropped.
    virtual void write(std::string_view bytes) = 0;

    // Event: something needs the console's attention (take_events()) before
    // the time was up or input came.  End: the input is over for good.
    enum class ReadResult { Data, Timeout, End, Event };
    // Waits up to timeout_ms (-1: without limit) for input and appends what
    // arrived to `into`.
    virtual ReadResult read(std::string& into, int timeout_ms) = 0;
    // Input is waiting to be read now: the console takes it before it draws.
    virtual bool input_pending() = 0;

    struct Events {
        bool resized = false;  // the window may have a new size
        bool repaint = false;  // someone else may have drawn on the terminal (back from a stop)
    };
    virtual Events take_events() = 0;

    // The window; 80x25 when there is none or it tells nothing.
    virtual WindowSize window_size() = 0;

    // Bytes written but not yet gone to the other end (a slow link); 0 when
    // the backend cannot tell.
    virtual std::size_t output_queued() { return 0; }

    virtual std::int64_t now_us() = 0;  // monotonic microseconds
    // True once the deadline has passed; false as soon as an event comes
    // first.
    virtual bool sleep_until_us(std::int64_t deadline_us) = 0;
};

}  // namespace ahn::console
