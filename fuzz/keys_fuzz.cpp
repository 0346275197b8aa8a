// libFuzzer target for the key decoder.  Whatever bytes come first, and in
// whatever reads they arrive, the decoder must not crash or hang, and a
// well-formed key that follows a pause must come out as exactly its own PC
// bytes: no Escape, "2" or "8" (27, 50, 56, which move the information page
// or end it) may leak out of it, and none of it may be lost.
//
// The pause is the reset point: the reader tells the decoder of silence
// with timeout(), and anything that was pending before it is settled then.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "console/keys.h"

using ahn::console::InputCharset;
using ahn::console::KeyDecoder;
using ahn::console::KeySource;

namespace {

struct Key {
    std::string bytes;
    std::vector<std::uint8_t> pc;  // what getch gives for it
};

// Keys as terminals send them.  An Escape and Alt+[ / Alt+O are only
// complete once the silence after them has been seen.  Escape with Enter in
// one read is Escape and Enter; ESC with a letter or digit is Alt with it
// from a local terminal, Escape and the key from a caller.
const std::vector<Key>& fixed_keys(KeySource source) {
    static const std::vector<Key> remote_alt = {
        {"\x1bm", {27, 'm'}},
        {"\x1bM", {27, 'M'}},
        {"\x1b"
         "2",
         {27, '2'}},
        {"\x1b,", {27, ','}},
    };
    static const std::vector<Key> local_alt = {
        {"\x1bm", {0, 50}},
        {"\x1bM", {0, 50}},
        {"\x1b"
         "2",
         {0, 121}},
    };
    static const std::vector<Key> shared = {
        {"2", {'2'}},
        {"8", {'8'}},
        {"\x1b", {27}},
        {"\x1b\x1b", {27, 27}},
        {"\r", {13}},
        {"\x7f", {8}},
        {std::string(1, '\0'), {0, 3}},
        {"\x1b[A", {0, 72}},
        {"\x1b[B", {0, 80}},
        {"\x1b[C", {0, 77}},
        {"\x1b[D", {0, 75}},
        {"\x1bOA", {0, 72}},
        {"\x1bOB", {0, 80}},
        {"\x1b[H", {0, 71}},
        {"\x1b[F", {0, 79}},
        {"\x1b[Z", {0, 15}},
        {"\x1b[2~", {0, 82}},
        {"\x1b[6~", {0, 81}},
        {"\x1b[24~", {0, 134}},
        {"\x1bOP", {0, 59}},
        {"\x1b[[A", {0, 59}},
        {"\x1b[[E", {0, 63}},
        {"\x1bOr", {'2'}},
        {"\x1bOx", {'8'}},
        {"\x1bOM", {13}},
        {"\x1b[", {0, 26}},
        {"\x1bO", {0, 24}},
        {"\x1b\r", {27, 13}},
        {"\x1b\r\n", {27, 13, 10}},
        {std::string("\x1b\r\0", 3), {27, 13, 0, 3}},
    };
    static const std::vector<Key> local = [] {
        std::vector<Key> keys = shared;
        keys.insert(keys.end(), local_alt.begin(), local_alt.end());
        return keys;
    }();
    static const std::vector<Key> remote = [] {
        std::vector<Key> keys = shared;
        keys.insert(keys.end(), remote_alt.begin(), remote_alt.end());
        return keys;
    }();
    return source == KeySource::Remote ? remote : local;
}

// Typed characters beyond ASCII, in the form each input character set sends.
Key typed_character(InputCharset charset) {
    if (charset == InputCharset::Cp437) return {"\x82", {0x82}};
    return {"\xC3\xA9", {0x82}};  // e-acute
}

// A cursor key with modifiers, "CSI 1 ; m X", or an editing key "CSI n ; m ~".
Key modified_key(FuzzedDataProvider& in) {
    static const char kLetters[] = "ABCD";
    static const std::uint8_t kLetterScan[] = {72, 80, 77, 75};
    const int modifier = in.ConsumeIntegralInRange(2, 16);
    if (in.ConsumeBool()) {
        const int i = in.ConsumeIntegralInRange(0, 3);
        return {"\x1b[1;" + std::to_string(modifier) + kLetters[i], {0, kLetterScan[i]}};
    }
    static const int kNumbers[] = {1, 2, 3, 4, 5, 6, 11, 15, 17, 21, 23, 24};
    static const std::uint8_t kNumberScan[] = {71, 82, 83, 79, 73, 81, 59, 63, 64, 68, 133, 134};
    const int i = in.ConsumeIntegralInRange(0, 11);
    return {"\x1b[" + std::to_string(kNumbers[i]) + ";" + std::to_string(modifier) + "~", {0, kNumberScan[i]}};
}

[[noreturn]] void fail(const char* what, const std::deque<std::uint8_t>& got, const Key& key) {
    std::fprintf(stderr, "%s\nkey:", what);
    for (char c : key.bytes) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\ndecoded after the pause:");
    for (std::uint8_t b : got) std::fprintf(stderr, " %u", b);
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const InputCharset charset = in.ConsumeBool() ? InputCharset::Cp437 : InputCharset::Utf8;
    const KeySource source = in.ConsumeBool() ? KeySource::Remote : KeySource::LocalTerminal;
    KeyDecoder decoder(charset, source);
    std::deque<std::uint8_t> keys;

    // Garbage, read in pieces, with silences anywhere among them.
    std::size_t fed = 0, silences = 0;
    const int pieces = in.ConsumeIntegralInRange(0, 16);
    for (int i = 0; i < pieces; ++i) {
        const std::string piece = in.ConsumeRandomLengthString(64);
        decoder.feed(piece, keys);
        fed += piece.size();
        if (in.ConsumeBool()) {
            decoder.timeout(keys);
            ++silences;
        }
    }
    // No more than one PC key, two bytes, for every byte or silence: the
    // decoder invents nothing.
    if (keys.size() > 2 * (fed + silences)) fail("more keys than input", keys, Key{});

    // The pause, then a well-formed key, split into reads at random points.
    decoder.timeout(keys);
    const std::size_t before = keys.size();
    Key key;
    const std::vector<Key>& fixed = fixed_keys(source);
    const int choice = in.ConsumeIntegralInRange(0, static_cast<int>(fixed.size()) + 1);
    if (choice < static_cast<int>(fixed.size())) key = fixed[static_cast<std::size_t>(choice)];
    else if (choice == static_cast<int>(fixed.size()))
        key = typed_character(charset);
    else
        key = modified_key(in);

    std::size_t at = 0;
    while (at < key.bytes.size()) {
        const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, key.bytes.size() - at);
        decoder.feed(std::string_view(key.bytes).substr(at, n), keys);
        at += n;
    }
    decoder.timeout(keys);

    const std::deque<std::uint8_t> got(keys.begin() + static_cast<std::ptrdiff_t>(before), keys.end());
    if (got != std::deque<std::uint8_t>(key.pc.begin(), key.pc.end()))
        fail("the key did not decode as itself", got, key);
    return 0;
}
