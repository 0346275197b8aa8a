// Runs a program with a telnet caller on a socket: one end of a
// socketpair() is the caller, the other goes to the child as a descriptor
// (a board's socket door) or as its standard input and output (an
// inetd-style server).  The caller's side is played by the test: it sends
// raw bytes, telnet commands and all, and sees the program's telnet
// commands apart from the screen, which libvterm reads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pty_session.h"

namespace ahn::test {

struct SocketOptions {
    std::vector<std::string> argv = {};
    // The descriptor number the child gets its end on; -1: its standard
    // input and output.
    int child_fd = 3;
    int cols = 80;
    int rows = 25;
    // As for PtyOptions: over an environment that has TERM=xterm-256color
    // and LANG=C.UTF-8, and lost COLORTERM, LC_* and every AHN_* variable.
    EnvironmentChanges env = {};
    // The caller's terminal has a code page 437 font: bytes from 128 up are
    // shown as its glyphs.
    bool cp437 = false;
    // The child gets a listening socket (on 127.0.0.1) where the caller's
    // connection belongs, as from a server that does not accept for it.
    bool listening = false;
    // A TCP connection on 127.0.0.1 instead of a socketpair(), for what only
    // TCP has: a reset.
    bool tcp = false;
};

// The program's telnet bytes split: the data for the screen, and the
// commands (IAC WILL/WONT/DO/DONT x, IAC SB ... IAC SE) as they came.
class TelnetOutput {
public:
    // Appends the screen's bytes to `data`.
    void feed(std::string_view bytes, std::string& data);
    const std::string& commands() const { return commands_; }

private:
    enum class State { Data, Iac, Verb, Sub, SubIac } state_ = State::Data;
    std::string commands_;
};

class SocketSession {
public:
    explicit SocketSession(SocketOptions options);
    ~SocketSession();  // SIGKILL if still running
    SocketSession(const SocketSession&) = delete;
    SocketSession& operator=(const SocketSession&) = delete;

    void send(std::string_view bytes);
    // Reads until pred(screen) holds; false on timeout or once the program
    // has closed its end.
    bool wait_until(const std::function<bool(const VtScreen&)>& pred, int timeout_ms = 10000);
    bool wait_for_text(std::string_view utf8, int timeout_ms = 10000);
    // Reads until no byte has come for quiet_ms (or max_ms).
    void settle(int quiet_ms = 200, int max_ms = 10000);
    // The caller hangs up: our end is closed.
    void hang_up();
    // The caller shuts down its sending side only and goes on reading.
    void shut_down_sending();
    // The connection is reset (TCP only): our end closed with no linger.
    void reset();
    // Waits for the child; the status as from waitpid, nullopt at the timeout.
    std::optional<int> wait_exit(int timeout_ms = 10000);

    VtScreen screen() const { return vt_.screen(); }
    const std::string& commands() const { return telnet_.commands(); }
    const std::string& data() const { return data_; }      // the screen's bytes so far
    const std::string& errors() const { return errors_; }  // the child's stderr, after wait_exit
    pid_t pid() const { return pid_; }
    void resize(int cols, int rows) { vt_.resize(cols, rows); }

private:
    bool pump(int timeout_ms);

    VtReplay vt_;
    TelnetOutput telnet_;
    std::string data_;
    std::string errors_;
    bool cp437_ = false;
    int sock_ = -1;
    int err_ = -1;
    pid_t pid_ = -1;
    bool eof_ = false;
    std::optional<int> status_;
};

}  // namespace ahn::test
