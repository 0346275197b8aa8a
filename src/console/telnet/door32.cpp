// Reads a DOOR32.SYS drop file's lines and the idle limit.

#include "console/telnet/door32.h"

#include <charconv>
#include <limits>
#include <vector>

namespace ahn::console::telnet {

namespace {

constexpr int kDefaultIdleSeconds = 300;
constexpr int kDefaultSessionSeconds = 900;
constexpr int kDefaultStallSeconds = 30;

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Blanks around a number are no part of it; nor is a stray CR, as a board
// that writes CR LF through a text-mode file leaves (CR CR LF).
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// A whole line that is a number from 0 to int's largest, else nothing.
std::optional<int> number(std::string_view s) {
    s = trimmed(s);
    int value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || error != std::errc() || end != s.data() + s.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

DropFileResult parse_door32(std::string_view text) {
    const std::vector<std::string_view> lines = lines_of(text);
    if (lines.size() < 2) return {std::nullopt, "the drop file has fewer than 2 lines"};
    const std::optional<int> comm = number(lines[0]);
    if (!comm || *comm > 2) return {std::nullopt, "line 1 of the drop file is not a comm type (0, 1 or 2)"};
    const std::optional<int> handle = number(lines[1]);
    if (!handle) return {std::nullopt, "line 2 of the drop file is not a descriptor number"};
    DropFile file;
    file.comm_type = static_cast<CommType>(*comm);
    file.handle = *handle;
    if (lines.size() >= 9)
        if (const std::optional<int> minutes = number(lines[8])) file.minutes_left = *minutes;
    return {file, {}};
}

namespace {

// `given` when it is a positive number of seconds, else the default; never
// more than the minutes left, when the drop file says.
int seconds_within(const char* given, int default_seconds, int minutes_left) {
    int seconds = default_seconds;
    if (given)
        if (const std::optional<int> value = number(given); value && *value > 0) seconds = *value;
    if (minutes_left > 0 && minutes_left <= std::numeric_limits<int>::max() / 60 && minutes_left * 60 < seconds)
        seconds = minutes_left * 60;
    return seconds;
}

}  // namespace

int idle_seconds(const char* ahn_idle, int minutes_left) {
    return seconds_within(ahn_idle, kDefaultIdleSeconds, minutes_left);
}

int session_seconds(const char* ahn_session, int minutes_left) {
    return seconds_within(ahn_session, kDefaultSessionSeconds, minutes_left);
}

int stall_seconds(const char* ahn_stall) {
    const std::optional<int> value = ahn_stall ? number(ahn_stall) : std::nullopt;
    return value && *value > 0 && *value < kDefaultStallSeconds ? *value : kDefaultStallSeconds;
}

}  // namespace ahn::console::telnet
