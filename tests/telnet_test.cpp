// The telnet filter, the drop-file parser and the profile a caller's
// terminal type gets, as tables.  The captures are what a real telnet
// client sends to a server that opens as ours does.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/environment.h"
#include "console/telnet/door32.h"
#include "console/telnet/telnet.h"

namespace ahn::console::telnet {
namespace {

using namespace std::string_literals;

// The client's answer to the opening: DO ECHO, DO SGA, WILL NAWS and its
// report of an 80x25 window, WILL TTYPE, DO BINARY, WILL BINARY.
const std::string kAnswer =
    "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"
    "\xff\xfb\x18\xff\xfd\x00\xff\xfb\x00"s;
// The zero after the option number is IS, and the s suffix keeps it inside the string. The name
// can follow \x00 directly only because X is no hexadecimal digit; a name that begins with A to F
// would be read as part of the escape.
const std::string kTypeIs = "\xff\xfa\x18\x00XTERM-256COLOR\xff\xf0"s;
const std::string kTypeSend = "\xff\xfa\x18\x01\xff\xf0"s;
// Sizes travel as two bytes, high byte first: 0x0064 is 100 and 0x001e is 30. It differs from the
// 80x25 in kAnswer so that a test can tell which report was learned last.
const std::string kResize = "\xff\xfa\x1f\x00\x64\x00\x1e\xff\xf0"s;  // 100x30
// Escape, Up, "2", then Enter as binary mode, NVT mode and line mode send it.
const std::string kKeys = "\x1b\x1b[A2\r\r\x00\r\n"s;
// The three Enters in kKeys (CR, CR NUL, CR LF) come out as one CR apiece, so ten bytes become
// eight; the escape sequence passes through untouched.
const std::string kKeysData = "\x1b\x1b[A2\r\r\r"s;

// What one caller's whole input produced, with data and replies gathered over all pieces. Zero
// columns and rows mean that no window size was reported.
struct Outcome {
    std::string data;
    std::string replies;
    int cols = 0, rows = 0;
};

// Plays one session through a fresh filter, a piece standing for one read. The opening is made
// first, so that the client's DO and WILL meet offers already pending, and its bytes are thrown
// away: replies holds only what feed() answered.
Outcome feed_in_pieces(const std::vector<std::string>& pieces) {
    Filter f;
    f.opening();
    Outcome o;
    for (const std::string& piece : pieces) {
        f.feed(piece, o.data, o.replies);
        int c = 0, r = 0;
        // Asked after each piece, so a later report replaces an earlier one. The size goes through
        // locals, and a piece that brings no report leaves the last size in place.
        if (f.take_window_size(c, r)) o.cols = c, o.rows = r;
    }
    return o;
}

// In order: WILL ECHO, WILL SGA, WILL BINARY, then DO NAWS, DO TTYPE, DO BINARY. The other tests
// take these six as already offered or asked for when the client's answers arrive.
TEST(TelnetFilter, OpeningOffersEchoSgaBinaryAndAsksForSizeTypeBinary) {
    Filter f;
    EXPECT_EQ(f.opening(), "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x1f\xff\xfd\x18\xff\xfd\x00"s);
}

// Wherever the reads split the client's session, the same keys come out,
// the only reply is the request for the terminal type, and the last
// window size is the one learned.
TEST(TelnetFilter, EverySplitPointOfTheCapturedSession) {
    // The resize comes last, after the 80x25 report inside kAnswer, so 100x30 is right only if the
    // later report wins.
    const std::string session = kAnswer + kTypeIs + kKeys + kResize;
    // The bound is inclusive: the session has 66 bytes, which makes 67 splits, and at both ends
    // one of the two pieces is empty. An empty read must change nothing.
    for (std::size_t at = 0; at <= session.size(); ++at) {
        const Outcome o = feed_in_pieces({session.substr(0, at), session.substr(at)});
        EXPECT_EQ(o.data, kKeysData) << "split at " << at;
        EXPECT_EQ(o.replies, kTypeSend) << "split at " << at;
        EXPECT_EQ(o.cols, 100) << "split at " << at;
        EXPECT_EQ(o.rows, 30) << "split at " << at;
    }
    // One byte per read is the hardest split: whatever the filter knows about a half-read command
    // has to survive between calls at all places at once.
    std::vector<std::string> bytes;
    for (char c : session) bytes.emplace_back(1, c);
    const Outcome o = feed_in_pieces(bytes);
    EXPECT_EQ(o.data, kKeysData);
    EXPECT_EQ(o.replies, kTypeSend);
}

// The type goes from Waiting to Known in two steps: WILL TTYPE only promises a name, and the
// subnegotiation delivers it. The window size is settled already after kAnswer, which carries its
// report along.
TEST(TelnetFilter, LearnsTheTerminalType) {
    Filter f;
    f.opening();
    std::string data, replies;
    f.feed(kAnswer, data, replies);
    EXPECT_EQ(f.type_answer(), TypeAnswer::Waiting);
    EXPECT_TRUE(f.window_size_settled());
    f.feed(kTypeIs, data, replies);
    EXPECT_EQ(f.type_answer(), TypeAnswer::Known);
    EXPECT_EQ(f.terminal_type(), "XTERM-256COLOR");
    EXPECT_TRUE(f.binary_output());
    EXPECT_EQ(data, "");
}

// One row: the reads in order and what they must add up to. A row that leaves out replies expects
// the filter to stay silent.
struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string data;
    std::string replies = {};
};

TEST(TelnetFilter, DataCommandsAndNegotiation) {
    // Longer than a terminal type may be: with 40 characters kept as the name, the remaining 60
    // must come out as data.
    const std::string big(100, 'x');
    // Literals are broken after \xff where the next character is a hexadecimal digit, since
    // "\xffb" would be read as one escape. In the row with ten 255s, eight bytes are four doubled
    // values and fill the report; the last pair is then an ordinary IAC IAC, one 255 of data, and
    // "2" follows as a key.
    const std::vector<Case> cases = {
        {"IAC IAC is 255",
         {"a\xff\xff"
          "b"},
         "a\xff"
         "b"},
        {"IAC IAC split",
         {"a\xff",
          "\xff"
          "b"},
         "a\xff"
         "b"},
        {"CR NUL is one Enter", {"\r\0"s}, "\r"},
        {"CR LF is one Enter", {"\r\n"}, "\r"},
        {"CR then NUL in the next read",
         {"\r",
          "\0"
          "2"s},
         "\r2"},
        {"CR CR is two", {"\r\r\n"}, "\r\r"},
        {"LF alone stays", {"\n"}, "\n"},
        {"NUL alone stays", {"\0"s}, "\0"s},
        {"NOP, GA, AYT and a stray SE vanish",
         {"\xff\xf1"
          "2\xff\xf9\xff\xf6\xff\xf0"
          "8"},
         "28"},
        {"window report with '8' and '2' in it is no key", {"\xff\xfa\x1f\x00\x38\x00\x32\xff\xf0"s}, ""},
        {"window report split in every piece",
         {"\xff", "\xfa", "\x1f", "\x00"s, "\x38", "\x00"s, "\x32", "\xff", "\xf0"},
         ""},
        {"doubled 255 inside a report",
         {"\xff\xfa\x1f\x00\xff\xff\x00\x19\xff\xf0"
          "2"s},
         "2"},
        // Each subnegotiation is dropped at its first byte that its option
        // does not allow there; that byte and those after it are data.
        {"a terminal type without IS (a bare IAC SB TTYPE)", {"\xff\xfa\x18", "22", "2"}, "222"},
        {"a terminal type of 40 characters is kept whole",
         {"\xff\xfa\x18\x00"s + std::string(kMaxTypeLength, 'x') + "\xff\xf0" + "2"},
         "2"},
        {"the 41st character of a terminal type is data",
         {"\xff\xfa\x18\x00"s + std::string(kMaxTypeLength, 'x'), "x2"},
         "x2"},
        {"a window report's fifth byte is data", {"\xff\xfa\x1f\x00\x50\x00\x19"s, "28"}, "28"},
        {"a window report of four doubled 255s, then one more",
         {"\xff\xfa\x1f" + std::string(10, '\xff') + "2"},
         "\xff"
         "2"},
        {"an option nobody asked about", {"\xff\xfa\x27", "28\xff\xf0"}, "28"},
        {"an unterminated one ends at the bound", {"\xff\xfa\x18\x00"s + big}, big.substr(kMaxTypeLength)},
        {"a command ends an unterminated one",
         {"\xff\xfa\x1f\x00\x50",
          "\xff\xfd\x03"
          "2"s},
         "2"},
        {"unasked options are refused once",
         {"\xff\xfd\x05\xff\xfd\x05\xff\xfb\x27\xff\xfb\x27"},
         "",
         "\xff\xfc\x05\xff\xfe\x27"},
        {"acknowledgements are not answered", {"\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x1f\xff\xfb\x00"}, ""},
        {"a refusal of an offer is not answered", {"\xff\xfe\x01\xff\xfc\x1f\xff\xfc\x18"}, ""},
        {"a repeated acknowledgement is not answered", {"\xff\xfd\x01\xff\xfd\x01\xff\xfb\x1f\xff\xfb\x1f"}, ""},
        {"turning off what was on is answered once",
         {"\xff\xfd\x01\xff\xfe\x01\xff\xfe\x01\xff\xfb\x1f\xff\xfc\x1f\xff\xfc\x1f"},
         "",
         "\xff\xfc\x01\xff\xfe\x1f"},
        {"asked again after a refusal, we agree", {"\xff\xfe\x03\xff\xfd\x03"}, "", "\xff\xfb\x03"},
        {"the terminal type is asked for once", {"\xff\xfb\x18\xff\xfb\x18"}, "", kTypeSend},
    };
    for (const Case& c : cases) {
        // A new filter per row, so option states never carry over; what a row says about "once" or
        // "repeated" is settled within its own pieces.
        const Outcome o = feed_in_pieces(c.pieces);
        EXPECT_EQ(o.data, c.data) << c.name;
        EXPECT_EQ(o.replies, c.replies) << c.name;
    }
}

// A timing mark's answer, WILL or WONT, whole or in pieces, is counted and
// is neither a key nor answered; a DO TIMING-MARK from the caller is an
// unasked request like any other.  Any command or finished subnegotiation
// shows that the caller speaks telnet; keys alone do not.
TEST(TelnetFilter, TimingMarkAnswers) {
    // Here answers is the number of timing marks answered, and speaks_telnet whether anything but
    // keys was recognised from the caller.
    struct Row {
        const char* name;
        std::vector<std::string> pieces;
        std::string data;
        int answers;
        bool speaks_telnet;
        std::string replies = {};
    };
    // The byte 6 means a mark only after IAC WILL or IAC WONT. By itself it is a key, and after
    // IAC DO it is the caller's own request, refused with WONT and not counted.
    const std::vector<Row> rows = {
        {"WILL",
         {"2\xff\xfb\x06"
          "8"},
         "28",
         1,
         true},
        {"WONT", {"\xff\xfc\x06"}, "", 1, true},
        {"WILL in pieces", {"2\xff", "\xfb", "\x06", "8"}, "28", 1, true},
        {"WONT split after IAC",
         {"\xff",
          "\xfc\x06"
          "2"},
         "2",
         1,
         true},
        {"one answer each, however many", {"\xff\xfb\x06\xff\xfc\x06\xff\xfb\x06"}, "", 3, true},
        {"the caller asks us for a mark", {"\xff\xfd\x06"}, "", 0, true, "\xff\xfc\x06"},
        {"the option's byte as a key", {"\x06"}, "\x06", 0, false},
        {"keys alone", {"28\r"}, "28\r", 0, false},
        {"a window report", {kResize}, "", 0, true},
        {"an unfinished subnegotiation", {"\xff\xfa\x1f\x00"s}, "", 0, false},
    };
    for (const Row& r : rows) {
        // The filter is kept here instead of going through feed_in_pieces(), because the mark
        // count and speaks_telnet() are read from it after the last piece.
        Filter f;
        f.opening();
        std::string data, replies;
        for (const std::string& piece : r.pieces) f.feed(piece, data, replies);
        EXPECT_EQ(data, r.data) << r.name;
        EXPECT_EQ(replies, r.replies) << r.name;
        EXPECT_EQ(f.speaks_telnet(), r.speaks_telnet) << r.name;
        // The count adds up over all pieces until it is taken: three answers in one read give 3,
        // not 1.
        EXPECT_EQ(f.take_mark_answers(), r.answers) << r.name;
        EXPECT_EQ(f.take_mark_answers(), 0) << r.name;  // taken once
    }
    EXPECT_EQ(Filter::timing_mark(), "\xff\xfd\x06");
}

TEST(TelnetFilter, ClientsWithoutTypeOrSize) {
    Filter f;
    f.opening();
    std::string data, replies;
    // The opening has asked for the size and nothing has come back, so the question is still open;
    // a caller of the filter would have to wait.
    EXPECT_FALSE(f.window_size_settled());
    // WONT TTYPE and WONT NAWS. A refusal settles a question as well as an answer does: the type
    // becomes None rather than Waiting, and the size counts as settled though none is known.
    f.feed("\xff\xfc\x18\xff\xfc\x1f", data, replies);
    EXPECT_EQ(f.type_answer(), TypeAnswer::None);
    EXPECT_TRUE(f.window_size_settled());
    EXPECT_EQ(replies, "");
}

// A client that cycles through its answers, as MUD clients do (their own
// name, then the terminal, then "MTTS n", then that again), is asked until
// an answer names a terminal, and at most four times.
TEST(TelnetFilter, TerminalTypeAskedAgainUntilOneNamesATerminal) {
    struct Row {
        std::vector<std::string> answers;  // one per request, the last repeated
        int requests;
        TypeAnswer answer;
        std::string type;
    };
    // A repeated name does not stop the asking: MUDLET twice still leads to a third request. When
    // no answer names a terminal, the first non-empty one is kept after the fourth request, so
    // CLIENT wins over OTHER; with nothing but empty answers the result is None.
    const std::vector<Row> rows = {
        {{"XTERM"}, 1, TypeAnswer::Known, "XTERM"},
        {{"ANSI"}, 1, TypeAnswer::Known, "ANSI"},
        {{"TINTIN++", "XTERM-256COLOR", "MTTS 2349"}, 2, TypeAnswer::Known, "XTERM-256COLOR"},
        {{"MUDLET", "MUDLET", "MTTS 2349"}, 3, TypeAnswer::Known, "MTTS 2349"},
        {{"TINTIN++", "DUMB", "MTTS 137"}, 3, TypeAnswer::Known, "MTTS 137"},
        {{" MTTS 13 "}, 1, TypeAnswer::Known, "MTTS 13"},
        {{"", "", "SYNCTERM"}, 3, TypeAnswer::Known, "SYNCTERM"},
        {{"\x01\x02", "VT100"}, 2, TypeAnswer::Known, "VT100"},
        {{"NETRUNNER"}, 4, TypeAnswer::Known, "NETRUNNER"},
        {{"CLIENT", "OTHER"}, 4, TypeAnswer::Known, "CLIENT"},
        {{""}, 4, TypeAnswer::None, ""},
        {{"MTTS"}, 4, TypeAnswer::Known, "MTTS"},
    };
    for (const Row& r : rows) {
        const std::string label = r.answers.front() + " ... (" + std::to_string(r.answers.size()) + ")";
        // The function handed in decides whether an answer is good enough or the client is asked
        // again. A filter built without it, as in LearnsTheTerminalType, is tested with a name
        // that settles the matter at once.
        Filter f(names_a_terminal);
        f.opening();
        std::string data, replies;
        // WILL TTYPE in kAnswer draws the first request, so replies already holds one when the
        // loop begins.
        f.feed(kAnswer, data, replies);
        int requests = 0;
        // Goes on as long as the last answer drew a new request. The limit of ten turns lies above
        // the four allowed, so a filter that never stops asking fails the count below instead of
        // hanging the test.
        for (std::size_t turn = 0; replies.find(kTypeSend) != std::string::npos && turn < 10; ++turn) {
            ++requests;
            EXPECT_EQ(replies, kTypeSend) << label;
            EXPECT_EQ(f.type_answer(), TypeAnswer::Waiting) << label;
            // feed() appends to replies; without this the old request would be found again and
            // counted as a new one.
            replies.clear();
            // Past the end of the list the last answer is repeated: for CLIENT and OTHER the four
            // turns send CLIENT, OTHER, OTHER, OTHER.
            const std::string& name = r.answers[std::min(turn, r.answers.size() - 1)];
            f.feed("\xff\xfa\x18\x00"s + name + "\xff\xf0"s, data, replies);
        }
        EXPECT_EQ(requests, r.requests) << label;
        EXPECT_EQ(f.type_answer(), r.answer) << label;
        EXPECT_EQ(f.terminal_type(), r.type) << label;
        EXPECT_EQ(data, "") << label;
    }
}

// Two parties that both follow the rules settle in a few rounds, whatever
// each offers: here two of our servers talk to each other.
TEST(TelnetFilter, TwoServersDoNotLoop) {
    // Both sides offer ECHO, SGA and BINARY and ask for the same things, so the openings cross and
    // each side must tell an acknowledgement from a new request.
    Filter a, b;
    std::string to_b = a.opening(), to_a = b.opening(), data;
    int rounds = 0;
    while (!to_a.empty() || !to_b.empty()) {
        // Fails on the tenth round; an endless exchange of answers would otherwise keep this loop
        // running for ever.
        ASSERT_LT(++rounds, 10);
        std::string next_a, next_b;
        // What b says goes to a, hence next_a. Both sides are fed before the queues are replaced,
        // so messages of one round cross on the wire instead of answering each other.
        b.feed(to_b, data, next_a);
        a.feed(to_a, data, next_b);
        to_a = next_a;
        to_b = next_b;
    }
    EXPECT_EQ(data, "");
}

// The flag is binary mode. A 255 is doubled either way, but only outside binary mode does a lone
// CR get a NUL after it; CR LF stays as it is. A CR that ends the output counts as lone, as the
// last one in "c\r" shows.
TEST(TelnetOutput, Escaping) {
    EXPECT_EQ(escape_output("a\xff"
                            "b",
                            true),
              "a\xff\xff"
              "b");
    EXPECT_EQ(escape_output("\xff\xff", false), "\xff\xff\xff\xff");
    EXPECT_EQ(escape_output("a\rb\r\nc\r", false), "a\r\0b\r\nc\r\0"s);
    EXPECT_EQ(escape_output("a\rb", true), "a\rb");
}

TEST(DropFile, Table) {
    // The defaults serve the rows that must be refused: their loop turn ends before comm, handle
    // and minutes are looked at.
    struct Row {
        const char* name;
        std::string text;
        bool ok;
        CommType comm = CommType::Local;
        int handle = -1;
        int minutes = -1;
    };
    const std::string eleven = "2\n7\n38400\nAmber Harbour\n12\nA Caller\nCaller\n20\n45\n1\n3\n";
    std::string crlf;
    for (char c : eleven) crlf += c == '\n' ? "\r\n"s : std::string(1, c);
    // Only the first two lines are required. Minutes that are absent or no number give -1 and do
    // not spoil the file, whereas a bad comm type or handle, one too large for its type included,
    // refuses it whole.
    const std::vector<Row> rows = {
        {"LF lines", eleven, true, CommType::Telnet, 7, 45},
        {"CR LF lines", crlf, true, CommType::Telnet, 7, 45},
        {"no final line end", "2\r\n7\r\n38400\r\nB\r\n1\r\nN\r\nH\r\n20\r\n45", true, CommType::Telnet, 7, 45},
        {"only the first two lines", "2\n7\n", true, CommType::Telnet, 7, -1},
        {"local", "0\r\n0\r\n", true, CommType::Local, 0, -1},
        {"serial", "1\r\n4\r\n", true, CommType::Serial, 4, -1},
        {"blanks around numbers", " 2 \r\n\t5\r\n", true, CommType::Telnet, 5, -1},
        {"CR CR LF lines", "2\r\r\n7\r\r\n", true, CommType::Telnet, 7, -1},
        {"line 9 not a number", "2\n7\n\n\n\n\n\n\nlots\n", true, CommType::Telnet, 7, -1},
        {"empty", "", false},
        {"one line", "2\r\n", false},
        {"comm type 3", "3\n5\n", false},
        {"comm type a word", "telnet\n5\n", false},
        {"negative handle", "2\n-5\n", false},
        {"handle a word", "2\nfive\n", false},
        {"handle too large", "2\n99999999999999999999\n", false},
        {"empty handle", "2\n\n", false},
        {"binary garbage", "\x89PNG\r\n\x1a\n\0\0"s, false},
    };
    for (const Row& r : rows) {
        const DropFileResult got = parse_door32(r.text);
        // An ASSERT, since the checks below read through got.file and must not be reached without
        // one.
        ASSERT_EQ(got.file.has_value(), r.ok) << r.name << ": " << got.error;
        if (!r.ok) {
            EXPECT_FALSE(got.error.empty()) << r.name;
            continue;
        }
        EXPECT_EQ(got.file->comm_type, r.comm) << r.name;
        EXPECT_EQ(got.file->handle, r.handle) << r.name;
        EXPECT_EQ(got.file->minutes_left, r.minutes) << r.name;
    }
}

// The first argument is the setting's text, the second the minutes left, with -1 for unknown. An
// unusable setting falls back to 900 seconds and is bounded afterwards: "soon" with 5 minutes left
// gives min(900, 300), so 300.
TEST(DropFile, SessionSeconds) {
    EXPECT_EQ(session_seconds(nullptr, -1), 900);
    EXPECT_EQ(session_seconds("60", -1), 60);
    EXPECT_EQ(session_seconds("0", -1), 900);
    EXPECT_EQ(session_seconds("soon", 5), 300);
    EXPECT_EQ(session_seconds("3600", 20), 1200);  // the minutes left bound it
    EXPECT_EQ(session_seconds("60", 20), 60);
}

// Thirty seconds is both the default and the upper limit, so the setting can only shorten the
// wait.
TEST(DropFile, StallSeconds) {
    EXPECT_EQ(stall_seconds(nullptr), 30);
    EXPECT_EQ(stall_seconds("2"), 2);
    EXPECT_EQ(stall_seconds("0"), 30);
    EXPECT_EQ(stall_seconds("-1"), 30);
    EXPECT_EQ(stall_seconds("600"), 30);  // never longer
    EXPECT_EQ(stall_seconds("soon"), 30);
}

TEST(DropFile, IdleSeconds) {
    struct Row {
        const char* ahn_idle;
        int minutes_left;
        int seconds;
    };
    // Unlike the stall limit, the setting may exceed its default: 900 stands against 300. Zero
    // minutes left sets no bound, as it would otherwise end the call at once. The row with
    // 1000000000 minutes is there for the arithmetic: times 60 it is far beyond a 32-bit int.
    const std::vector<Row> rows = {
        {nullptr, -1, 300}, {"60", -1, 60}, {"0", -1, 300},  {"ten", -1, 300},  {"-5", -1, 300},
        {nullptr, 2, 120},  {"60", 2, 60},  {"600", 5, 300}, {nullptr, 0, 300}, {"900", 1000000000, 900},
    };
    for (const Row& r : rows)
        EXPECT_EQ(idle_seconds(r.ahn_idle, r.minutes_left), r.seconds)
            << (r.ahn_idle ? r.ahn_idle : "unset") << ", " << r.minutes_left << " minutes";
}

// What a caller's terminal type makes of the profile; TERM and COLORTERM are
// the server's, and a caller's answer or its absence decides instead.
TEST(CallerProfile, Table) {
    // A null ahn_charset or ahn_colors stands for a variable that is not set.
    struct Row {
        const char* type;
        const char* ahn_charset;
        const char* ahn_colors;
        Charset charset;
        ColorMode colors;
    };
    // The MTTS number is a sum of flags: 2349 is 2048+256+32+8+4+1, so UTF-8 and 24-bit colour; 13
    // is 8+4+1, so UTF-8 and 256 colours. 137 is 128+8+1: without the 4 it gets code page 437 and
    // the BBS colours, even though the 8 is set. A missing or overflowing number ends the same
    // way.
    const std::vector<Row> rows = {
        {"ANSI", nullptr, nullptr, Charset::Cp437, ColorMode::AnsiBbs},
        {"ANSI-BBS", nullptr, nullptr, Charset::Cp437, ColorMode::AnsiBbs},
        {"PCANSI", nullptr, nullptr, Charset::Cp437, ColorMode::AnsiBbs},
        {"SYNCTERM", nullptr, nullptr, Charset::Cp437, ColorMode::AnsiBbs},
        {"", nullptr, nullptr, Charset::Cp437, ColorMode::AnsiBbs},
        {"UNKNOWN", nullptr, nullptr, Charset::Cp437, ColorMode::AnsiBbs},
        {"XTERM", nullptr, nullptr, Charset::Utf8, ColorMode::Ansi16},
        {"VT100", nullptr, nullptr, Charset::Utf8, ColorMode::Ansi16},
        {"LINUX", nullptr, nullptr, Charset::Utf8, ColorMode::Linux},
        {"ANSI", "utf8", nullptr, Charset::Utf8, ColorMode::AnsiBbs},
        {"XTERM", "cp437", "truecolor", Charset::Cp437, ColorMode::TrueColor},
        {"ANSI", nullptr, "16", Charset::Cp437, ColorMode::AnsiBbs},
        // MTTS: 4 is UTF-8, 8 the 256 colours, 256 24-bit colours.
        {"MTTS 2349", nullptr, nullptr, Charset::Utf8, ColorMode::TrueColor},
        {"MTTS 13", nullptr, nullptr, Charset::Utf8, ColorMode::Palette256},
        {"MTTS 5", nullptr, nullptr, Charset::Utf8, ColorMode::Ansi16},
        {"MTTS 260", nullptr, nullptr, Charset::Utf8, ColorMode::TrueColor},
        {"MTTS 137", nullptr, nullptr, Charset::Cp437, ColorMode::AnsiBbs},
        {"MTTS 2349", "cp437", "16", Charset::Cp437, ColorMode::Ansi16},
        {"MTTS", nullptr, nullptr, Charset::Cp437, ColorMode::AnsiBbs},
        {"MTTS 99999999999999999999", nullptr, nullptr, Charset::Cp437, ColorMode::AnsiBbs},
    };
    for (const Row& r : rows) {
        // A static can be used in a lambda without a capture, and a lambda without captures still
        // converts to a plain function pointer. It has to be set to the current row before
        // settings_for() calls the lambda.
        static const Row* current = nullptr;
        current = &r;
        PortFacts facts;
        facts.caller_terminal_type = r.type;
        facts.environment_describes_terminal = false;
        // TERM and COLORTERM are decoys: if either counted, the XTERM row would not come out as
        // Ansi16. Only the two AHN_ variables may override what the type says.
        const ConsoleSettings s = settings_for(facts, [](const char* name) -> const char* {
            const std::string_view n = name;
            if (n == "TERM") return "linux";
            if (n == "COLORTERM") return "truecolor";
            if (n == "AHN_CHARSET") return current->ahn_charset;
            if (n == "AHN_COLORS") return current->ahn_colors;
            return nullptr;
        });
        EXPECT_EQ(s.profile.charset, r.charset) << r.type;
        EXPECT_EQ(s.profile.colors, r.colors) << r.type;
        // The flag follows the colour mode and not the character set: ANSI with utf8 still has it,
        // and XTERM with cp437 and truecolor does not.
        EXPECT_EQ(s.profile.ansi_sys_cursor, r.colors == ColorMode::AnsiBbs) << r.type;
    }
}

}  // namespace
}  // namespace ahn::console::telnet
