// The door with a telnet caller on a socket, end to end: the real binary on
// one end of a socketpair(), the test as the caller's client on the other,
// sending what a real client sends, and the screen read back by libvterm.
// Also the ways a door can fail to reach its caller.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "expected_screens.h"
#include "screen_compare.h"
#include "socket_session.h"

namespace ahn::test {
namespace {

using namespace std::string_literals;
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

const std::string kOpening = "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x1f\xff\xfd\x18\xff\xfd\x00"s;
// The client's answer, as a real one gives it: DO ECHO, DO SGA, WILL NAWS
// with an 80x25 report, WILL TTYPE, DO BINARY, WILL BINARY.
const std::string kAnswer =
    "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"
    "\xff\xfb\x18\xff\xfd\x00\xff\xfb\x00"s;
const std::string kTypeSend = "\xff\xfa\x18\x01\xff\xf0"s;
std::string type_is(const std::string& name) { return "\xff\xfa\x18\x00"s + name + "\xff\xf0"s; }
std::string window(int cols, int rows) {
    std::string s = "\xff\xfa\x1f"s;
    for (int v : {cols >> 8, cols & 255, rows >> 8, rows & 255}) {
        s += static_cast<char>(v);
        if (v == 255) s += static_cast<char>(v);
    }
    return s + "\xff\xf0"s;
}

std::string write_drop_file(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

SocketOptions door(const std::string& drop_text, Env env = {}) {
    static int n = 0;
    const std::string path =
        write_drop_file("door32-" + std::to_string(getpid()) + "-" + std::to_string(++n) + ".sys", drop_text);
    env.insert(env.begin(), {"AHN_DOOR32", path});
    return SocketOptions{.argv = {AHN_BINARY}, .child_fd = 3, .env = env};
}

const std::string kDropFile =
    "2\r\n3\r\n38400\r\nAmber Harbour Nodes\r\n1\r\nA Caller\r\nCaller\r\n20\r\n45\r\n1\r\n1\r\n";

::testing::AssertionResult shows(SocketSession& s, const console::Screen& model) {
    s.wait_until([&](const VtScreen& v) { return static_cast<bool>(matches_model(model, false, v)); });
    return matches_model(model, false, s.screen());
}

// The same for a caller with a code page 437 font, bright colours as bold.
::testing::AssertionResult shows_in_pc_font(SocketSession& s, const console::Screen& model) {
    s.wait_until([&](const VtScreen& v) { return static_cast<bool>(matches_model(model, false, v, true)); });
    return matches_model(model, false, s.screen(), true);
}

// Plays a real client's side of the opening, as an xterm.
void negotiate(SocketSession& s, const std::string& type = "XTERM-256COLOR") {
    ASSERT_TRUE(s.wait_until([&](const VtScreen&) { return s.commands().find(kOpening) == 0; }, 5000))
        << s.commands().size();
    s.send(kAnswer);
    ASSERT_TRUE(s.wait_until([&](const VtScreen&) { return s.commands().find(kTypeSend) != std::string::npos; }, 5000));
    s.send(type_is(type));
}

std::string describe_keys(const std::string& keys) {
    std::string out;
    for (char c : keys) out += std::to_string(static_cast<unsigned char>(c)) + " ";
    return out;
}

bool exited_normally(SocketSession& s, int timeout_ms = 10000) {
    const std::optional<int> st = s.wait_exit(timeout_ms);
    return st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0;
}

// The program ended normally and left the credit, the cursor shown again.
// Looked at once it has ended: the credit's last frame and the cursor's
// return may come in one read, so the credit with the cursor still hidden
// is a moment the caller need not see.
::testing::AssertionResult ends_on_credit(SocketSession& s, bool bright_as_bold = false) {
    if (!exited_normally(s)) return ::testing::AssertionFailure() << "no normal exit";
    s.settle();
    return matches_model(credit_screen(), true, s.screen(), bright_as_bold);
}

// The whole negotiation is no key: the title page waits.  A window-size
// report for 56x50, whose bytes hold an "8" and a "2", moves nothing either,
// on the title page or in the viewer; the small-window notice comes and
// goes with it.
TEST(TelnetDoor, NegotiationAndWindowReportsAreNoKeys) {
    SocketSession s(door(kDropFile));
    negotiate(s);
    ASSERT_TRUE(shows(s, title_page()));
    s.settle(300);
    EXPECT_TRUE(matches_model(title_page(), false, s.screen()));

    s.send(window(56, 50));
    s.resize(56, 50);
    ASSERT_TRUE(s.wait_for_text("needs an 80x25", 5000)) << s.screen().text();
    s.send(window(80, 25));
    s.resize(80, 25);
    ASSERT_TRUE(shows(s, title_page()));

    s.send(" ");
    ASSERT_TRUE(shows(s, viewer_after("")));
    s.send(window(56, 50) + window(80, 25));
    s.settle(300);
    ASSERT_TRUE(shows(s, viewer_after("")));
    s.send("2");
    ASSERT_TRUE(shows(s, viewer_after("2")));
    s.send("\x1b");
    EXPECT_TRUE(ends_on_credit(s));
}

// Escape with whatever shares its write: a line-mode client sends the line
// end after it (CR LF, or telnet's CR NUL), a client that holds a typed
// Escape back sends it with the next key.  Each ends the page.
TEST(TelnetDoor, EscapeWithTheNextBytesInOneWriteEndsThePage) {
    for (const std::string& keys : {"\x1b\r\n"s, "\x1b\r\0"s,
                                    "\x1b"
                                    "2"s}) {
        SCOPED_TRACE(describe_keys(keys));
        SocketSession s(door(kDropFile));
        negotiate(s);
        ASSERT_TRUE(shows(s, title_page()));
        s.send(" ");
        ASSERT_TRUE(shows(s, viewer_after("")));
        s.send("2");
        ASSERT_TRUE(shows(s, viewer_after("2")));
        s.send(keys);
        EXPECT_TRUE(ends_on_credit(s));
    }
}

// A caller who leaves, wherever the program is, ends it; so does a caller
// who floods the door with keys and commands first.
TEST(TelnetDoor, HangUpEndsTheDoorAnywhere) {
    for (const std::string& where : {"opening"s, "title"s, "viewer"s, "credit"s, "flood"s}) {
        SocketSession s(door(kDropFile));
        if (where != "opening") {
            negotiate(s);
            ASSERT_TRUE(shows(s, title_page())) << where;
        }
        if (where == "viewer" || where == "credit") s.send(" ");
        if (where == "credit") s.send("\x1b");
        if (where == "flood") {
            std::string flood;
            for (int i = 0; i < 3000; ++i)
                flood +=
                    "2\xff\xfa\x18"
                    "88\xff\xfd\x05\r\0"s;
            s.send(flood);
        }
        s.hang_up();
        EXPECT_TRUE(exited_normally(s)) << where;
    }
}

// A caller who shuts down only its sending side, as a scripted caller does
// at the end of its input, has ended its input as at a local terminal: the
// program runs to its end and the caller still gets all of it, the credit
// included.
TEST(TelnetDoor, HalfClosingCallerReceivesTheWholeRun) {
    struct Row {
        const char* name;
        bool tcp;
        std::string keys;
    };
    for (const Row& r : std::vector<Row>{{"a key and Escape, socketpair", false, "a\x1b"},
                                         {"a key and Escape, TCP", true, "a\x1b"},
                                         {"no key at all, TCP", true, ""}}) {
        SocketOptions options = door(kDropFile);
        options.tcp = r.tcp;
        SocketSession s(options);
        negotiate(s);
        ASSERT_TRUE(shows(s, title_page())) << r.name;
        s.send(r.keys);
        s.shut_down_sending();
        EXPECT_TRUE(ends_on_credit(s)) << r.name;
    }
}

// A caller who is really gone ends the door wherever it is: a reset on the
// title page, a reset while a half-closed caller's credit plays, and a
// whole close over TCP (the first write after it draws the reset).
TEST(TelnetDoor, ResetOrCloseEndsTheDoor) {
    for (const std::string& how : {"reset"s, "reset after a half-close"s, "close"s}) {
        SocketOptions options = door(kDropFile);
        options.tcp = true;
        SocketSession s(options);
        negotiate(s);
        ASSERT_TRUE(shows(s, title_page())) << how;
        if (how == "reset after a half-close") {
            s.send(" \x1b");
            s.shut_down_sending();
            ASSERT_TRUE(s.wait_until([](const VtScreen& v) { return !v.contains("TURN NUMLOCK ON"); })) << how;
        }
        if (how == "close") s.hang_up();
        else
            s.reset();
        EXPECT_TRUE(exited_normally(s)) << how;
    }
}

// Keys beyond a person's pace are dropped, not drawn: of fifty presses of
// "2" and fifty of "8" sent at once, the first second's worth is taken
// and the page stays at its foot.  A key a moment later counts again.
TEST(TelnetDoor, KeysBeyondAPersonsPaceAreDropped) {
    SocketSession s(door(kDropFile));
    negotiate(s);
    ASSERT_TRUE(shows(s, title_page()));
    s.send(" ");
    ASSERT_TRUE(shows(s, viewer_after("")));
    const std::string flood = std::string(50, '2') + std::string(50, '8');
    s.send(flood);
    s.settle(300);
    EXPECT_TRUE(matches_model(viewer_after(std::string(50, '2')), false, s.screen()));
    EXPECT_FALSE(matches_model(viewer_after(flood), false, s.screen()));
    s.send("8");
    EXPECT_TRUE(shows(s, viewer_after(std::string(50, '2') + "8")));
    s.send("\x1b");
    EXPECT_TRUE(exited_normally(s));
}

// Window-size reports that come together count as their last: reports
// that end on the size drawn draw nothing, and sizes passed through on the
// way to one that holds the screen never show the small-window notice.
TEST(TelnetDoor, WindowReportsCountAsTheirLast) {
    SocketSession s(door(kDropFile));
    negotiate(s);
    ASSERT_TRUE(shows(s, title_page()));
    s.settle(300);
    const std::size_t before = s.data().size();
    std::string back_and_forth;
    for (int i = 0; i < 100; ++i) back_and_forth += window(56, 50) + window(80, 25);
    s.send(back_and_forth);
    s.settle(300);
    EXPECT_EQ(s.data().size(), before) << "a redraw for the size already drawn";
    s.send(window(100, 30) + window(56, 50) + window(90, 40));
    s.resize(90, 40);
    ASSERT_TRUE(shows(s, title_page()));
    s.settle(300);
    EXPECT_EQ(s.data().find("needs an 80x25"), std::string::npos);
}

// A session ends after AHN_SESSION seconds, however busy the caller keeps
// it: the input counts as over and the program runs to its end.
TEST(TelnetDoor, SessionEndsWhateverTheCallerSends) {
    SocketSession s(door(kDropFile, {{"AHN_SESSION", "2"}}));
    negotiate(s);
    ASSERT_TRUE(shows(s, title_page()));
    s.send(" ");
    ASSERT_TRUE(shows(s, viewer_after("")));
    std::optional<int> status;
    for (int i = 0; i < 300 && !status; ++i) {
        s.send(i % 2 ? "8" : "2");
        status = s.wait_exit(100);
    }
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    s.settle();
    EXPECT_TRUE(matches_model(credit_screen(), true, s.screen()));  // the cursor back at the end
}

// With the door's idle limit passed, the input counts as over and the
// program runs to its end by itself.
TEST(TelnetDoor, IdleCallerReachesTheEnd) {
    SocketSession s(door(kDropFile, {{"AHN_IDLE", "1"}}));
    negotiate(s);
    EXPECT_TRUE(ends_on_credit(s));
}

// Without a terminal type, and for a BBS type, the caller gets code page
// 437 bytes; an xterm gets UTF-8.  TERM (here the server's xterm) counts for
// nothing.
TEST(TelnetDoor, TerminalTypePicksTheCharacterSet) {
    struct Row {
        const char* type;  // nullptr: the client refuses TTYPE
        bool cp437;
    };
    for (const Row& r : std::vector<Row>{{nullptr, true}, {"ANSI", true}, {"SYNCTERM", true}, {"XTERM", false}}) {
        SocketSession s(door(kDropFile, {{"AHN_IDLE", "1"}}));
        ASSERT_TRUE(s.wait_until([&](const VtScreen&) { return s.commands().find(kOpening) == 0; }, 5000));
        if (r.type) {
            s.send(kAnswer);
            ASSERT_TRUE(
                s.wait_until([&](const VtScreen&) { return s.commands().find(kTypeSend) != std::string::npos; }, 5000));
            s.send(type_is(r.type));
        } else {
            s.send("\xff\xfd\x01\xff\xfd\x03\xff\xfc\x1f\xff\xfc\x18\xff\xfd\x00\xff\xfb\x00"s);
        }
        ASSERT_TRUE(exited_normally(s)) << (r.type ? r.type : "none");
        const bool utf8_blocks = s.data().find("\xe2\x96") != std::string::npos;  // U+25xx, the block glyphs
        const bool pc_blocks = s.data().find("\xdb") != std::string::npos && !utf8_blocks;
        EXPECT_EQ(pc_blocks, r.cp437) << (r.type ? r.type : "none");
        EXPECT_EQ(utf8_blocks, !r.cp437) << (r.type ? r.type : "none");
    }
}

std::size_t count(const std::string& in, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + what.size())) ++n;
    return n;
}

// How a caller's client treats timing marks.
enum class Marks { Answered, ProbesOnly, FirstOnly, Raw };

// A caller on TCP with the kernel's default buffers, paging the
// information page up and down for a few times the stall limit.  The test
// reads everything, as the caller's kernel does whether its program reads
// or not; whether that program reads shows only in the marks it answers.
// The door is dropped only for a client that answered the two probes and
// then stopped answering; one that never answered marks, or answered only
// the first, or spoke no telnet, is judged by its socket alone and kept.
TEST(TelnetDoor, TimingMarksShowWhetherTheCallerReads) {
    const std::string kMark = "\xff\xfd\x06"s;
    struct Row {
        const char* name;
        Marks marks;
        bool dropped;
    };
    const std::vector<Row> rows = {
        {"answers every mark", Marks::Answered, false},
        {"stops answering after the probes", Marks::ProbesOnly, true},
        {"answers only the first mark", Marks::FirstOnly, false},
        {"speaks no telnet", Marks::Raw, false},
    };
    for (const Row& r : rows) {
        SocketOptions options = door(kDropFile, {{"AHN_STALL", "2"}});
        options.tcp = true;
        options.cp437 = r.marks == Marks::Raw;  // no terminal type: code page 437
        SocketSession s(options);
        if (r.marks == Marks::Raw) {
            ASSERT_TRUE(s.wait_until([&](const VtScreen&) { return s.commands().find(kOpening) == 0; }, 5000));
        } else {
            negotiate(s);
        }
        const auto seen = [&](const console::Screen& model) {
            return r.marks == Marks::Raw ? shows_in_pc_font(s, model) : shows(s, model);
        };
        ASSERT_TRUE(seen(title_page())) << r.name;
        s.send(" ");
        ASSERT_TRUE(seen(viewer_after(""))) << r.name;
        const std::size_t allowed = r.marks == Marks::Answered    ? 1000
                                    : r.marks == Marks::Raw       ? 0
                                    : r.marks == Marks::FirstOnly ? 1
                                                                  : 2;
        std::size_t answered = 0;
        bool exited = false;
        for (int i = 0; i < 150 && !exited; ++i) {  // 28 keys a page's foot and back, about 6 s
            s.send(i / 14 % 2 ? "8" : "2");
            s.wait_until([&](const VtScreen&) { return false; }, 40);
            for (; answered < std::min(count(s.commands(), kMark), allowed); ++answered)
                s.send(answered % 2 ? "\xff\xfc\x06"s : "\xff\xfb\x06"s);  // WILL and WONT in turn
            exited = s.wait_exit(0).has_value();
        }
        const std::size_t marks = count(s.commands(), kMark);
        EXPECT_EQ(exited, r.dropped) << r.name << ", " << s.data().size() << " bytes, " << marks << " marks";
        if (!exited) {
            s.send("\x1b");
            ASSERT_TRUE(ends_on_credit(s, r.marks == Marks::Raw)) << r.name;
        }
        EXPECT_TRUE(exited_normally(s)) << r.name;
        // One mark outstanding at most, and one a kilobyte at most.
        const std::size_t expected_marks = r.marks == Marks::Raw ? 0 : allowed + 1;
        if (r.marks == Marks::Answered) {
            EXPECT_GT(marks, 4u) << r.name;
            EXPECT_LE(marks, 3 + s.data().size() / 1024) << r.name;
        } else {
            EXPECT_EQ(marks, expected_marks) << r.name;
        }
    }
}

// A MUD client that cycles its answers: its own name first, then the
// terminal, then MTTS.  It is asked again after its name, and the terminal
// it names picks UTF-8 and the 256 colours; it is not asked a third time.
TEST(TelnetDoor, CyclingClientIsAskedUntilItNamesItsTerminal) {
    const std::vector<std::string> answers = {"TINTIN++", "XTERM-256COLOR", "MTTS 2349"};
    SocketSession s(door(kDropFile, {{"AHN_IDLE", "1"}}));
    ASSERT_TRUE(s.wait_until([&](const VtScreen&) { return s.commands().find(kOpening) == 0; }, 5000));
    s.send(kAnswer);
    std::size_t answered = 0;
    const auto asked = [&] { return count(s.commands(), kTypeSend); };
    while (s.wait_until([&](const VtScreen& v) { return asked() > answered || v.contains("PrEss A KeY!"); })) {
        if (asked() == answered) break;
        s.send(type_is(answers[std::min(answered, answers.size() - 1)]));
        ++answered;
    }
    ASSERT_TRUE(exited_normally(s));
    EXPECT_EQ(asked(), 2u);
    EXPECT_NE(s.data().find("\xe2\x96"), std::string::npos) << "no UTF-8 block glyphs";
    EXPECT_NE(s.data().find("8;5;"), std::string::npos) << "no 256-colour SGR";
    EXPECT_EQ(s.data().find("8;2;"), std::string::npos) << "24-bit SGR for a terminal that named 256 colours";
}

// A client that answers the terminal type request with a bare IAC SB TTYPE
// (no IS, no IAC SE) loses no key: the space after it opens the viewer, and
// another bare one followed by 14 presses of "2" moves the page 14 lines.
TEST(TelnetDoor, BareSubnegotiationSwallowsNoKeys) {
    const std::string bare = "\xff\xfa\x18"s;
    SocketOptions options = door(kDropFile);
    options.cp437 = true;  // with no terminal type it gets the board's code page
    SocketSession s(options);
    ASSERT_TRUE(s.wait_until([&](const VtScreen&) { return s.commands().find(kOpening) == 0; }, 5000));
    s.send(kAnswer);
    ASSERT_TRUE(s.wait_until([&](const VtScreen&) { return s.commands().find(kTypeSend) != std::string::npos; }, 5000));
    s.send(bare);
    ASSERT_TRUE(shows_in_pc_font(s, title_page()));
    s.send(" ");
    ASSERT_TRUE(shows_in_pc_font(s, viewer_after("")));
    // Appended, not bare + a temporary: a false -Wrestrict in g++ 12 -O2.
    s.send(std::string(bare).append(14, '2'));
    ASSERT_TRUE(shows_in_pc_font(s, viewer_after(std::string(14, '2'))));
    s.send("\x1b");
    EXPECT_TRUE(ends_on_credit(s, true));
}

// What a caller with a code page 437 terminal sees: the same screens, in
// its own font, bright colours as bold.
TEST(TelnetDoor, Cp437CallerSeesTheScreens) {
    SocketOptions options = door(kDropFile);
    options.cp437 = true;
    SocketSession s(options);
    negotiate(s, "SYNCTERM");
    ASSERT_TRUE(shows_in_pc_font(s, title_page()));
    s.send(" ");
    ASSERT_TRUE(shows_in_pc_font(s, viewer_after("")));
    s.send("2");
    ASSERT_TRUE(shows_in_pc_font(s, viewer_after("2")));
    s.send("\x1b");
    EXPECT_TRUE(ends_on_credit(s, true));
}

// An inetd-style server: the connection is standard input and output.
TEST(TelnetDoor, InetdStyleOnStandardInputAndOutput) {
    SocketSession s(SocketOptions{.argv = {AHN_BINARY}, .child_fd = -1, .env = {{"AHN_TELNET", "1"}}});
    negotiate(s);
    ASSERT_TRUE(shows(s, title_page()));
    s.send("\r\0"s);
    ASSERT_TRUE(shows(s, viewer_after("")));
    s.send("\x1b");
    EXPECT_TRUE(ends_on_credit(s));
}

// A FIFO that nobody writes: opening it for reading the usual way waits for ever.
std::string fifo() {
    const std::string path = ::testing::TempDir() + "/door32-fifo-" + std::to_string(getpid());
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path;
    return path;
}

SocketOptions listening(SocketOptions options) {
    options.listening = true;
    return options;
}

// A door that cannot reach its caller: one line on stderr, status 2, and not
// a byte to the caller.  A listening socket, handed over by a server that
// does not accept, gets the line that says how to start the door instead.
TEST(TelnetDoor, CannotReachTheCaller) {
    struct Row {
        const char* name;
        SocketOptions options;
    };
    const std::vector<Row> rows = {
        {"missing drop file", SocketOptions{.argv = {AHN_BINARY}, .env = {{"AHN_DOOR32", "/nonexistent/door32.sys"}}}},
        {"malformed drop file", door("door\r\n")},
        {"serial caller", door("1\r\n3\r\n")},
        {"descriptor not open", door("2\r\n9\r\n")},
        {"descriptor not a socket", door("2\r\n0\r\n")},
        {"telnet without a socket", SocketOptions{.argv = {AHN_BINARY}, .child_fd = 3, .env = {{"AHN_TELNET", "1"}}}},
        {"listening socket in the drop file", listening(door(kDropFile))},
        {"drop file is a FIFO", SocketOptions{.argv = {AHN_BINARY}, .env = {{"AHN_DOOR32", fifo()}}}},
        {"drop file is a folder", SocketOptions{.argv = {AHN_BINARY}, .env = {{"AHN_DOOR32", ::testing::TempDir()}}}},
        {"drop file is a device", SocketOptions{.argv = {AHN_BINARY}, .env = {{"AHN_DOOR32", "/dev/zero"}}}},
        {"listening socket on standard input and output",
         SocketOptions{.argv = {AHN_BINARY}, .child_fd = -1, .env = {{"AHN_TELNET", "1"}}, .listening = true}},
    };
    for (const Row& r : rows) {
        SocketSession s(r.options);
        const std::optional<int> st = s.wait_exit(10000);
        ASSERT_TRUE(st) << r.name;
        EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 2) << r.name;
        EXPECT_EQ(std::count(s.errors().begin(), s.errors().end(), '\n'), 1) << r.name << ": " << s.errors();
        EXPECT_EQ(s.errors().rfind("ahn: ", 0), 0u) << r.name << ": " << s.errors();
        if (r.options.listening) {
            EXPECT_NE(s.errors().find("-a, inetd nowait, Accept=yes"), std::string::npos) << s.errors();
        }
        s.settle(50, 500);
        EXPECT_EQ(s.data() + s.commands(), "") << r.name;
    }
}

// Local comm type: the terminal as usual (here /dev/null), nothing on the socket.
TEST(TelnetDoor, LocalDropFileUsesStandardInputAndOutput) {
    SocketSession s(door("0\r\n0\r\n"));
    EXPECT_TRUE(exited_normally(s));
    EXPECT_EQ(s.data() + s.commands(), "");
}

}  // namespace
}  // namespace ahn::test
