// The port for a caller on a socket who speaks telnet: a board's socket door
// (the descriptor a drop file names) or an inetd-style server's connection
// on standard input and output.  The telnet filter takes the negotiation out
// of the input; the window size comes from the caller's reports; a caller
// who hangs up, stops reading or stays silent too long cannot hold the
// program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/port.h"
#include "console/telnet/caller_limits.h"
#include "console/telnet/telnet.h"
#include "console/telnet/timing_mark.h"

namespace ahn::console::posix {

// True when fd is an open stream socket (a caller's connection).
bool is_stream_socket(int fd);
// True when fd is a socket that listens for connections (a server's, not a
// caller's): what a server that does not accept for us hands over.
bool is_listening_socket(int fd);

// How long a caller may stay: after idle_seconds without a key, or
// session_seconds in all, the input counts as over.  One who takes none of
// its output for stall_seconds, while more than 4 KB of it waits, is gone.
struct CallerTime {
    int idle_seconds = 300;
    int session_seconds = 900;
    int stall_seconds = 30;
};

class SocketPort final : public Port {
public:
    // in_fd and out_fd may be the same socket.
    SocketPort(int in_fd, int out_fd, CallerTime time);
    ~SocketPort() override;
    SocketPort(const SocketPort&) = delete;
    SocketPort& operator=(const SocketPort&) = delete;

    // Sends the opening offer and waits a little for the caller's terminal
    // type and window size, so that facts() and window_size() can tell them.
    void negotiate();

    void take() override;
    void give_back(std::string_view last_bytes) override;
    void set_restore_bytes(std::string_view bytes) override;
    PortFacts facts() const override;

    void write(std::string_view bytes) override;
    ReadResult read(std::string& into, int timeout_ms) override;
    bool input_pending() override;
    Events take_events() override;
    WindowSize window_size() override { return window_; }
    std::size_t output_queued() override;

    std::int64_t now_us() override;
    bool sleep_until_us(std::int64_t deadline_us) override;

private:
    // Waits up to timeout_us (-1: without limit) for the socket and the
    // signals' wake pipe, then reads what came through the filter.  False
    // when the wake pipe woke it.
    bool pump(std::int64_t timeout_us);
    void take_input(const char* bytes, std::size_t n);
    // `output`: the program's output (not a reply or a mark), which the
    // timing marks count.
    void send_all(std::string_view bytes, bool output = false);
    // What is due by now: a window size held back, the check on a caller
    // who reads nothing.  And when the next of them is due (-1: none).
    void catch_up(std::int64_t now);
    std::int64_t next_due_us(std::int64_t now);
    void watch_output(std::int64_t now);
    // A timing mark, when one is due after our output or an answer.
    void send_mark_if_due();
    std::optional<std::uint64_t> offered_window_edge();
    // Nobody reads any more, and the keys still queued are nobody's.
    void hang_up() {
        hung_up_ = true;
        keys_.clear();
    }

    int in_fd_;
    int out_fd_;
    std::int64_t idle_us_;
    std::int64_t stall_us_;
    std::int64_t session_end_us_;
    telnet::Filter filter_;
    std::string keys_;  // data bytes the console has not read yet
    WindowSize window_;
    std::int64_t last_key_us_ = 0;
    bool resized_ = false;
    bool hung_up_ = false;
    bool input_ended_ = false;  // the caller shut down its sending side, or its time is up; it may still read
    bool taken_ = false;

    // The limits on what the caller costs (caller_limits.h).
    telnet::Bucket input_bytes_{telnet::kInputBytesPerSecond, telnet::kInputBurstBytes};
    telnet::Bucket keys_taken_{telnet::kKeysPerSecond, telnet::kKeysPerSecond};
    telnet::KeyCounter key_counter_;
    telnet::Bucket resizes_{telnet::kResizesPerSecond, telnet::kResizeBurst};
    bool size_waiting_ = false;  // a reported size not drawn yet
    WindowSize reported_;
    std::int64_t last_resize_us_ = -1;

    // Output the caller has not taken, as last seen plus what was sent
    // since, and when it was last seen to take some (watch_output).
    std::size_t waiting_ = 0;
    std::int64_t last_taken_us_ = 0;
    std::int64_t last_look_us_ = 0;
    std::uint64_t window_edge_ = 0;
    bool tcp_info_fails_ = false;  // not TCP: the queue alone tells
    // A caller who speaks telnet and answers timing marks is also seen to
    // read by its answers, which no buffer of its kernel can give.
    telnet::MarkWatch marks_;
};

// The telnet port on fd (a board's socket door), negotiated.
std::unique_ptr<Port> open_socket_door(int fd, CallerTime time);
// The telnet port on standard input and output (an inetd-style server), negotiated.
std::unique_ptr<Port> open_standard_socket(CallerTime time);

}  // namespace ahn::console::posix
