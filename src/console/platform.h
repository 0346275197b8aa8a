// The one factory that picks the platform's console: the POSIX terminal,
// and beside it the further backends, each in a folder of its own.
#pragma once

#include <memory>

#include "console/console.h"

namespace ahn::console {

// The console for this platform and the way the program was started, not
// yet opened.
std::unique_ptr<Device> open_platform_console();

}  // namespace ahn::console
