// Telnet as a careful server speaks it, as a pure filter: the caller's bytes
// in, the data bytes (keys) out, with every command and subnegotiation taken
// out, the replies to send back, and what the caller's terminal told us (its
// window size and its type).  Output escaping is here too.  No I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ahn::console::telnet {

// The options this server negotiates (their numbers on the wire).
enum Option : std::uint8_t {
    kBinary = 0,
    kEcho = 1,
    kSuppressGoAhead = 3,
    kTimingMark = 6,
    kTerminalType = 24,
    kWindowSize = 31,
};

// The longest terminal type the protocol allows.
inline constexpr std::size_t kMaxTypeLength = 40;
// The longest subnegotiation kept, its option byte included: a terminal
// type's IS and its 40 characters.  Each option has its own length and
// its own first byte; a subnegotiation that goes past them is dropped at
// the first byte that does not fit, and that byte and those after it are
// the caller's keys again, so that an unterminated one cannot swallow the
// session.
inline constexpr std::size_t kMaxSubnegotiation = 2 + kMaxTypeLength;

// What the caller's terminal type answer has come to.
enum class TypeAnswer : std::uint8_t { Waiting, Known, None };

// Whether a terminal type answer names a terminal (rather than the client
// program, as MUD clients first answer).
using NamesTerminal = bool (*)(std::string_view type);

// How many times the terminal type is asked for, at most: clients that
// cycle through their answers give the client's name, then the terminal,
// then "MTTS n", and repeat the last.
inline constexpr int kMaxTypeRequests = 4;

class Filter {
public:
    // Without `names_terminal`, every answer but an empty one names a terminal.
    explicit Filter(NamesTerminal names_terminal = nullptr) : names_terminal_(names_terminal) {}

    // The opening: WILL ECHO and WILL SGA (the caller's client stops echoing
    // and sends each key as it is typed), DO NAWS, DO TTYPE, and binary both
    // ways (a code page 437 byte passes as itself).
    std::string opening();

    // Takes the next bytes from the caller, in whatever pieces they came.
    // Appends the data bytes to `data` and the replies to `replies`.
    void feed(std::string_view in, std::string& data, std::string& replies);

    // A timing mark (DO TIMING-MARK): the caller's client answers it, WILL
    // or WONT, once its program has read our output up to it.
    static std::string timing_mark();
    // How many timing-mark answers came since the last call.  They are
    // counted only here: never keys, never answered.
    int take_mark_answers();
    // The caller has answered some negotiation: it speaks telnet.
    bool speaks_telnet() const { return speaks_telnet_; }

    // A window-size report that came since the last call, as columns and
    // rows (0 when the client does not know one).
    bool take_window_size(int& cols, int& rows);

    TypeAnswer type_answer() const { return type_answer_; }
    // The answer that named a terminal, or "MTTS n", or else the first
    // non-empty answer (the client's name).
    const std::string& terminal_type() const { return terminal_type_; }
    // The window size is known or will not come.
    bool window_size_settled() const;
    // The caller takes our output in binary: a CR needs no NUL after it.
    bool binary_output() const { return ours_[kBinary] == State::Yes; }

private:
    enum class State : std::uint8_t { No, Asked, Yes };
    enum class Parse : std::uint8_t { Data, Iac, Verb, Sub, SubIac };

    void command(std::uint8_t verb, std::uint8_t option, std::string& replies);
    void on_do(std::uint8_t option, bool yes, std::string& replies);
    void on_will(std::uint8_t option, bool yes, std::string& replies);
    bool sub_takes(std::uint8_t b) const;  // b fits as the next byte of the subnegotiation
    void end_subnegotiation(std::string& replies);
    void on_terminal_type(std::string name, std::string& replies);
    void ask_terminal_type(std::string& replies);
    void refuse_once(std::uint8_t verb, std::uint8_t option, std::string& replies);
    void after_enable(std::uint8_t option, std::string& replies);

    Parse parse_ = Parse::Data;
    std::uint8_t verb_ = 0;
    bool after_cr_ = false;  // a NUL or LF right after a CR is part of that Enter
    std::string sub_;        // the subnegotiation so far, its option first

    State ours_[256] = {};    // options on our side (WILL / WONT)
    State theirs_[256] = {};  // options on the caller's side (DO / DONT)
    bool refused_ours_[256] = {};
    bool refused_theirs_[256] = {};

    NamesTerminal names_terminal_;
    TypeAnswer type_answer_ = TypeAnswer::Waiting;
    std::string terminal_type_;
    int type_requests_ = 0;
    int mark_answers_ = 0;
    bool speaks_telnet_ = false;
    bool size_known_ = false;
    bool size_new_ = false;
    int cols_ = 0;
    int rows_ = 0;
};

// The bytes to send for `bytes`: 255 doubled, and, while the caller does not
// take binary, a CR that no LF follows as CR NUL.
std::string escape_output(std::string_view bytes, bool binary);

}  // namespace ahn::console::telnet
