// libFuzzer target for the telnet filter.  Whatever a caller sends, and in
// whatever reads it arrives, the filter must not crash, must give the same
// keys and replies however the reads split it, must write back no more than
// a bounded amount for what it read (no loops, no amplification), and after
// any garbage and a run of plain bytes must come back to the data state:
// then a window report and keys, split anywhere, come out as exactly those
// keys and that size.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/telnet/telnet.h"

using ahn::console::telnet::Filter;
using ahn::console::telnet::kMaxSubnegotiation;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string garbage = in.ConsumeRandomLengthString(512);

    // The same bytes whole and in pieces.
    Filter whole, pieces;
    whole.opening();
    pieces.opening();
    std::string whole_data, whole_replies, piece_data, piece_replies;
    whole.feed(garbage, whole_data, whole_replies);
    std::size_t at = 0;
    while (at < garbage.size()) {
        const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, garbage.size() - at);
        pieces.feed(std::string_view(garbage).substr(at, n), piece_data, piece_replies);
        at += n;
    }
    if (whole_data != piece_data || whole_replies != piece_replies) fail("the reads' split changed the outcome");
    if (whole_data.size() > garbage.size()) fail("more data than input");
    // Each command answered at most once per state change, each unasked
    // option refused once per side, one terminal type request per WILL.
    if (whole_replies.size() > 2 * garbage.size() + 3 * 512) fail("replies out of proportion to the input");

    // Plain bytes bring any state back to data.
    std::string ignored;
    pieces.feed(std::string(kMaxSubnegotiation + 3, 'x'), ignored, ignored);

    const int cols = in.ConsumeIntegralInRange(0, 65535), rows = in.ConsumeIntegralInRange(0, 65535);
    std::string session = "\xff\xfa\x1f";
    for (int v : {cols >> 8, cols & 255, rows >> 8, rows & 255}) {
        session += static_cast<char>(v);
        if (v == 255) session += static_cast<char>(v);
    }
    session += "\xff\xf0";
    std::string keys = in.ConsumeRandomLengthString(32), expected;
    for (char c : keys) {
        if (c == '\xff') {
            session += "\xff\xff";
            expected += c;
        } else if (c != '\r' && c != '\n' && c != '\0') {
            session += c;
            expected += c;
        }
    }
    std::string got;
    at = 0;
    while (at < session.size()) {
        const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, session.size() - at);
        pieces.feed(std::string_view(session).substr(at, n), got, ignored);
        at += n;
    }
    if (got != expected) fail("the keys did not come out as themselves");
    int c = -1, r = -1;
    if (!pieces.take_window_size(c, r) || c != cols || r != rows) fail("the window report was lost");
    return 0;
}
