// The port of a web page: bytes go to the page's terminal (xterm.js), keys
// come from a key queue the page fills, and waits give the thread's event
// loop back while they last (Asyncify).  The JavaScript half is
// web/ahn-library.js and web/ahn-bridge.js; the page runs it in a worker.
#pragma once

#include "console/port.h"

namespace ahn::console::web {

class WebPort final : public Port {
public:
    void take() override {}
    void give_back(std::string_view last_bytes) override;
    void set_restore_bytes(std::string_view) override {}  // a page has no signals
    PortFacts facts() const override;
    void write(std::string_view bytes) override;
    ReadResult read(std::string& into, int timeout_ms) override;
    bool input_pending() override;
    Events take_events() override { return {}; }
    // The page's terminal is made 80x25 and stays so.
    WindowSize window_size() override { return WindowSize{}; }
    std::int64_t now_us() override;
    bool sleep_until_us(std::int64_t deadline_us) override;

private:
    bool given_back_ = false;
};

}  // namespace ahn::console::web
