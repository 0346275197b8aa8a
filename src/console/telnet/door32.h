// The drop file a board writes for a door (DOOR32.SYS), as far as this door
// needs it: how the caller is connected, on which descriptor, and how many
// minutes the caller has left.  Also the idle limit that follows from it.
// Pure: the caller reads the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ahn::console::telnet {

enum class CommType { Local = 0, Serial = 1, Telnet = 2 };

struct DropFile {
    CommType comm_type = CommType::Local;
    int handle = -1;        // line 2: the connection's descriptor
    int minutes_left = -1;  // line 9; -1 when the file does not say
};

struct DropFileResult {
    std::optional<DropFile> file;
    std::string error;  // why there is none, for one line on stderr
};

// Lines end in CR LF or LF.  Line 1 (0, 1 or 2) and line 2 (a number) must
// be there; line 9 is read when it is a number.
DropFileResult parse_door32(std::string_view text);

// How many seconds a caller may stay silent before the input counts as
// over: AHN_IDLE when it is a positive number of seconds, else 300, and
// never more than the minutes the caller has left (when that is positive).
int idle_seconds(const char* ahn_idle, int minutes_left);

// How many seconds a caller may stay in all, whatever it sends:
// AHN_SESSION when it is a positive number of seconds, else 900, and never
// more than the minutes the caller has left (when that is positive).
int session_seconds(const char* ahn_session, int minutes_left);

// How many seconds a caller may take none of its output, while more than
// 4 KB of it waits, before it counts as gone: AHN_STALL when it is a
// positive number of seconds up to 30, else 30.
int stall_seconds(const char* ahn_stall);

}  // namespace ahn::console::telnet
