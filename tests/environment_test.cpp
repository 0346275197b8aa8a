// The output profile and the Escape wait each environment gets: TERM,
// COLORTERM, GNU screen's STY and tmux's TMUX, and the program's own
// overrides; the BBS terminals held against their terminfo entries.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "console/environment.h"

namespace ahn::test {
namespace {

using console::Charset;
using console::ColorMode;
using console::Environment;
using console::OutputProfile;

std::string describe(const OutputProfile& p) {
    static const char* const kColours[] = {"Ansi16", "AnsiBbs", "Linux", "Palette256", "TrueColor"};
    std::string s = p.charset == Charset::Cp437 ? "cp437" : "utf8";
    s += std::string(" ") + kColours[static_cast<int>(p.colors)];
    if (p.ansi_sys_cursor) s += " ansi.sys-cursor";
    if (!p.line_edit) s += " no-IL/DL";
    if (!p.scroll_region) s += " no-DECSTBM";
    if (!p.line_moves) s += " no-CHA/VPA";
    if (!p.char_edit) s += " no-ICH/DCH/ECH";
    if (!p.lone_cr_lf) s += " no-lone-CR/LF";
    if (!p.erase_fills_background) s += " no-bce";
    if (!p.cursor_visibility) s += " no-DECTCEM";
    return s;
}

OutputProfile with_colours(OutputProfile p, ColorMode c) {
    p.colors = c;
    return p;
}

// GNU screen's: erased cells in the default background.
OutputProfile without_bce(OutputProfile p) {
    p.erase_fills_background = false;
    return p;
}

OutputProfile with_charset(OutputProfile p, Charset c) {
    p.charset = c;
    return p;
}

// The BBS capability sets.
OutputProfile bbs(bool line_edit, bool scroll_region, bool char_edit, bool lone_cr_lf, bool dectcem = false) {
    OutputProfile p{Charset::Cp437, ColorMode::AnsiBbs, true};
    p.line_edit = line_edit;
    p.scroll_region = scroll_region;
    p.line_moves = false;
    p.char_edit = char_edit;
    p.lone_cr_lf = lone_cr_lf;
    p.cursor_visibility = dectcem;
    return p;
}

TEST(OutputProfileChoice, Table) {
    struct Case {
        Environment env;
        OutputProfile want;
    };
    const OutputProfile xterm{Charset::Utf8, ColorMode::Ansi16, false};
    const OutputProfile palette = with_colours(xterm, ColorMode::Palette256);
    const OutputProfile truecolor = with_colours(xterm, ColorMode::TrueColor);
    const OutputProfile linux_console = with_colours(xterm, ColorMode::Linux);
    const OutputProfile bbs_emulator = bbs(true, false, true, true, true);  // ansi-bbs, syncterm
    const OutputProfile ansi = bbs(true, false, true, true);                // ansi
    const OutputProfile freebsd = bbs(true, false, true, false);            // ansi80x25
    const OutputProfile pcansi = bbs(true, false, false, true);             // pcansi
    const OutputProfile nansi_sys = bbs(true, false, false, false);         // nansi.sys
    const OutputProfile ansi_sys = bbs(false, false, false, false);         // ansi.sys: the strict set
    const char* const tmux = "/tmp/tmux-1000/default,1234,0";
    const char* const sty = "4321.pts-0.host";
    // {TERM, COLORTERM, AHN_CHARSET, AHN_COLORS, STY, TMUX}
    const std::vector<Case> cases = {
        {{}, xterm},
        {{"", "", "", "", "", ""}, xterm},
        {{"xterm"}, xterm},
        {{"xterm", "yes"}, xterm},
        // 256 colours named by TERM: the palette entries nearest the VGA's.
        {{"xterm-256color"}, palette},
        {{"XTERM-256COLOR"}, palette},
        {{"rxvt-unicode-256color"}, palette},
        {{"tmux-256color", nullptr, nullptr, nullptr, nullptr, tmux}, palette},
        {{"screen-256color"}, without_bce(palette)},
        {{"screen.xterm-256color", nullptr, nullptr, nullptr, sty}, without_bce(palette)},
        {{"xterm-256color", "truecolor"}, truecolor},
        {{"tmux-256color", "24bit", nullptr, nullptr, nullptr, tmux}, truecolor},
        {{"xterm", "TrueColor"}, truecolor},
        // GNU screen drops 24-bit colour and has no back-colour erase: STY
        // set, or a screen TERM outside tmux.
        {{"screen"}, without_bce(xterm)},
        {{"screen-256color", "truecolor"}, without_bce(palette)},
        {{"screen", "truecolor"}, without_bce(xterm)},
        {{"screen", "truecolor", nullptr, nullptr, ""}, without_bce(xterm)},
        {{"xterm-256color", "truecolor", nullptr, nullptr, sty}, without_bce(palette)},
        {{"xterm", "truecolor", nullptr, nullptr, sty}, without_bce(xterm)},
        {{"linux", nullptr, nullptr, nullptr, sty}, without_bce(linux_console)},
        {{"tmux-256color", "truecolor", nullptr, nullptr, sty, tmux}, without_bce(palette)},  // tmux inside screen
        {{"xterm", "truecolor", nullptr, nullptr, ""}, truecolor},  // STY empty: not in screen
        // tmux's TERM is screen or screen-256color when its own is not
        // installed; tmux has back-colour erase.
        {{"screen", nullptr, nullptr, nullptr, nullptr, tmux}, xterm},
        {{"screen", "truecolor", nullptr, nullptr, nullptr, tmux}, truecolor},
        {{"screen-256color", "truecolor", nullptr, nullptr, nullptr, tmux}, truecolor},
        {{"screen-256color", "truecolor", nullptr, nullptr, nullptr, ""}, without_bce(palette)},
        // BBS terminals, each with what its terminfo entry has.
        {{"ansi"}, ansi},
        {{"ANSI"}, ansi},  // as telnet clients report it
        {{"ansi-bbs"}, bbs_emulator},
        {{"ansi80x25"}, freebsd},
        {{"ansi.sys"}, ansi_sys},
        {{"ANSI.SYS"}, ansi_sys},
        {{"ansi.sysk"}, ansi_sys},
        {{"ansisysk"}, ansi_sys},
        {{"nansi.sys"}, nansi_sys},
        {{"pcansi"}, pcansi},
        {{"pcansi-25"}, pcansi},
        {{"syncterm"}, bbs_emulator},
        {{"ansi-nt"}, xterm},
        {{"scoansi"}, xterm},
        {{"ansi-bbs", "truecolor"}, bbs_emulator},  // COLORTERM inherited from the desktop
        {{"ansi.sys", "truecolor", nullptr, nullptr, sty}, without_bce(ansi_sys)},
        {{"linux"}, linux_console},
        {{"linux-16color"}, linux_console},
        {{"linux", "truecolor"}, linux_console},
        {{"linuxterm"}, xterm},
        // The program's own variables over the rest.
        {{"ansi-bbs", nullptr, "utf8"}, with_charset(bbs_emulator, Charset::Utf8)},
        {{"ansi-bbs", nullptr, "UTF-8"}, with_charset(bbs_emulator, Charset::Utf8)},
        {{"xterm", nullptr, "cp437"}, with_charset(xterm, Charset::Cp437)},
        {{"xterm", nullptr, "latin1"}, xterm},
        {{"ansi.sys", nullptr, "utf8"}, with_charset(ansi_sys, Charset::Utf8)},
        {{"xterm", "truecolor", nullptr, "16"}, xterm},
        {{"xterm-256color", nullptr, nullptr, "16"}, xterm},
        {{"ansi-bbs", "truecolor", nullptr, "16"}, bbs_emulator},
        {{"xterm", nullptr, nullptr, "256"}, palette},
        {{"xterm-256color", "truecolor", nullptr, "256"}, palette},
        {{"ansi-bbs", nullptr, nullptr, "256"}, with_colours(bbs_emulator, ColorMode::Palette256)},
        {{"linux", nullptr, nullptr, "truecolor"}, truecolor},
        {{"screen-256color", "truecolor", nullptr, "truecolor"}, without_bce(truecolor)},  // asked for in so many words
        {{"ansi", nullptr, nullptr, "24bit"}, with_colours(ansi, ColorMode::TrueColor)},
        {{"xterm-256color", nullptr, nullptr, "88"}, palette},
    };
    for (const Case& c : cases) {
        auto show = [](const char* v) { return v ? '"' + std::string(v) + '"' : std::string("unset"); };
        const Environment& e = c.env;
        SCOPED_TRACE("TERM=" + show(e.term) + " COLORTERM=" + show(e.colorterm) +
                     " AHN_CHARSET=" + show(e.ahn_charset) + " AHN_COLORS=" + show(e.ahn_colors) +
                     " STY=" + show(e.sty) + " TMUX=" + show(e.tmux));
        const OutputProfile got = console::choose_profile(e);
        EXPECT_EQ(describe(got), describe(c.want));
        EXPECT_TRUE(got == c.want);
    }
}

// The variables as settings_for reads them, through the same lookup the
// platform gives it.
std::map<std::string, std::string> g_vars;
const char* lookup(const char* name) {
    const auto it = g_vars.find(name);
    return it == g_vars.end() ? nullptr : it->second.c_str();
}

TEST(OutputProfileChoice, SettingsReadScreenAndTmuxOnlyWhereTermDescribesTheTerminal) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        console::PortFacts facts;
        ColorMode want_colours;
        int want_escape_ms;
        bool want_bce = true;  // no back-colour erase only in the local GNU screen
    };
    const console::PortFacts local{true, true, "", true};
    const console::PortFacts socket{false, false, "", false};
    const console::PortFacts telnet_xterm{false, false, "xterm-256color", false};
    const console::PortFacts telnet_bbs{false, false, "ANSI", false};
    const std::vector<Case> cases = {
        {"local, 24-bit", {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, local, ColorMode::TrueColor, 40},
        {"local, in GNU screen",
         {{"TERM", "screen-256color"}, {"COLORTERM", "truecolor"}, {"STY", "1.pts-0.host"}},
         local,
         ColorMode::Palette256,
         40,
         false},
        {"local, in tmux",
         {{"TERM", "screen-256color"}, {"COLORTERM", "truecolor"}, {"TMUX", "/tmp/tmux-0/default,1,0"}},
         local,
         ColorMode::TrueColor,
         40},
        {"socket: the server's TERM and COLORTERM say nothing, and a caller without a type is a BBS terminal",
         {{"TERM", "screen-256color"}, {"COLORTERM", "truecolor"}},
         socket,
         ColorMode::AnsiBbs,
         250},
        {"telnet: the caller's type, the server's screen ignored",
         {{"TERM", "linux"}, {"COLORTERM", "truecolor"}, {"STY", "1.pts-0.host"}},
         telnet_xterm,
         ColorMode::Palette256,
         250},
        {"telnet: a BBS terminal", {{"AHN_COLORS", "256"}}, telnet_bbs, ColorMode::Palette256, 250},
        {"ssh", {{"TERM", "xterm"}, {"SSH_CONNECTION", "192.0.2.1 1 192.0.2.2 22"}}, local, ColorMode::Ansi16, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_vars = c.vars;
        const console::ConsoleSettings s = console::settings_for(c.facts, lookup);
        EXPECT_EQ(static_cast<int>(s.profile.colors), static_cast<int>(c.want_colours));
        EXPECT_EQ(s.profile.bare_line_feed, c.facts.bare_line_feed_moves_down);
        EXPECT_EQ(s.lone_escape_ms, c.want_escape_ms);
        EXPECT_EQ(s.profile.erase_fills_background, c.want_bce);
    }
    g_vars = {{"TERM", "xterm"}};
    EXPECT_TRUE(console::settings_for(telnet_bbs, lookup).profile.ansi_sys_cursor);
    g_vars.clear();
}

// The capabilities as `infocmp -1` prints them: name=value, or the name of a
// boolean alone.
std::map<std::string, std::string> terminfo(const std::string& term) {
    std::map<std::string, std::string> caps;
    FILE* p = popen(("infocmp -1 " + term + " 2>/dev/null").c_str(), "r");
    if (!p) return caps;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) {
        std::string line(buffer);
        if (line.empty() || line[0] != '\t') continue;
        line = line.substr(1, line.find_last_of(',') - 1);
        const auto eq = line.find('=');
        caps[line.substr(0, eq)] = eq == std::string::npos ? "" : line.substr(eq + 1);
    }
    pclose(p);
    return caps;
}

// Every BBS TERM with a terminfo entry gets exactly the sequences beyond the
// common ones that the entry lists: IL and DL, DECSTBM, ICH, DCH and ECH,
// CR and a line feed, DECTCEM.  CHA and VPA are left out even where listed.
TEST(OutputProfileChoice, BbsTerminalsGetWhatTheirTerminfoEntryHas) {
    for (const char* term :
         {"ansi.sys", "ansi.sysk", "ansisysk", "nansi.sys", "pcansi", "pcansi-25", "ansi", "ansi80x25"}) {
        SCOPED_TRACE(term);
        const auto caps = terminfo(term);
        ASSERT_FALSE(caps.empty()) << "no terminfo entry (Debian's ncurses-term has them)";
        auto has = [&](const char* name) { return caps.count(name) > 0; };
        auto is = [&](const char* name, const char* value) { return has(name) && caps.at(name) == value; };
        ASSERT_TRUE(has("cup") && has("el") && has("setaf")) << "the common sequences";
        const OutputProfile p = console::choose_profile(Environment{term});
        EXPECT_TRUE(p.ansi_sys_cursor);
        EXPECT_EQ(p.line_edit, (has("il") || has("il1")) && (has("dl") || has("dl1")));
        EXPECT_EQ(p.scroll_region, has("csr"));
        EXPECT_EQ(p.char_edit, (has("ich") || has("ich1")) && (has("dch") || has("dch1")) && has("ech"));
        EXPECT_EQ(p.lone_cr_lf, is("cr", "\\r") && (is("ind", "\\n") || is("cud1", "\\n")));
        EXPECT_FALSE(p.line_moves);
        EXPECT_EQ(p.cursor_visibility, has("civis") && has("cnorm"));
    }
}

TEST(LoneEscapeWait, LongerWhenTheKeysComeOverALink) {
    struct Case {
        bool input_is_terminal;
        const char* ssh_connection;
        const char* term;
        int want_ms;
    };
    const std::vector<Case> cases = {
        {true, nullptr, "xterm-256color", 40},   {true, "", "xterm-256color", 40},
        {false, nullptr, "xterm-256color", 250}, {true, "192.0.2.1 50000 192.0.2.2 22", "xterm-256color", 250},
        {true, nullptr, "ansi-bbs", 250},        {true, nullptr, "ansi.sys", 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (c.input_is_terminal ? " tty" : " pipe") + (c.ssh_connection ? " ssh" : ""));
        EXPECT_EQ(console::lone_escape_ms(c.input_is_terminal, c.ssh_connection, c.term), c.want_ms);
    }
}

// ESC and a letter are Alt with it only from a local terminal; a caller's
// (a pipe, a socket, a BBS terminal behind a pty) are Escape and the letter.
// SSH carries a local terminal's keys whole.
TEST(KeySourceChoice, CallersAndPipesAreRemote) {
    using console::KeySource;
    EXPECT_EQ(console::key_source_for(true, "xterm-256color"), KeySource::LocalTerminal);
    EXPECT_EQ(console::key_source_for(true, nullptr), KeySource::LocalTerminal);
    EXPECT_EQ(console::key_source_for(false, "xterm-256color"), KeySource::Remote);
    EXPECT_EQ(console::key_source_for(true, "ansi-bbs"), KeySource::Remote);
    EXPECT_EQ(console::key_source_for(true, "pcansi"), KeySource::Remote);
    g_vars = {{"TERM", "xterm"}};
    EXPECT_EQ(console::settings_for(console::PortFacts{false, false, "XTERM", false}, lookup).key_source,
              KeySource::Remote);
    EXPECT_EQ(console::settings_for(console::PortFacts{true, true, "", true}, lookup).key_source,
              KeySource::LocalTerminal);
    g_vars.clear();
}

}  // namespace
}  // namespace ahn::test
