// The console in a web page: the same console as on a terminal, over the
// page's port.  The page's terminal is xterm.js, known in advance, so the
// dialect is fixed here rather than read from an environment it does not
// have: UTF-8, the VGA palette in 24-bit colour, and REP, which xterm.js
// repeats for any glyph.

#include <memory>

#include "console/environment.h"
#include "console/platform.h"
#include "console/terminal_console.h"
#include "console/web/web_port.h"

namespace ahn::console {

std::unique_ptr<Device> make_platform_console() {
    auto port = std::make_unique<web::WebPort>();
    ConsoleSettings settings = settings_for(port->facts(), [](const char*) -> const char* { return nullptr; });
    settings.profile.charset = Charset::Utf8;
    settings.profile.colors = ColorMode::TrueColor;
    settings.profile.repeat = Repeat::Any;
    return std::make_unique<TerminalConsole>(std::move(port), settings);
}

}  // namespace ahn::console
