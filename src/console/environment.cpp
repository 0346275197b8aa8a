// The console's settings from the environment and the port's facts: the output profile and the waits.

#include "console/environment.h"

#include <string_view>

namespace ahn::console {

namespace {

// A terminal sends a key's whole sequence in one write, so on a local
// terminal the rest of it follows an ESC within microseconds; 40 ms leaves
// room for a loaded machine and is still too short to notice.  Over a
// network the bytes of one key can arrive in separate packets, tens of
// milliseconds apart; 250 ms covers that while Escape still feels at once.
constexpr int kLocalEscapeMs = 40;
constexpr int kRemoteEscapeMs = 250;

enum class Family { Xterm, Bbs, Linux };

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case does not matter: telnet clients report their terminal type in
// capitals ("ANSI"), terminfo names are lowercase.
bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && same(s.substr(0, prefix.size()), prefix);
}

std::string_view value(const char* v) { return v ? std::string_view(v) : std::string_view(); }

Family family_of(std::string_view term) {
    // The BBS terminals: PC terminal programs and the BBS emulators that
    // copy ANSI.SYS, all with a code page 437 font.  Plain "ansi" is the
    // terminfo name of exactly that kind of terminal.  Other "ansi-" names
    // (ansi-nt, ansi-emx, ansi-generic, ansi-mini) are other systems'
    // consoles and stay with the default, as does scoansi, a local console
    // with a character set of its own.
    if (same(term, "ansi") || starts_with(term, "ansi-bbs") || starts_with(term, "ansi80x25") ||
        starts_with(term, "ansi.sys") || starts_with(term, "pcansi") || starts_with(term, "syncterm"))
        return Family::Bbs;
    if (same(term, "linux") || starts_with(term, "linux-")) return Family::Linux;
    return Family::Xterm;
}

ColorMode sixteen_colours(Family f) {
    switch (f) {
        case Family::Bbs: return ColorMode::AnsiBbs;
        case Family::Linux: return ColorMode::Linux;
        case Family::Xterm: break;
    }
    return ColorMode::Ansi16;
}

bool names_true_colour(std::string_view v) { return same(v, "truecolor") || same(v, "24bit"); }

}  // namespace

OutputProfile choose_profile(const char* term, const char* colorterm, const char* ahn_charset,
                             const char* ahn_colors) {
    const Family family = family_of(value(term));
    OutputProfile p;
    p.charset = family == Family::Bbs ? Charset::Cp437 : Charset::Utf8;
    p.colors = sixteen_colours(family);
    p.ansi_sys_cursor = family == Family::Bbs;
    p.line_moves = family != Family::Bbs;  // CHA and VPA are not in ANSI.SYS's repertoire
    // COLORTERM comes from the desktop terminal and is inherited by whatever
    // runs below it, a door started for a caller among them; it says nothing
    // about a BBS terminal or the Linux console, so only the xterm family
    // listens to it.
    if (family == Family::Xterm && names_true_colour(value(colorterm))) p.colors = ColorMode::TrueColor;

    const std::string_view charset = value(ahn_charset);
    if (same(charset, "utf8") || same(charset, "utf-8")) p.charset = Charset::Utf8;
    else if (same(charset, "cp437")) p.charset = Charset::Cp437;

    const std::string_view colors = value(ahn_colors);
    if (same(colors, "16")) p.colors = sixteen_colours(family);
    else if (names_true_colour(colors)) p.colors = ColorMode::TrueColor;
    return p;
}

InputCharset input_charset_for(const OutputProfile& profile) {
    return profile.charset == Charset::Cp437 ? InputCharset::Cp437 : InputCharset::Utf8;
}

int lone_escape_ms(bool input_is_terminal, const char* ssh_connection, const char* term) {
    // A pipe or socket is someone else's link; SSH is a network; a BBS
    // terminal is reached over telnet or a modem, even when a local pty
    // (socat, a telnet daemon) stands in between.
    const bool remote = !input_is_terminal || !value(ssh_connection).empty() || family_of(value(term)) == Family::Bbs;
    return remote ? kRemoteEscapeMs : kLocalEscapeMs;
}

Repeat repeat_probe_limit(const PortFacts& facts, const OutputProfile& profile, const char* tmux) {
    if (!facts.answers_come_back || profile.ansi_sys_cursor || profile.charset != Charset::Utf8) return Repeat::None;
    return value(tmux).empty() ? Repeat::Any : Repeat::AsciiOnly;
}

ConsoleSettings settings_for(const PortFacts& facts, EnvironmentLookup env) {
    const bool own_terminal = facts.environment_describes_terminal;
    const char* term = !facts.caller_terminal_type.empty() ? facts.caller_terminal_type.c_str()
                       : own_terminal                      ? env("TERM")
                                                           : nullptr;
    ConsoleSettings s;
    s.profile = choose_profile(term, own_terminal ? env("COLORTERM") : nullptr, env("AHN_CHARSET"), env("AHN_COLORS"));
    s.profile.bare_line_feed = facts.bare_line_feed_moves_down;
    s.lone_escape_ms = lone_escape_ms(facts.input_is_local_terminal, env("SSH_CONNECTION"), term);
    s.repeat_probe_limit = repeat_probe_limit(facts, s.profile, own_terminal ? env("TMUX") : nullptr);
    return s;
}

}  // namespace ahn::console
