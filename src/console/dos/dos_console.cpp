// The console device on a PC under DOS: model in, changed cells into text
// memory, keys from the BIOS or a redirected file.

#include "console/dos/dos_console.h"

#include "console/dos/bios.h"

extern "C" void ahn_break_handler();

namespace ahn::dos {

namespace {

using console::Cell;
using console::kColumns;
using console::kRows;

constexpr std::uint8_t kBreakVector = 0x23;
constexpr std::uint16_t kHiddenShape = 0x2000;
// The normal underline where the cursor was found hidden: the last two
// scan lines of the colour adapters' 8-line cells (EGA and VGA scale it)
// and of the monochrome 14-line cells.
constexpr std::uint16_t kColourUnderline = 0x0607;
constexpr std::uint16_t kMonoUnderline = 0x0B0C;

// The timer chip's ports, the read-back command that latches channel 0's
// status and count together, and the interrupt controller's request
// register, which shows a timer tick not yet taken.
constexpr std::uint16_t kPitChannel0 = 0x40;
constexpr std::uint16_t kPitCommand = 0x43;
constexpr std::uint8_t kReadBackChannel0 = 0xC2;
constexpr std::uint16_t kPicCommand = 0x20;
constexpr std::uint8_t kReadRequests = 0x0A;
constexpr std::uint16_t kTickCount = 0x6C;

bool shape_hidden(std::uint16_t shape) { return (shape & 0x6000) == 0x2000; }

std::uint16_t cell_word(const Cell& c) { return static_cast<std::uint16_t>(c.glyph | (c.attribute << 8)); }

PitReading read_pit() {
    PitReading r;
    disable_interrupts();
    out8(kPitCommand, kReadBackChannel0);
    r.status = in8(kPitChannel0);
    const std::uint8_t low = in8(kPitChannel0);
    const std::uint8_t high = in8(kPitChannel0);
    r.count = static_cast<std::uint16_t>(low | (high << 8));
    r.ticks = peek32(kBiosData, kTickCount);
    out8(kPicCommand, kReadRequests);
    r.tick_pending = (in8(kPicCommand) & 1) != 0;
    enable_interrupts();
    return r;
}

}  // namespace

DosConsole::DosConsole(const Display& display, bool keys_from_file)
    : display_(display), keys_from_file_(keys_from_file) {}

void DosConsole::open() {
    if (open_) return;
    open_ = true;
    // The colours of the cell under the cursor, as the PC's console starts.
    const auto page = static_cast<std::uint16_t>(display_.page << 8);  // BH
    const Registers under = video(0x0800, page);
    const auto attribute = static_cast<console::Attribute>(under.ax >> 8);
    screen_.textcolor((attribute & 0x0F) | (attribute & 0x80));
    screen_.textbackground(attribute >> 4);
    clear_attribute_ = screen_.attribute();

    const Registers cursor = video(0x0300, page);
    const std::uint16_t shape = cursor.cx;
    if (!shape_hidden(shape)) normal_shape_ = shape;
    else
        normal_shape_ = display_.monochrome ? kMonoUnderline : kColourUnderline;
    shown_x_ = (cursor.dx & 0xFF) + 1;
    shown_y_ = (cursor.dx >> 8) + 1;

    for (int y = 1; y <= kRows; ++y) {
        for (int x = 1; x <= kColumns; ++x) {
            const std::uint16_t w = peek16(display_.segment, display_.offset(x - 1, y - 1));
            shown_[index(x, y)] = Cell{static_cast<std::uint8_t>(w & 0xFF), static_cast<console::Attribute>(w >> 8)};
        }
    }

    // Ctrl-Break is ignored while the program runs, and DOS checks for it
    // only at its own console calls (BREAK OFF); both come back at the end.
    old_break_offset_ = peek16(0, kBreakVector * 4);
    old_break_segment_ = peek16(0, kBreakVector * 4 + 2);
    dos_call(0x2500 | kBreakVector, 0, 0,
             static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&ahn_break_handler)));
    old_break_check_ = static_cast<std::uint8_t>(dos_call(0x3300).dx & 0xFF);
    dos_call(0x3301, 0, 0, 0);
    now();
}

void DosConsole::close() {
    if (!open_) return;
    show();
    open_ = false;
    // The cursor as it was, or the normal underline if it was found hidden.
    video(0x0100, 0, normal_shape_);
    dos_call(0x3301, 0, 0, old_break_check_);
    asm volatile(
        "pushw %%ds\n\t"
        "mov %[segment], %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        :
        : "a"(0x2500 | kBreakVector), "d"(old_break_offset_), [segment] "r"(old_break_segment_)
        : "cc", "memory");
}

