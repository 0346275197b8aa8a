// libFuzzer target for the DOOR32.SYS parser and the time limits it feeds.
// Whatever a drop file holds, the parser must not crash, must either say
// why there is no file or give a comm type of 0 to 2 and a descriptor and
// minutes in range, must read CR LF lines as LF lines, and must give the
// same fields for a file written back from them; the limits it feeds stay
// positive and within the minutes left.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/telnet/door32.h"

using namespace ahn::console::telnet;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool same(const DropFile& a, const DropFile& b) {
    return a.comm_type == b.comm_type && a.handle == b.handle && a.minutes_left == b.minutes_left;
}

void check_limit(int seconds, int minutes_left) {
    if (seconds <= 0) fail("a limit that is not positive");
    if (minutes_left > 0 && static_cast<long long>(seconds) > 60LL * minutes_left)
        fail("a limit past the minutes left");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string variable = in.ConsumeRandomLengthString(24);
    const std::string text = in.ConsumeRemainingBytesAsString();

    const DropFileResult got = parse_door32(text);
    if (got.file.has_value() == !got.error.empty()) fail("neither a file nor a reason, or both");

    // CR LF lines read as LF lines.
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    const DropFileResult lf_got = parse_door32(lf);
    if (got.file.has_value() != lf_got.file.has_value() || (got.file && !same(*got.file, *lf_got.file)))
        fail("CR LF and LF lines read differently");

    if (got.file) {
        const DropFile& f = *got.file;
        const int comm = static_cast<int>(f.comm_type);
        if (comm < 0 || comm > 2 || f.handle < 0 || f.minutes_left < -1) fail("a field out of range");
        std::string written = std::to_string(comm) + "\r\n" + std::to_string(f.handle) + "\r\n";
        for (int line = 3; line <= 8; ++line) written += "x\r\n";
        written += (f.minutes_left >= 0 ? std::to_string(f.minutes_left) : std::string("none")) + "\r\n";
        const DropFileResult again = parse_door32(written);
        if (!again.file || !same(f, *again.file)) fail("a file written back from its fields reads differently");
        check_limit(idle_seconds(variable.c_str(), f.minutes_left), f.minutes_left);
        check_limit(session_seconds(variable.c_str(), f.minutes_left), f.minutes_left);
    }
    return 0;
}
