// Picks the platform's console.  Each backend gives a port (bytes, keys, the
// window, the clock); the console on top of it, the dialect and the waits
// are the same everywhere and chosen here from the environment and what the
// port knows.
//
// On POSIX the port is the terminal on standard input and output, unless
// the program runs as a door for a caller on a socket:
//   AHN_DOOR32=PATH  a board's drop file: comm type 2 is a telnet caller on
//                    the descriptor it names, comm type 0 the terminal as usual
//   AHN_TELNET=1     a telnet caller on standard input and output (inetd)
// A caller's input counts as over after AHN_IDLE seconds without a key
// (300) or AHN_SESSION seconds in all (900), each at most the minutes a
// drop file says the caller has left.  One who takes none of its output
// for AHN_STALL seconds (30, and never more) while it piles up is gone.
// A door that cannot reach its caller says so in one line on stderr and
// ends with status 2 before anything is drawn.

#include "console/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "console/environment.h"
#include "console/posix/posix_port.h"
#include "console/posix/socket_port.h"
#include "console/telnet/door32.h"
#include "console/terminal_console.h"

namespace ahn::console {

namespace {

// A drop file is a dozen short lines; anything longer is not one.
constexpr std::size_t kMaxDropFile = 64 * 1024;
constexpr int kCannotReachCaller = 2;

const char* env(const char* name) { return std::getenv(name); }

std::unique_ptr<Device> console_on(std::unique_ptr<Port> port) {
    const ConsoleSettings settings = settings_for(port->facts(), env);
    return std::make_unique<TerminalConsole>(std::move(port), settings);
}

[[noreturn]] void cannot_reach_caller(const std::string& why) {
    std::fprintf(stderr, "ahn: %s\n", why.c_str());
    std::exit(kCannotReachCaller);
}

// A server that hands over its listening socket has not accepted the
// caller's connection for us; reading it would take nobody's keys, and the
// first caller would get a reset.
constexpr const char* kAcceptHint =
    "a server must accept each connection and start the door for it (systemd-socket-activate -a, inetd "
    "nowait, Accept=yes in a socket unit)";

posix::CallerTime caller_time(int minutes_left) {
    return {telnet::idle_seconds(env("AHN_IDLE"), minutes_left),
            telnet::session_seconds(env("AHN_SESSION"), minutes_left), telnet::stall_seconds(env("AHN_STALL"))};
}

// The drop file's text.  Opened without blocking and checked before a byte
// is read: a FIFO would wait in open() for a writer that never comes, a
// device could be read for ever, and no signal or caller would end either.
std::string read_drop_file(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) cannot_reach_caller(std::string("cannot read the drop file ") + path + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        cannot_reach_caller(std::string(path) + ": the drop file is not a regular file");
    }
    std::string text;
    char buffer[4096];
    while (text.size() < kMaxDropFile) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    if (text.size() > kMaxDropFile) text.resize(kMaxDropFile);
    return text;
}

std::unique_ptr<Port> door_port(const char* path) {
    const std::string text = read_drop_file(path);
    const telnet::DropFileResult parsed = telnet::parse_door32(text);
    if (!parsed.file) cannot_reach_caller(std::string(path) + ": " + parsed.error);
    const telnet::DropFile& file = *parsed.file;
    switch (file.comm_type) {
        case telnet::CommType::Local: return posix::open_standard_port();
        case telnet::CommType::Serial:
            cannot_reach_caller(std::string(path) +
                                ": a serial caller (comm type 1) is not supported; only telnet (2) and local (0)");
        case telnet::CommType::Telnet: break;
    }
    const std::string descriptor = std::string(path) + ": descriptor " + std::to_string(file.handle);
    if (posix::is_listening_socket(file.handle))
        cannot_reach_caller(descriptor + " is a listening socket, not a caller's connection: " + kAcceptHint);
    if (!posix::is_stream_socket(file.handle)) cannot_reach_caller(descriptor + " is not an open socket");
    return posix::open_socket_door(file.handle, caller_time(file.minutes_left));
}

std::unique_ptr<Port> telnet_port() {
    if (posix::is_listening_socket(0) || posix::is_listening_socket(1))
        cannot_reach_caller(
            std::string("AHN_TELNET=1, but standard input or output is a listening socket, not a caller's ") +
            "connection: " + kAcceptHint);
    if (!posix::is_stream_socket(0) || !posix::is_stream_socket(1))
        cannot_reach_caller("AHN_TELNET=1, but standard input and output are not a socket");
    return posix::open_standard_socket(caller_time(-1));
}

}  // namespace

std::unique_ptr<Device> make_platform_console() {
    if (const char* path = env("AHN_DOOR32"); path && *path) return console_on(door_port(path));
    if (const char* telnet = env("AHN_TELNET"); telnet && std::string_view(telnet) == "1")
        return console_on(telnet_port());
    return console_on(posix::open_standard_port());
}

}  // namespace ahn::console
