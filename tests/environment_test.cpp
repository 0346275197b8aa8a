// The choices made from the environment before the terminal is taken: the
// output profile each kind of terminal gets, and how long an ESC alone waits.

#include "console/environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ahn::console {
namespace {

TEST(OutputProfileChoice, Table) {
    struct Case {
        const char *term, *colorterm, *charset, *colors;
        OutputProfile want;
    };
    const OutputProfile xterm{Charset::Utf8, ColorMode::Ansi16, false};
    const OutputProfile truecolor{Charset::Utf8, ColorMode::TrueColor, false};
    const OutputProfile bbs{Charset::Cp437, ColorMode::AnsiBbs, true};
    const OutputProfile linux_console{Charset::Utf8, ColorMode::Linux, false};
    const std::vector<Case> cases = {
        {nullptr, nullptr, nullptr, nullptr, xterm},
        {"", "", "", "", xterm},
        {"xterm-256color", nullptr, nullptr, nullptr, xterm},
        {"xterm-256color", "truecolor", nullptr, nullptr, truecolor},
        {"tmux-256color", "24bit", nullptr, nullptr, truecolor},
        {"xterm", "yes", nullptr, nullptr, xterm},
        {"ansi", nullptr, nullptr, nullptr, bbs},
        {"ANSI", nullptr, nullptr, nullptr, bbs},  // as telnet clients report it
        {"ansi-bbs", nullptr, nullptr, nullptr, bbs},
        {"ansi80x25", nullptr, nullptr, nullptr, bbs},
        {"ansi.sysk", nullptr, nullptr, nullptr, bbs},
        {"pcansi-25", nullptr, nullptr, nullptr, bbs},
        {"syncterm", nullptr, nullptr, nullptr, bbs},
        {"ansi-nt", nullptr, nullptr, nullptr, xterm},
        {"scoansi", nullptr, nullptr, nullptr, xterm},
        {"ansi-bbs", "truecolor", nullptr, nullptr, bbs},  // COLORTERM inherited from the desktop
        {"linux", nullptr, nullptr, nullptr, linux_console},
        {"linux-16color", nullptr, nullptr, nullptr, linux_console},
        {"linux", "truecolor", nullptr, nullptr, linux_console},
        {"linuxterm", nullptr, nullptr, nullptr, xterm},
        {"ansi-bbs", nullptr, "utf8", nullptr, {Charset::Utf8, ColorMode::AnsiBbs, true}},
        {"xterm", nullptr, "cp437", nullptr, {Charset::Cp437, ColorMode::Ansi16, false}},
        {"ansi-bbs", nullptr, "UTF-8", nullptr, {Charset::Utf8, ColorMode::AnsiBbs, true}},
        {"xterm", nullptr, "latin1", nullptr, xterm},
        {"xterm", "truecolor", nullptr, "16", xterm},
        {"ansi-bbs", "truecolor", nullptr, "16", bbs},
        {"linux", nullptr, nullptr, "truecolor", {Charset::Utf8, ColorMode::TrueColor, false}},
        {"ansi", nullptr, nullptr, "24bit", {Charset::Cp437, ColorMode::TrueColor, true}},
        {"xterm", nullptr, nullptr, "256", xterm},
    };
    for (const Case& c : cases) {
        auto show = [](const char* v) { return v ? '"' + std::string(v) + '"' : std::string("unset"); };
        SCOPED_TRACE("TERM=" + show(c.term) + " COLORTERM=" + show(c.colorterm) + " AHN_CHARSET=" + show(c.charset) +
                     " AHN_COLORS=" + show(c.colors));
        const OutputProfile got = choose_profile(c.term, c.colorterm, c.charset, c.colors);
        EXPECT_EQ(got.charset, c.want.charset);
        EXPECT_EQ(got.colors, c.want.colors);
        EXPECT_EQ(got.ansi_sys_cursor, c.want.ansi_sys_cursor);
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
        {true, nullptr, "xterm-256color", 40},
        {true, "", "xterm-256color", 40},
        {false, nullptr, "xterm-256color", 250},
        {true, "192.0.2.1 50000 192.0.2.2 22", "xterm-256color", 250},
        {true, nullptr, "ansi-bbs", 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (c.input_is_terminal ? " tty" : " pipe") + (c.ssh_connection ? " ssh" : ""));
        EXPECT_EQ(lone_escape_ms(c.input_is_terminal, c.ssh_connection, c.term), c.want_ms);
    }
}

}  // namespace
}  // namespace ahn::console
