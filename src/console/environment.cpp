// The console's settings from the environment and the port's facts: the output profile and the waits.

#include "console/environment.h"

#include <optional>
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

bool contains(std::string_view s, std::string_view part) {
    for (std::size_t i = 0; i + part.size() <= s.size(); ++i)
        if (same(s.substr(i, part.size()), part)) return true;
    return false;
}

std::string_view value(const char* v) { return v ? std::string_view(v) : std::string_view(); }

// The BBS terminals: PC terminal programs and the BBS emulators that copy
// ANSI.SYS, all with a code page 437 font.  Plain "ansi" is the terminfo name
// of exactly that kind of terminal.  Other "ansi-" names (ansi-nt, ansi-emx,
// ansi-generic, ansi-mini) are other systems' consoles and stay with the
// default, as does scoansi, a local console with a character set of its own.
//
// Each gets, beyond CUP, the four moves, ED 2, EL and SGR, only what its
// terminfo entry lists.  None gets CHA or VPA, which only the "ansi" entry
// lists: a caller's terminal program that answers "ANSI" is seldom that
// complete, and a relative move costs only a byte or two more.  None of the
// entries has civis and cnorm, so none gets DECTCEM (ansi80x25 has a cnorm,
// ESC [ = 0 C, but no civis to undo), except ansi-bbs and syncterm, which
// have no entry: SyncTERM and the BBS emulators that give those names hide
// and show the cursor with DECTCEM, and a cursor left to wander over the
// page while it is drawn is what their users would see otherwise.
struct BbsTerminal {
    std::string_view name;
    bool prefix;  // the name and any TERM that starts with it
    bool line_edit;
    bool scroll_region;
    bool char_edit;
    bool lone_cr_lf;
    bool cursor_visibility;  // DECTCEM
};

constexpr BbsTerminal kBbsTerminals[] = {
    // ANSI.SYS: nothing more, not even CR or LF, which art viewers take
    // their own way too.
    {"ansi.sys", true, false, false, false, false, false},
    {"ansisysk", false, false, false, false, false, false},
    // NANSI.SYS adds IL, DL, ICH and DCH; without ECH its character edits
    // go unused, since the profile takes the three together.
    {"nansi.sys", true, true, false, false, false, false},
    // Terminal programs claiming to be ANSI: IL, DL and DCH, no ICH or ECH
    // (so no character edits at all).
    {"pcansi", true, true, false, false, true, false},
    // IL, DL, ICH, DCH and ECH, but no scroll region; the FreeBSD console
    // (ansi80x25) indexes with SU rather than a line feed.
    {"ansi", false, true, false, true, true, false},
    {"ansi80x25", true, true, false, true, false, false},
    // No terminfo entry: ANSI-BBS as the BBS emulators implement it,
    // DECTCEM included.  No scroll region: with the ANSI.SYS cursor a region
    // is given up as soon as it was used, so DL and IL always came out
    // shorter and no frame ever used one.
    {"ansi-bbs", true, true, false, true, true, true},
    {"syncterm", true, true, false, true, true, true},
};

const BbsTerminal* bbs_terminal(std::string_view term) {
    for (const BbsTerminal& t : kBbsTerminals)
        if (t.prefix ? starts_with(term, t.name) : same(term, t.name)) return &t;
    return nullptr;
}

Family family_of(std::string_view term) {
    if (bbs_terminal(term)) return Family::Bbs;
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

// GNU screen 4 drops 24-bit colours, so COLORTERM, inherited from the
// terminal screen runs in, says nothing there; and it has back-colour erase
// off, so erased cells show the terminal's default background.  STY is set
// in screen's shells; tmux sets TERM to screen too, but also TMUX.
bool inside_gnu_screen(const Environment& env) {
    if (!value(env.sty).empty()) return true;
    return starts_with(value(env.term), "screen") && value(env.tmux).empty();
}

// The colours for a terminal of the xterm family, from TERM and COLORTERM.
ColorMode xterm_colours(const Environment& env) {
    if (names_true_colour(value(env.colorterm)) && !inside_gnu_screen(env)) return ColorMode::TrueColor;
    if (contains(value(env.term), "-256color")) return ColorMode::Palette256;
    return ColorMode::Ansi16;
}

}  // namespace

