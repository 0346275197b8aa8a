// The one factory that makes the platform's console: each backend folder
// (posix/, web/, windows/) defines it once, and the build takes one of them.
#pragma once

#include <memory>

#include "console/console.h"

namespace ahn::console {

// The console for this platform and the way the program was started; it
// is made, not opened (the first operation opens it).
std::unique_ptr<Device> make_platform_console();

}  // namespace ahn::console
