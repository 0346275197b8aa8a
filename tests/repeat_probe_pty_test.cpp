// The REP probe and the slow link with the real program: a terminal that
// answers the probe, one that does not, one whose answer comes in pieces,
// keys typed before the answer; and the credit over a link read at 2,400
// bits a second.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/sequences.h"
#include "expected_screens.h"
#include "pty_session.h"
#include "screen_compare.h"

namespace ahn::test {
namespace {

// Whether the bytes hold a REP, CSI digits b.
bool has_repeat(const std::string& out) {
    for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
        std::size_t i = at + 2;
        while (i < out.size() && out[i] >= '0' && out[i] <= '9') ++i;
        if (i < out.size() && out[i] == 'b') return true;
    }
    return false;
}

struct ProbeCase {
    const char* name;
    bool answer;
    int reply_byte_gap_ms;
};

// Keys typed before the program has drawn anything are in the input ahead
// of the probe's answer: the title page's key, then two steps down the
// information page.  Whatever the terminal does with the question, they
// all count, in order, and nothing of the probe is left on the screen.
TEST(RepeatProbeInATerminal, KeysTypedBeforeTheAnswerCountWhateverTheTerminalAnswers) {
    const ProbeCase cases[] = {
        {"answered", true, 0},
        {"not answered", false, 0},
        {"answered a byte at a time", true, 3},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Over SSH the wait for the rest of a key, and so for the answer,
        // is long enough for an answer in pieces on a loaded machine.
        PtySession session(PtyOptions{.argv = {AHN_BINARY},
                                      .env = {{"SSH_CONNECTION", "10.0.0.1 1 10.0.0.2 22"}},
                                      .answer_queries = c.answer,
                                      .reply_byte_gap_ms = c.reply_byte_gap_ms});
        session.send("q22");
        ASSERT_TRUE(shows(session, viewer_after("22"))) << session.screen().text();
        const std::string probe = console::seq::repeat_probe();
        const std::size_t probe_at = session.output().find(probe);
        ASSERT_NE(probe_at, std::string::npos);
        // Without an answer, no REP after the probe, ever.
        if (!c.answer) {
            EXPECT_FALSE(has_repeat(session.output().substr(probe_at + probe.size())));
        }
        session.send("8\x1b");
        ASSERT_TRUE(session.wait_exit(20000).has_value());
        EXPECT_TRUE(matches_model(credit_screen(), true, session.screen()));
    }
}

// A key typed while the program waits for the answer is read during that
// wait: it counts at once, with no second key needed to wake the program.
TEST(RepeatProbeInATerminal, AKeyTypedDuringTheWaitCountsAtOnce) {
    PtySession session(PtyOptions{
        .argv = {AHN_BINARY}, .env = {{"SSH_CONNECTION", "10.0.0.1 1 10.0.0.2 22"}}, .answer_queries = false});
    const std::string probe = console::seq::repeat_probe();
    ASSERT_TRUE(session.wait_until([&](const VtScreen&) { return session.output().find(probe) != std::string::npos; }));
    session.send("q");
    EXPECT_TRUE(shows(session, viewer_after(""))) << session.screen().text();
}

TEST(RepeatProbeInATerminal, TheTitlePageIsWholeAfterTheProbe) {
    PtySession session(PtyOptions{.argv = {AHN_BINARY}});
    ASSERT_TRUE(shows(session, title_page()));
    // The probe went before the first frame.
    EXPECT_EQ(session.output().find(console::seq::repeat_probe()), 0u);
}

TEST(RepeatProbeInATerminal, NotAskedWhenTheOutputIsAPipe) {
    PtySession session(PtyOptions{.argv = {"/bin/sh", "-c", "\"$AHN\" | cat"}, .env = {{"AHN", AHN_BINARY}}});
    ASSERT_TRUE(session.wait_for_text("KeY!"));
    session.send("q\x1b");
    ASSERT_TRUE(session.wait_exit(20000).has_value());
    EXPECT_EQ(session.output().find(console::seq::kReportCursor), std::string::npos);
}

// ------------------------------------------------------------ slow link

// The program with a socket for its input and output, as a caller on a
// network link reaches it.  Each write the program makes is one record,
// so the frames can be told apart however late they are read.
class SocketCaller {
public:
    SocketCaller() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) throw std::runtime_error("socketpair");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(sv[1], 0);
            dup2(sv[1], 1);
            close(sv[0]);
            close(sv[1]);
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("COLORTERM");
            unsetenv("TMUX");
            execl(AHN_BINARY, AHN_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(sv[1]);
        fd_ = sv[0];
    }
    ~SocketCaller() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void send(const std::string& keys) { (void)!write(fd_, keys.data(), keys.size()); }
    // One record, waiting at most timeout_ms; empty at the end or on timeout.
    std::string record(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return {};
        char buf[65536];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
    int wait_exit() {
        int st = 0;
        waitpid(pid_, &st, 0);
        reaped_ = true;
        return st;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool reaped_ = false;
};

// Where each credit fragment stands whole on a screen: every place a
// frame that reached the screen put it.
using Place = std::pair<int, std::pair<int, int>>;  // fragment, (x, y)
const std::pair<int, int> kRests[4] = {{28, 12}, {32, 12}, {37, 12}, {42, 12}};

void note_places(const VtScreen& s, std::vector<Place>& seen) {
    const std::u32string pieces[4] = {U"<\u00f2\u03b4\u03a3", U"D B\u00a5:", U" K\u00e0\u00a3\u00ff", U"x\u00f6\u00f1"};
    auto stands_at = [&](const std::u32string& piece, int x, int y) {
        for (std::size_t i = 0; i < piece.size(); ++i)
            if (x < 1 || x + static_cast<int>(i) > 80 || s.at(x + static_cast<int>(i), y).ch != piece[i]) return false;
        return true;
    };
    for (int f = 0; f < 4; ++f)
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x)
                if (s.at(x, y).ch == pieces[f][f == 2 ? 1 : 0] && stands_at(pieces[f], f == 2 ? x - 1 : x, y)) {
                    const Place place{f, {f == 2 ? x - 1 : x, y}};
                    if (std::find(seen.begin(), seen.end(), place) == seen.end()) seen.push_back(place);
                }
}

// What the program guarantees over a slow line, however loaded the machine:
// fewer places than the 94 steps, the first frame of the credit (the first
// fragment's first step) and every fragment at rest.  Whether the steps
// between reach the screen depends on how late the reader and the answers
// are.
void expect_merged_and_resting(const std::vector<Place>& seen) {
    EXPECT_LT(seen.size(), 94u);
    EXPECT_NE(std::find(seen.begin(), seen.end(), Place{0, {1, 12}}), seen.end()) << "the first frame";
    for (int f = 0; f < 4; ++f)
        EXPECT_NE(std::find(seen.begin(), seen.end(), Place{f, kRests[f]}), seen.end()) << "fragment " << f + 1;
}

TEST(SlowLinkToTheProgram, TheCreditOverALinkReadAt2400BpsMergesFramesAndEndsWhole) {
    SocketCaller caller;
    VtReplay vt;
    auto take_all = [&](int quiet_ms) {
        for (std::string r; !(r = caller.record(quiet_ms)).empty();) vt.feed(r);
    };
    take_all(500);  // the title page, at full speed
    caller.send("q");
    take_all(500);
    ASSERT_TRUE(vt.screen().contains("TURN NUMLOCK ON"));

    caller.send("\x1b");
    // From here on the link carries 240 bytes a second: each record is
    // taken only when the one before it would have gone over the line.
    // Each record is replayed byte by byte: frames that came in one record
    // still each stand on the screen for a moment.
    std::vector<Place> seen;
    for (;;) {
        const std::string r = caller.record(5000);
        if (r.empty()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(r.size() * 1'000'000 / 240));
        for (const char byte : r) {
            vt.feed(std::string_view(&byte, 1));
            note_places(vt.screen(), seen);
        }
    }
    const int status = caller.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expect_merged_and_resting(seen);
    EXPECT_TRUE(matches_model(credit_screen(), true, vt.screen())) << vt.screen().text();
    std::printf("[ figures  ] 2400 bps over a socket: %zu of 94 credit steps seen\n", seen.size());
}

// The program on a pseudo-terminal whose other end is read at line speed,
// as a terminal at the end of a slow modem link would take it; the
// terminal (libvterm) answers every question once it has read it.  The
// kernel keeps no count of what a pty's reader has not taken, so the
// program can only learn of the slow reader from the answers.
class SlowPty {
public:
    SlowPty() {
        struct winsize ws {};
        ws.ws_col = 80;
        ws.ws_row = 25;
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ < 0) throw std::runtime_error("forkpty");
        if (pid_ == 0) {
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("COLORTERM");
            unsetenv("TMUX");
            unsetenv("SSH_CONNECTION");
            execl(AHN_BINARY, AHN_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~SlowPty() {
        if (master_ >= 0) close(master_);
        if (!reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void send(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
    // Up to `most` bytes, waiting at most timeout_ms; empty at the end or on
    // timeout.  What the terminal answers goes back at once.
    std::string read_some(std::size_t most, int timeout_ms) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return {};
        char buf[65536];
        const ssize_t n = read(master_, buf, std::min(most, sizeof buf));
        if (n <= 0) return {};
        const std::string got(buf, static_cast<std::size_t>(n));
        output += got;
        vt.feed(got);
        if (hold_replies) held_replies += vt.take_replies();
        else
            send(vt.take_replies());
        return got;
    }
    int wait_exit() {
        int st = 0;
        waitpid(pid_, &st, 0);
        reaped_ = true;
        return st;
    }
    VtReplay vt;
    std::string output;  // everything read
    // While set, the terminal's answers wait in held_replies for the test
    // to send them, as over a line that carries them back at its speed.
    bool hold_replies = false;
    std::string held_replies;

private:
    pid_t pid_ = -1;
    int master_ = -1;
    bool reaped_ = false;
};

// At 2,400 bps the probe reaches the terminal, and its answer comes back,
// after the program's wait for it: the title page goes without REP, but the
// answer still counts, and the information page after it uses REP.
TEST(SlowLinkToTheProgram, AProbeAnsweredLateAt2400BpsGivesRepToTheFramesAfterTheAnswer) {
    SlowPty pty;
    pty.hold_replies = true;
    const auto at_line_speed = [](std::size_t bytes) {
        std::this_thread::sleep_for(std::chrono::microseconds(bytes * 1'000'000 / 240));
    };
    const std::size_t probe = console::seq::repeat_probe().size();
    while (pty.output.size() < probe) {
        const std::string got = pty.read_some(probe - pty.output.size(), 5000);
        ASSERT_FALSE(got.empty());
        at_line_speed(got.size());
    }
    ASSERT_EQ(pty.output, console::seq::repeat_probe());
    const std::string answer = pty.held_replies;
    ASSERT_FALSE(answer.empty());
    at_line_speed(answer.size());
    pty.hold_replies = false;
    pty.send(answer);
    auto take_all = [&](int quiet_ms) {
        while (!pty.read_some(65536, quiet_ms).empty()) {}
    };
    take_all(500);
    ASSERT_TRUE(matches_model(title_page(), false, pty.vt.screen())) << pty.vt.screen().text();
    const std::size_t title_end = pty.output.size();
    EXPECT_FALSE(has_repeat(pty.output.substr(probe))) << "the title page was written before the answer came";
    pty.send("q");
    take_all(500);
    ASSERT_TRUE(pty.vt.screen().contains("TURN NUMLOCK ON"));
    EXPECT_TRUE(has_repeat(pty.output.substr(title_end)));
    // None of the answer's bytes was a key: the page stands at its first line.
    EXPECT_TRUE(matches_model(viewer_after(""), false, pty.vt.screen())) << pty.vt.screen().text();
    pty.send("\x1b");
    take_all(3000);
    const int status = pty.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(matches_model(credit_screen(), true, pty.vt.screen())) << pty.vt.screen().text();
}

TEST(SlowLinkToTheProgram, TheCreditOnAPtyReadAt2400BpsMergesFramesAndEveryFragmentComesToRest) {
    SlowPty pty;
    auto take_all = [&](int quiet_ms) {
        while (!pty.read_some(65536, quiet_ms).empty()) {}
    };
    take_all(500);
    pty.send("q");
    take_all(500);
    ASSERT_TRUE(pty.vt.screen().contains("TURN NUMLOCK ON"));

    // Byte by byte at 240 bytes a second, noting every place where a
    // fragment stands whole: each is a frame that reached the screen.
    std::vector<Place> seen;
    pty.send("\x1b");
    for (;;) {
        if (pty.read_some(1, 5000).empty()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(1'000'000 / 240));
        note_places(pty.vt.screen(), seen);
    }
    const int status = pty.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expect_merged_and_resting(seen);
    VtScreen end = pty.vt.screen();
    EXPECT_TRUE(matches_model(credit_screen(), true, end)) << end.text();
    std::printf("[ figures  ] 2400 bps on a pty: %zu of 94 credit steps seen\n", seen.size());
}

}  // namespace
}  // namespace ahn::test