void DosConsole::clrscr() {
    screen_.clrscr();
    clear_attribute_ = screen_.attribute();
    blank_beyond_ = display_.columns > kColumns || display_.rows > kRows;
}

std::uint32_t DosConsole::now() {
    clock_.advance(read_pit());
    return clock_.now();
}

// A chain of waits keeps to the clock: each deadline follows the last one,
// so that the time spent drawing between them is not added to the wait.
void DosConsole::delay(unsigned ms) {
    // A minute at a time, so that the clocks fit in 32 bits.
    constexpr unsigned kLongest = 60000;
    do {
        const unsigned part = ms < kLongest ? ms : kLongest;
        wait_clocks(ms_to_clocks(part));
        ms -= part;
    } while (ms > 0);
}

void DosConsole::wait_clocks(std::uint32_t wait) {
    const std::uint32_t start_time = now();
    const bool follows = chained_ && start_time - deadline_ <= wait;
    deadline_ = (follows ? deadline_ : start_time) + wait;
    chained_ = true;
    show();
    while (static_cast<std::int32_t>(now() - deadline_) < 0) {}
}

// A burst of keys costs one frame: text memory is brought up to date only
// when the program would wait for the next key.
int DosConsole::getch() {
    chained_ = false;
    while (key_count_ == 0) {
        if (keys_from_file_) {
            show();
            read_file();
        } else {
            if (keyboard(0x0100).zero) show();
            read_keyboard();
        }
    }
    return next_key();
}

int DosConsole::next_key() {
    const std::uint8_t key = keys_[key_first_];
    key_first_ = (key_first_ + 1) % 64;
    --key_count_;
    return key;
}

// A key with no character (AL 0, or E0 for the grey keys of an enhanced
// keyboard) is 0 and then its scan code.  Ctrl-Break leaves a word of 0 in
// the BIOS's buffer: it is no key.
void DosConsole::read_keyboard() {
    const std::uint16_t word = keyboard(0x0000).ax;
    if (word == 0) return;
    const auto character = static_cast<std::uint8_t>(word & 0xFF);
    const auto scan = static_cast<std::uint8_t>(word >> 8);
    if ((character == 0 || character == 0xE0) && scan != 0) {
        keys_[0] = 0;
        keys_[1] = scan;
        key_first_ = 0;
        key_count_ = 2;
        return;
    }
    keys_[0] = character;
    key_first_ = 0;
    key_count_ = 1;
}

void DosConsole::read_file() {
    if (!input_ended_) {
        const Registers r =
            dos_call(0x3F00, 0, sizeof keys_, static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(keys_)));
        if (!r.carry && r.ax > 0) {
            key_first_ = 0;
            key_count_ = r.ax;
            return;
        }
        input_ended_ = true;
    }
    // Without input the program can only be ended: every key is Escape.
    keys_[0] = 27;
    key_first_ = 0;
    key_count_ = 1;
}

void DosConsole::show() {
    if (!open_) return;
    screen_.take_shifts();  // the cells say it all; nothing is scrolled
    if (blank_beyond_) blank_beyond();
    paint_changes();
    show_cursor();
}

void DosConsole::paint_changes() {
    for (int y = 1; y <= kRows; ++y) {
        for (int x = 1; x <= kColumns; ++x) {
            const Cell& c = screen_.at(x, y);
            Cell& shown = shown_[index(x, y)];
            if (c == shown) continue;
            poke16(display_.segment, display_.offset(x - 1, y - 1), cell_word(c));
            shown = c;
        }
    }
}

// In a screen of more rows or columns the 80x25 screen stands top left, and
// the program's clears blank the rest.
void DosConsole::blank_beyond() {
    blank_beyond_ = false;
    const auto blank = static_cast<std::uint16_t>(' ' | (clear_attribute_ << 8));
    for (int y = 0; y < display_.rows; ++y) {
        for (int x = y < kRows ? kColumns : 0; x < display_.columns; ++x)
            poke16(display_.segment, display_.offset(x, y), blank);
    }
}

std::uint16_t DosConsole::shape_for(int type) const {
    if (type == 0) return kHiddenShape;
    if (type == 1) return static_cast<std::uint16_t>(normal_shape_ & 0x00FF);  // a solid block
    return normal_shape_;
}

void DosConsole::show_cursor() {
    if (cursor_type_ != shown_type_) {
        video(0x0100, 0, shape_for(cursor_type_));
        shown_type_ = cursor_type_;
    }
    const int x = screen_.cursor_x(), y = screen_.cursor_y();
    if (x == shown_x_ && y == shown_y_) return;
    video(0x0200, static_cast<std::uint16_t>(display_.page << 8), 0,
          static_cast<std::uint16_t>(((y - 1) << 8) | (x - 1)));
    shown_x_ = x;
    shown_y_ = y;
}

}  // namespace ahn::dos
