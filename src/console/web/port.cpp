// The web port's C++ half: each call crosses to the page's JavaScript
// (web/ahn-library.js), and the waits suspend the program (Asyncify) until
// the page's event loop has reached the deadline or a key.

#include "console/web/port.h"

namespace ahn::console {

// In web/ahn-library.js.  Times are milliseconds on the page's clock.
extern "C" {
void ahn_write(const char* bytes, int length);
int ahn_input_length();
int ahn_take_input(char* into, int room);
double ahn_now_ms();
// Both return 1 when the deadline has passed, 0 when input came first; a
// deadline below 0 waits for input only.
int ahn_wait_input(double deadline_ms);
int ahn_sleep_until(double deadline_ms);
}

PortFacts WebPort::facts() const {
    PortFacts facts;
    // Keys come from the page's own keyboard as the PC's bytes, which the
    // page makes from its key events, and xterm.js moves straight down on a
    // line feed.
    facts.input_is_local_terminal = true;
    facts.input_is_pc_keys = true;
    facts.bare_line_feed_moves_down = true;
    // There is no environment; the terminal is xterm.js, which speaks
    // xterm's dialect.
    facts.environment_describes_terminal = false;
    facts.caller_terminal_type = "xterm";
    return facts;
}

void WebPort::give_back(std::string_view last_bytes) {
    if (given_back_) return;
    given_back_ = true;
    write(last_bytes);
}

void WebPort::write(std::string_view bytes) {
    if (!bytes.empty()) ahn_write(bytes.data(), static_cast<int>(bytes.size()));
}

Port::ReadResult WebPort::read(std::string& into, int timeout_ms) {
    if (ahn_input_length() == 0) {
        const double deadline = timeout_ms < 0 ? -1.0 : ahn_now_ms() + timeout_ms;
        if (ahn_wait_input(deadline) != 0) return ReadResult::Timeout;
    }
    char buffer[256];
    const int n = ahn_take_input(buffer, static_cast<int>(sizeof buffer));
    into.append(buffer, static_cast<std::size_t>(n));
    return n > 0 ? ReadResult::Data : ReadResult::Timeout;
}

bool WebPort::input_pending() { return ahn_input_length() > 0; }

std::int64_t WebPort::now_us() { return static_cast<std::int64_t>(ahn_now_ms() * 1000.0); }

bool WebPort::sleep_until_us(std::int64_t deadline_us) {
    return ahn_sleep_until(static_cast<double>(deadline_us) / 1000.0) != 0;
}

}  // namespace ahn::console
