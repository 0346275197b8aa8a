// libFuzzer target for the REP probe's answer matcher.  Whatever bytes come,
// in whatever reads, with silences between, what passes on to the key
// decoder is the input in its order with at most one piece taken out, and
// that piece is exactly an answer for the probe's row whose column the
// matcher reports.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/probe.h"

using ahn::console::ProbeAnswerMatcher;

namespace {

constexpr int kRow = 2;

// `piece` is ESC [ row ; column R, each 1 to 5 digits, for the probe's row
// and with the column the matcher reported.
bool is_answer(const std::string& piece, int column) {
    if (piece.size() < 6 || piece.compare(0, 2, "\x1b[") != 0 || piece.back() != 'R') return false;
    const std::string numbers = piece.substr(2, piece.size() - 3);
    const std::size_t semicolon = numbers.find(';');
    if (semicolon == std::string::npos) return false;
    const std::string row = numbers.substr(0, semicolon);
    const std::string col = numbers.substr(semicolon + 1);
    auto digits = [](const std::string& s) {
        return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos;
    };
    return digits(row) && digits(col) && std::stoi(row) == kRow && std::stoi(col) == column;
}

void fail(const char* what) {
    std::fprintf(stderr, "probe matcher: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    ProbeAnswerMatcher matcher(kRow);
    matcher.expect();
    std::string input;
    std::string passed;
    while (in.remaining_bytes() > 0 && input.size() < 4096) {
        // Answers are rare in random bytes: sometimes one goes in whole.
        std::string piece = in.ConsumeBool() ? "\x1b[2;" + std::to_string(in.ConsumeIntegralInRange(0, 999)) + "R"
                                             : in.ConsumeRandomLengthString(16);
        input += piece;
        matcher.feed(piece, passed);
        if (in.ConsumeIntegralInRange(0, 7) == 0) matcher.release(passed);  // a silence
    }
    matcher.release(passed);

    if (!matcher.answer()) {
        if (passed != input) fail("bytes changed without an answer");
        return 0;
    }
    const std::size_t taken = input.size() - passed.size();
    if (passed.size() > input.size()) fail("bytes added");
    for (std::size_t at = 0; at <= passed.size(); ++at) {
        if (input.compare(0, at, passed, 0, at) != 0) break;
        if (input.compare(at + taken, std::string::npos, passed, at, std::string::npos) == 0 &&
            is_answer(input.substr(at, taken), matcher.answer()->column))
            return 0;
    }
    fail("what was taken out is not the answer it reported");
    return 0;
}
