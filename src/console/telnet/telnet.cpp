// The telnet filter: commands and subnegotiations out of the caller's bytes, replies and what was learned.
//
// Negotiation follows the rule that keeps two parties from looping: a
// request for what is already so, or the answer to our own request, is
// never answered.  An option nobody asked us about is refused, once per
// option and side, so that a client repeating a request cannot make us
// write more than it does.

#include "console/telnet/telnet.h"

namespace ahn::console::telnet {

namespace {

constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kIac = 255;

constexpr std::uint8_t kTypeIs = 0;
constexpr std::uint8_t kTypeSend = 1;

constexpr char kCr = '\r';
constexpr char kLf = '\n';

bool ours_supported(std::uint8_t option) { return option == kBinary || option == kEcho || option == kSuppressGoAhead; }
bool theirs_supported(std::uint8_t option) {
    return option == kBinary || option == kTerminalType || option == kWindowSize;
}

void put(std::string& out, std::uint8_t verb, std::uint8_t option) {
    out += static_cast<char>(kIac);
    out += static_cast<char>(verb);
    out += static_cast<char>(option);
}

std::uint8_t byte(char c) { return static_cast<std::uint8_t>(c); }

bool is_mtts(std::string_view name) {
    constexpr std::string_view kMtts = "MTTS ";
    if (name.size() <= kMtts.size() || name.substr(0, kMtts.size()) != kMtts) return false;
    for (const char c : name.substr(kMtts.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string Filter::opening() {
    std::string out;
    for (std::uint8_t option : {kEcho, kSuppressGoAhead, kBinary}) {
        put(out, kWill, option);
        ours_[option] = State::Asked;
    }
    for (std::uint8_t option : {kWindowSize, kTerminalType, kBinary}) {
        put(out, kDo, option);
        theirs_[option] = State::Asked;
    }
    return out;
}

void Filter::feed(std::string_view in, std::string& data, std::string& replies) {
    for (const char c : in) {
        const std::uint8_t b = byte(c);
        switch (parse_) {
            case Parse::Sub:
                if (b == kIac) {
                    parse_ = Parse::SubIac;
                    continue;
                }
                if (sub_.empty()) {
                    if (b == kTerminalType || b == kWindowSize) sub_ += c;
                    else
                        parse_ = Parse::Data;  // an option nobody asked about: what follows is data
                    continue;
                }
                if (sub_takes(b)) {
                    sub_ += c;
                    continue;
                }
                // Not what this option allows here: the subnegotiation is
                // dropped, and this byte and those after it are data again.
                sub_.clear();
                parse_ = Parse::Data;
                break;
            case Parse::SubIac:
                if (b == kSe) {
                    end_subnegotiation(replies);
                    parse_ = Parse::Data;
                } else if (b == kIac && !sub_.empty() && sub_takes(b)) {
                    sub_ += c;
                    parse_ = Parse::Sub;
                } else if (b == kIac) {
                    sub_.clear();
                    data += c;  // a doubled 255 it has no room for: a data byte
                    after_cr_ = false;
                    parse_ = Parse::Data;
                } else {
                    // A command inside a subnegotiation ends it unfinished:
                    // the command counts, the subnegotiation does not.
                    sub_.clear();
                    parse_ = Parse::Iac;
                    feed(std::string_view(&c, 1), data, replies);
                }
                continue;
            case Parse::Verb:
                command(verb_, b, replies);
                parse_ = Parse::Data;
                continue;
            case Parse::Iac:
                if (b == kIac) {
                    data += c;
                    after_cr_ = false;
                    parse_ = Parse::Data;
                } else if (b == kSb) {
                    sub_.clear();
                    parse_ = Parse::Sub;
                } else if (b >= kWill && b <= kDont) {
                    verb_ = b;
                    parse_ = Parse::Verb;
                } else {
                    parse_ = Parse::Data;  // NOP, GA, AYT, a stray SE ...: nothing for us
                }
                continue;
            case Parse::Data: break;
        }
        // Data.
        if (b == kIac) {
            parse_ = Parse::Iac;
            continue;
        }
        // Enter comes as CR NUL, CR LF or CR alone, depending on the
        // client's mode: one key in each case.
        if (after_cr_ && (c == kLf || c == '\0')) {
            after_cr_ = false;
            continue;
        }
        after_cr_ = c == kCr;
        data += c;
    }
}

// The longest each option's subnegotiation can be, and how it begins: a
// terminal type is IS and at most 40 characters; a window size is four
// bytes (each 255 doubled on the wire, once here).
bool Filter::sub_takes(std::uint8_t b) const {
    switch (byte(sub_.front())) {
        case kTerminalType: return sub_.size() == 1 ? b == kTypeIs : sub_.size() < 2 + kMaxTypeLength;
        case kWindowSize: return sub_.size() < 5;
        default: return false;
    }
}

void Filter::command(std::uint8_t verb, std::uint8_t option, std::string& replies) {
    speaks_telnet_ = true;
    // A timing mark's answer, WILL or WONT alike, says only that the caller
    // has read up to the mark; it turns nothing on, and answering it could
    // start a loop.  One the caller sends unasked counts as an answer too
    // (the port takes at most one for each mark outstanding).
    if (option == kTimingMark && (verb == kWill || verb == kWont)) {
        ++mark_answers_;
        return;
    }
    switch (verb) {
        case kDo: on_do(option, true, replies); break;
        case kDont: on_do(option, false, replies); break;
        case kWill: on_will(option, true, replies); break;
        case kWont: on_will(option, false, replies); break;
        default: break;
    }
}

void Filter::refuse_once(std::uint8_t verb, std::uint8_t option, std::string& replies) {
    bool& refused = verb == kWont ? refused_ours_[option] : refused_theirs_[option];
    if (refused) return;
    refused = true;
    put(replies, verb, option);
}

// DO or DONT: about an option on our side.
void Filter::on_do(std::uint8_t option, bool yes, std::string& replies) {
    State& state = ours_[option];
    if (!yes) {
        if (state == State::Yes) put(replies, kWont, option);  // an Asked one was refused: no answer
        state = State::No;
        return;
    }
    if (!ours_supported(option)) return refuse_once(kWont, option, replies);
    if (state == State::No) put(replies, kWill, option);  // an Asked one was accepted: no answer
    state = State::Yes;
}

// WILL or WONT: about an option on the caller's side.
void Filter::on_will(std::uint8_t option, bool yes, std::string& replies) {
    State& state = theirs_[option];
    if (!yes) {
        if (state == State::Yes) put(replies, kDont, option);
        state = State::No;
        if (option == kTerminalType && type_answer_ == TypeAnswer::Waiting) type_answer_ = TypeAnswer::None;
        return;
    }
    if (!theirs_supported(option)) return refuse_once(kDont, option, replies);
    if (state == State::Yes) return;
    if (state == State::No) put(replies, kDo, option);
    state = State::Yes;
    after_enable(option, replies);
}

void Filter::after_enable(std::uint8_t option, std::string& replies) {
    if (option != kTerminalType || type_answer_ != TypeAnswer::Waiting || type_requests_ > 0) return;
    ask_terminal_type(replies);
}

void Filter::ask_terminal_type(std::string& replies) {
    ++type_requests_;
    replies += static_cast<char>(kIac);
    replies += static_cast<char>(kSb);
    replies += static_cast<char>(kTerminalType);
    replies += static_cast<char>(kTypeSend);
    replies += static_cast<char>(kIac);
    replies += static_cast<char>(kSe);
}

// The first answer that names a terminal, or an MTTS answer, decides.  A
// client's name, an empty answer or a repeat of the last (which names no
// terminal either) asks again, as long as the requests last; then the
// first name given stands.
void Filter::on_terminal_type(std::string name, std::string& replies) {
    const bool names_terminal = !name.empty() && (!names_terminal_ || names_terminal_(name));
    if (names_terminal || is_mtts(name)) {
        terminal_type_ = std::move(name);
        type_answer_ = TypeAnswer::Known;
        return;
    }
    if (terminal_type_.empty()) terminal_type_ = name;
    if (type_requests_ < kMaxTypeRequests) return ask_terminal_type(replies);
    type_answer_ = terminal_type_.empty() ? TypeAnswer::None : TypeAnswer::Known;
}

std::string Filter::timing_mark() {
    std::string out;
    put(out, kDo, kTimingMark);
    return out;
}

int Filter::take_mark_answers() {
    const int n = mark_answers_;
    mark_answers_ = 0;
    return n;
}

void Filter::end_subnegotiation(std::string& replies) {
    speaks_telnet_ = true;
    std::string sub;
    sub.swap(sub_);
    if (sub.empty()) return;
    const std::uint8_t option = byte(sub.front());
    if (option == kWindowSize && sub.size() == 5) {
        cols_ = byte(sub[1]) * 256 + byte(sub[2]);
        rows_ = byte(sub[3]) * 256 + byte(sub[4]);
        size_known_ = size_new_ = true;
    } else if (option == kTerminalType && sub.size() >= 2 && byte(sub[1]) == kTypeIs &&
               type_answer_ == TypeAnswer::Waiting) {
        // Only printable ASCII: the name ends up compared with known ones,
        // and nothing else can be one.  A space inside is kept, for "MTTS n".
        std::string name;
        for (std::size_t i = 2; i < sub.size(); ++i)
            if (sub[i] >= ' ' && sub[i] < 127 && !(sub[i] == ' ' && name.empty())) name += sub[i];
        while (!name.empty() && name.back() == ' ') name.pop_back();
        on_terminal_type(std::move(name), replies);
    }
}

bool Filter::take_window_size(int& cols, int& rows) {
    if (!size_new_) return false;
    size_new_ = false;
    cols = cols_;
    rows = rows_;
    return true;
}

bool Filter::window_size_settled() const { return size_known_ || theirs_[kWindowSize] == State::No; }

std::string escape_output(std::string_view bytes, bool binary) {
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        out += c;
        if (byte(c) == kIac) out += c;
        else if (!binary && c == kCr && (i + 1 == bytes.size() || bytes[i + 1] != kLf))
            out += '\0';
    }
    return out;
}

}  // namespace ahn::console::telnet
