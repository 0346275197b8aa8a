// DOS behind the platform seam: the text screen as found, and the keys from
// the keyboard unless standard input is redirected.

#include "console/platform.h"

#include <memory>

#include "console/dos/bios.h"
#include "console/dos/display.h"
#include "console/dos/dos_console.h"
#include "console/dos/runtime.h"

namespace ahn::console {

namespace {

using namespace ahn::dos;

// BIOS data area fields.
constexpr std::uint16_t kColumnsField = 0x4A;
constexpr std::uint16_t kPageStartField = 0x4E;
constexpr std::uint16_t kRowsField = 0x84;  // rows less one, EGA and later only

VideoState video_state() {
    VideoState v;
    const Registers mode = video(0x0F00);
    v.mode = static_cast<std::uint8_t>(mode.ax & 0x7F);  // bit 7: memory kept at the last mode set
    v.page = static_cast<std::uint8_t>(mode.bx >> 8);
    v.columns = peek16(kBiosData, kColumnsField);
    v.page_start = peek16(kBiosData, kPageStartField);
    // An EGA or later answers int 10h AH=12h BL=10h; earlier adapters have
    // 25 rows and no rows field.
    const bool ega = (video(0x1200, 0x0010).bx & 0xFF) != 0x10;
    v.rows = ega ? static_cast<std::uint16_t>(peek8(kBiosData, kRowsField) + 1) : 25;
    return v;
}

// Standard input is the console device (IOCTL: a device, the console's
// input), or else a file or another device whose bytes are the keys.
bool input_is_keyboard() {
    const Registers r = ahn::dos::dos_call(0x4400, 0);
    return !r.carry && (r.dx & 0x81) == 0x81;
}

}  // namespace

std::unique_ptr<Device> open_platform_console() {
    const Display display = display_for(video_state());
    if (!display.usable) fail("AHN needs an 80-column text mode.");
    return std::make_unique<DosConsole>(display, !input_is_keyboard());
}

}  // namespace ahn::console
