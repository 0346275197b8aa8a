// The byte port over Windows handles: pipes, files and the console's keys for a run piped elsewhere.

#include "console/windows/pipe_port.h"

#include <algorithm>

#include "console/cp437.h"

namespace ahn::console::windows {

namespace {

bool is_console(HANDLE h) {
    DWORD mode = 0;
    return GetConsoleMode(h, &mode) != 0;
}

// A typed key as a terminal would send it, for the key decoder: characters
// in UTF-8 and Escape.  The keys without a character are left out; the
// program's screens are driven by digits and Escape.
void append_typed_bytes(const KEY_EVENT_RECORD& k, std::string& into) {
    if (!k.bKeyDown) return;
    std::string one;
    if (k.wVirtualKeyCode == VK_ESCAPE) {
        append_code_point_utf8(one, U'\u001B');  // the Escape key; wine sends it without its character
    } else {
        const WCHAR c = k.uChar.UnicodeChar;
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) return;
        append_code_point_utf8(one, c);
    }
    for (int i = 0; i < std::max<int>(1, k.wRepeatCount); ++i) into += one;
}

}  // namespace

PipePort::PipePort(HANDLE input, HANDLE output)
    : output_(output),
      console_input_(is_console(input) ? input : INVALID_HANDLE_VALUE),
      modes_(console_input_, INVALID_HANDLE_VALUE) {
    QueryPerformanceFrequency(&frequency_);
    // A pipe, a file or NUL: read by a thread of its own.
    if (console_input_ == INVALID_HANDLE_VALUE) bytes_ = std::make_unique<ByteReader>(input);
}

void PipePort::take() {
    if (taken_) return;
    taken_ = true;
    modes_.take();
    timeBeginPeriod(1);  // the credit's 10 ms waits, not the system's 15.6 ms tick
}

void PipePort::give_back(std::string_view last_bytes) {
    if (!taken_) return;
    taken_ = false;
    write(last_bytes);
    modes_.give_back();
    timeEndPeriod(1);
}

void PipePort::set_restore_bytes(std::string_view bytes) {
    modes_.set_ending_bytes(output_, bytes.data(), bytes.size());
}

PortFacts PipePort::facts() const {
    PortFacts f;
    f.input_is_local_terminal = console_input_ != INVALID_HANDLE_VALUE;
    f.bare_line_feed_moves_down = false;  // the bytes may be played back through a terminal later
    return f;
}

void PipePort::write(std::string_view bytes) {
    while (!bytes.empty() && !output_failed_) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
        if (!WriteFile(output_, bytes.data(), chunk, &written, nullptr) || written == 0) {
            output_failed_ = true;  // the reader went away
            return;
        }
        bytes.remove_prefix(written);
    }
}

Port::ReadResult PipePort::read(std::string& into, int timeout_ms) {
    if (input_ended_) return ReadResult::End;
    ReadResult result = ReadResult::End;
    if (!bytes_) {
        result = read_console(into, timeout_ms);
    } else {
        switch (bytes_->read(into, timeout_ms)) {
            case ByteReader::Result::Data: result = ReadResult::Data; break;
            case ByteReader::Result::Timeout: result = ReadResult::Timeout; break;
            case ByteReader::Result::End: result = ReadResult::End; break;
        }
    }
    if (result == ReadResult::End) input_ended_ = true;
    return result;
}

Port::ReadResult PipePort::read_console(std::string& into, int timeout_ms) {
    const std::int64_t deadline = timeout_ms < 0 ? -1 : now_us() + std::int64_t{timeout_ms} * 1000;
    for (;;) {
        DWORD wait = INFINITE;
        if (deadline >= 0) wait = static_cast<DWORD>(std::max<std::int64_t>(0, (deadline - now_us() + 999) / 1000));
        const DWORD woke = WaitForSingleObject(console_input_, wait);
        if (woke == WAIT_TIMEOUT) return ReadResult::Timeout;
        if (woke != WAIT_OBJECT_0) return ReadResult::End;
        INPUT_RECORD records[64];
        DWORD count = 0;
        if (!ReadConsoleInputW(console_input_, records, 64, &count)) return ReadResult::End;
        const std::size_t before = into.size();
        for (DWORD i = 0; i < count; ++i) {
            if (records[i].EventType == KEY_EVENT) append_typed_bytes(records[i].Event.KeyEvent, into);
        }
        if (into.size() > before) return ReadResult::Data;
    }
}

// The output is a recording (a file or a pipe), which keeps every screen the
// keys pass through, as on POSIX: no frame is skipped for keys waiting.
bool PipePort::input_pending() { return false; }

std::int64_t PipePort::now_us() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<std::int64_t>(now.QuadPart / frequency_.QuadPart * 1000000 +
                                     now.QuadPart % frequency_.QuadPart * 1000000 / frequency_.QuadPart);
}

bool PipePort::sleep_until_us(std::int64_t deadline_us) {
    for (;;) {
        const std::int64_t left = deadline_us - now_us();
        if (left <= 0) return true;
        Sleep(static_cast<DWORD>(std::max<std::int64_t>(1, left / 1000)));
    }
}

}  // namespace ahn::console::windows
