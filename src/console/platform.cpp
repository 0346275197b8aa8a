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
// A door that cannot reach its caller says so in one line on stderr and
// ends with status 2 before anything is drawn.

#include "console/platform.h"

#include <cstdio>
#include <cstdlib>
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

std::unique_ptr<Port> door_port(const char* path) {
    // C stdio, not a stream: iostreams would bring their locales into every
    // start of the program.
    std::FILE* in = std::fopen(path, "rb");
    if (!in) cannot_reach_caller(std::string("cannot read the drop file ") + path);
    std::string text(kMaxDropFile, '\0');
    text.resize(std::fread(text.data(), 1, kMaxDropFile, in));
    std::fclose(in);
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
    if (!posix::is_socket(file.handle))
        cannot_reach_caller(std::string(path) + ": descriptor " + std::to_string(file.handle) +
                            " is not an open socket");
    return posix::open_socket_door(file.handle, telnet::idle_seconds(env("AHN_IDLE"), file.minutes_left));
}

std::unique_ptr<Port> telnet_port() {
    if (!posix::is_socket(0) || !posix::is_socket(1))
        cannot_reach_caller("AHN_TELNET=1, but standard input and output are not a socket");
    return posix::open_standard_socket(telnet::idle_seconds(env("AHN_IDLE"), -1));
}

}  // namespace

std::unique_ptr<Device> open_platform_console() {
    if (const char* path = env("AHN_DOOR32"); path && *path) return console_on(door_port(path));
    if (const char* telnet = env("AHN_TELNET"); telnet && std::string_view(telnet) == "1")
        return console_on(telnet_port());
    return console_on(posix::open_standard_port());
}

}  // namespace ahn::console