OutputProfile choose_profile(const Environment& env) {
    const std::string_view term = value(env.term);
    const Family family = family_of(term);
    OutputProfile p;
    p.charset = family == Family::Bbs ? Charset::Cp437 : Charset::Utf8;
    // COLORTERM comes from the desktop terminal and is inherited by whatever
    // runs below it, a door started for a caller among them; it says nothing
    // about a BBS terminal or the Linux console, so only the xterm family
    // listens to it.
    p.colors = family == Family::Xterm ? xterm_colours(env) : sixteen_colours(family);
    if (const BbsTerminal* bbs = bbs_terminal(term)) {
        p.ansi_sys_cursor = true;
        p.line_edit = bbs->line_edit;
        p.scroll_region = bbs->scroll_region;
        p.line_moves = false;
        p.char_edit = bbs->char_edit;
        p.lone_cr_lf = bbs->lone_cr_lf;
        p.cursor_visibility = bbs->cursor_visibility;
    }
    // Whatever TERM says, the bytes pass through screen's own emulation.
    p.erase_fills_background = !inside_gnu_screen(env);

    const std::string_view charset = value(env.ahn_charset);
    if (same(charset, "utf8") || same(charset, "utf-8")) p.charset = Charset::Utf8;
    else if (same(charset, "cp437"))
        p.charset = Charset::Cp437;

    const std::string_view colors = value(env.ahn_colors);
    if (same(colors, "16")) p.colors = sixteen_colours(family);
    else if (same(colors, "256"))
        p.colors = ColorMode::Palette256;
    else if (names_true_colour(colors))
        p.colors = ColorMode::TrueColor;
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

KeySource key_source_for(bool input_is_terminal, const char* term) {
    return !input_is_terminal || family_of(value(term)) == Family::Bbs ? KeySource::Remote : KeySource::LocalTerminal;
}

Repeat repeat_probe_limit(const PortFacts& facts, const OutputProfile& profile, const char* tmux) {
    if (!facts.answers_come_back || profile.ansi_sys_cursor || profile.charset != Charset::Utf8) return Repeat::None;
    return value(tmux).empty() ? Repeat::Any : Repeat::AsciiOnly;
}

namespace {

// The Unix terminals, which take UTF-8, give their own names.
bool unix_terminal(std::string_view type) {
    for (std::string_view name : {"xterm", "vt", "linux", "screen", "tmux", "rxvt"})
        if (starts_with(type, name)) return true;
    return false;
}

// The MTTS bits that count here: the client takes UTF-8, 256 colours,
// 24-bit colours.
constexpr unsigned long kMttsUtf8 = 4, kMtts256 = 8, kMttsTrueColor = 256;

// The bits of an "MTTS n" answer; nothing for any other answer.
std::optional<unsigned long> mtts_bits(std::string_view type) {
    constexpr std::string_view kMtts = "MTTS ";
    if (!starts_with(type, kMtts) || type.size() == kMtts.size() || type.size() > kMtts.size() + 9) return std::nullopt;
    unsigned long bits = 0;
    for (const char c : type.substr(kMtts.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        bits = bits * 10 + static_cast<unsigned long>(c - '0');
    }
    return bits;
}

}  // namespace

bool names_a_terminal(std::string_view type) { return unix_terminal(type) || bbs_terminal(type); }

const char* term_for_caller(const std::string& caller_type) {
    const std::string_view type = caller_type;
    if (unix_terminal(type)) return caller_type.c_str();
    if (const std::optional<unsigned long> bits = mtts_bits(type); bits && (*bits & kMttsUtf8))
        return *bits & kMtts256 ? "xterm-256color" : "xterm";
    // A caller with a BBS terminal, one with a name we do not know, or one
    // that names none at all is most likely what a board expects: a PC font
    // and the ANSI-BBS rules.
    return "ansi-bbs";
}

ConsoleSettings settings_for(const PortFacts& facts, EnvironmentLookup env) {
    const bool own_terminal = facts.environment_describes_terminal;
    Environment e;
    e.term = !facts.caller_terminal_type.empty() || !own_terminal ? term_for_caller(facts.caller_terminal_type)
                                                                  : env("TERM");
    // COLORTERM, STY and TMUX belong with TERM: about the server's console
    // they say nothing of the caller's terminal.
    if (own_terminal) {
        e.colorterm = env("COLORTERM");
        e.sty = env("STY");
        e.tmux = env("TMUX");
    } else if (const std::optional<unsigned long> bits = mtts_bits(facts.caller_terminal_type);
               bits && (*bits & kMttsUtf8) && (*bits & kMttsTrueColor)) {
        e.colorterm = "truecolor";  // the caller's client says so itself
    }
    e.ahn_charset = env("AHN_CHARSET");
    e.ahn_colors = env("AHN_COLORS");
    e.ssh_connection = env("SSH_CONNECTION");
    ConsoleSettings s;
    s.profile = choose_profile(e);
    s.profile.bare_line_feed = facts.bare_line_feed_moves_down;
    s.lone_escape_ms = lone_escape_ms(facts.input_is_local_terminal, e.ssh_connection, e.term);
    s.key_source = key_source_for(facts.input_is_local_terminal, e.term);
    s.repeat_probe_limit = repeat_probe_limit(facts, s.profile, e.tmux);
    return s;
}

}  // namespace ahn::console
