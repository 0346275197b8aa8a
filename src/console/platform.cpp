// Picks the platform's console.  Each backend gives a port (bytes, keys, the
// window, the clock); the console on top of it, the dialect and the waits
// are the same everywhere and chosen here from the environment and what the
// port knows.

#include "console/platform.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "console/environment.h"
#include "console/terminal_console.h"
#include "console/posix/posix_port.h"

namespace ahn::console {

namespace {

std::unique_ptr<Device> console_on(std::unique_ptr<Port> port) {
    const ConsoleSettings settings = settings_for(port->facts(), [](const char* name) -> const char* { return std::getenv(name); });
    return std::make_unique<TerminalConsole>(std::move(port), settings);
}

}  // namespace

std::unique_ptr<Device> open_platform_console() { return console_on(posix::open_standard_port()); }

}  // namespace ahn::console
