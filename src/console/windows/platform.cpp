// The Windows console behind the platform seam: the console device when the
// output is a console, else the terminal console writing its escape stream
// through the pipe port, as the POSIX build does into a pipe.

#include "console/platform.h"

#include <windows.h>

#include <cstdlib>
#include <memory>

#include "console/environment.h"
#include "console/terminal_console.h"
#include "console/windows/pipe_port.h"
#include "console/windows/windows_console.h"

namespace ahn::console {

using windows::PipePort;
using windows::WindowsConsole;

namespace {

bool is_console(HANDLE h) {
    DWORD mode = 0;
    return GetConsoleMode(h, &mode) != 0;
}

const char* environment(const char* name) { return std::getenv(name); }

}  // namespace

std::unique_ptr<Device> make_platform_console() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (is_console(output)) {
        // Keys typed at the console come as its events; from a pipe or a
        // file they are a terminal's bytes, for the key decoder.
        if (is_console(input)) return std::make_unique<WindowsConsole>(input, output, nullptr, 0);
        auto keys = std::make_unique<PipePort>(input, output);
        const int lone_escape_ms = settings_for(keys->facts(), environment).lone_escape_ms;
        return std::make_unique<WindowsConsole>(input, output, std::move(keys), lone_escape_ms);
    }
    auto port = std::make_unique<PipePort>(input, output);
    const ConsoleSettings settings = settings_for(port->facts(), environment);
    return std::make_unique<TerminalConsole>(std::move(port), settings);
}

}  // namespace ahn::console
