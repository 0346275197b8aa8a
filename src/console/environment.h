// What the terminal on the other end wants, decided from the environment the
// program starts in.  Pure: the caller reads the variables and passes them
// (nullptr for one that is not set).
#pragma once

#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/port.h"
#include "console/profile.h"

namespace ahn::console {

// How to talk to the terminal: what the console needs to know from outside.
struct ConsoleSettings {
    OutputProfile profile;
    int lone_escape_ms = 40;  // how long an ESC alone waits for the rest of a key
    KeySource key_source = KeySource::LocalTerminal;
    // The most that asking the terminal at the start may find it repeats
    // (REP): None when it is not to be asked at all.
    Repeat repeat_probe_limit = Repeat::None;
};

// Looks up an environment variable; nullptr when it is not set.
using EnvironmentLookup = const char* (*)(const char* name);

// The settings for a terminal reached through a port with these facts, from
// the variables that `env` gives.  A caller's own terminal type (telnet)
// stands in for TERM; where TERM describes the server's console rather than
// the caller's terminal, TERM, COLORTERM, STY and TMUX are not read.
ConsoleSettings settings_for(const PortFacts& facts, EnvironmentLookup env);

// Whether to ask the terminal if it repeats glyphs, and the most it may
// say.  Only a terminal that can answer is asked, and not a BBS terminal
// (ANSI.SYS has no REP and the probe's block glyph is UTF-8).  Under tmux
// (TMUX set) REP may repeat ASCII only: tmux drops a repeated block glyph.
Repeat repeat_probe_limit(const PortFacts& facts, const OutputProfile& profile, const char* tmux);

// The variables the profile is chosen from, nullptr for one that is not set.
struct Environment {
    const char* term = nullptr;
    const char* colorterm = nullptr;
    const char* ahn_charset = nullptr;
    const char* ahn_colors = nullptr;
    const char* sty = nullptr;   // set by GNU screen in the shells it starts
    const char* tmux = nullptr;  // set by tmux in the shells it starts
    const char* ssh_connection = nullptr;
};

// What stands in for TERM for a caller on a socket, from the terminal type
// the caller's client reported (empty: none).  ANSI, ANSI-BBS, PCANSI,
// SYNCTERM, any other name and none at all: "ansi-bbs" (code page 437, the
// ANSI-BBS rules); xterm*, vt*, linux*, screen*, tmux*, rxvt*: the type
// itself (UTF-8).  "MTTS n" with the UTF-8 bit (4): xterm, or xterm-256color
// with the 256-colour bit (8); its 24-bit bit (256) stands for COLORTERM.
const char* term_for_caller(const std::string& caller_type);

// The terminal type names a terminal this program knows (a Unix terminal
// or a BBS terminal), rather than a client program.
bool names_a_terminal(std::string_view type);

// The output profile for TERM, COLORTERM, STY and TMUX, with AHN_CHARSET
// (utf8, cp437) and AHN_COLORS (16, 256, truecolor) over them.  A value these
// do not know is ignored.
//   - TERM naming a BBS terminal (ansi, ansi-bbs, ansi80x25, ansi.sys*,
//     ansisysk, nansi.sys*, pcansi*, syncterm*): code page 437, ANSI-BBS
//     colours, the ANSI.SYS cursor, and of the sequences beyond the common
//     ones only those its terminfo entry has; ansi.sys is the strictest.
//   - TERM=linux or linux-*: UTF-8, the Linux console's colours.
//   - anything else: UTF-8; 24-bit colour when COLORTERM is truecolor or
//     24bit, except inside GNU screen (STY set, or a screen* TERM outside
//     tmux), which drops it; else the 256-colour palette when TERM names
//     256 colours; else 16 colours.
OutputProfile choose_profile(const Environment& env);

// The key decoder reads the terminal in the character set it is written in.
InputCharset input_charset_for(const OutputProfile& profile);

// A caller's keys (input that is not a local terminal, or a BBS terminal
// behind a pty: a door) take an ESC that opens no sequence as Escape.
KeySource key_source_for(bool input_is_terminal, const char* term);

// How long an ESC alone waits for the rest of a key's sequence before it
// counts as the Escape key.
int lone_escape_ms(bool input_is_terminal, const char* ssh_connection, const char* term);

}  // namespace ahn::console
