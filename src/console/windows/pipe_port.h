// The byte port over Windows handles, for a run whose output is not a
// console (a pipe or a file): the console above writes the same escape
// stream as on POSIX.  The keys come from a pipe, a file or the console.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "console/port.h"
#include "console/windows/byte_reader.h"
#include "console/windows/console_modes.h"

namespace ahn::console::windows {

class PipePort final : public Port {
public:
    PipePort(HANDLE input, HANDLE output);
    ~PipePort() override { give_back({}); }

    void take() override;
    void give_back(std::string_view last_bytes) override;
    void set_restore_bytes(std::string_view bytes) override;
    PortFacts facts() const override;
    void write(std::string_view bytes) override;
    ReadResult read(std::string& into, int timeout_ms) override;
    bool input_pending() override;
    Events take_events() override { return {}; }
    WindowSize window_size() override { return WindowSize{}; }  // a pipe has no window
    std::int64_t now_us() override;
    bool sleep_until_us(std::int64_t deadline_us) override;

private:
    ReadResult read_console(std::string& into, int timeout_ms);

    HANDLE output_;
    HANDLE console_input_;               // the keys' console, or INVALID_HANDLE_VALUE
    std::unique_ptr<ByteReader> bytes_;  // the keys from a pipe or a file otherwise
    ConsoleModes modes_;
    bool taken_ = false;
    bool output_failed_ = false;
    bool input_ended_ = false;
    LARGE_INTEGER frequency_{};
};

}  // namespace ahn::console::windows
