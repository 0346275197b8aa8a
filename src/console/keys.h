// Terminal input bytes -> the bytes the PC keyboard gives getch.  Pure:
// the caller reads the bytes and keeps the clock.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

namespace ahn::console {

enum class InputCharset : std::uint8_t {
    Utf8,   // typed characters arrive as UTF-8 and become their cp437 byte
    Cp437,  // a BBS terminal sends cp437 bytes as they are
};

// Where the keys come from, which decides what an ESC followed at once by
// another byte is.
enum class KeySource : std::uint8_t {
    // A terminal on this machine: a key's bytes arrive together, so ESC and
    // a letter or digit in one read are Alt with that key, as on the PC.
    LocalTerminal,
    // A caller (door, telnet) or a pipe: Escape and the next key may share a
    // packet or a line, so an ESC that opens no sequence is the Escape key
    // and the byte after it a key of its own.
    Remote,
};

// How long the reader should wait for the next byte before telling the
// decoder that none came.
enum class DecoderWait : std::uint8_t {
    Forever,     // nothing pending: block until a key
    LoneEscape,  // an ESC alone: a short wait decides Escape versus a sequence
    Sequence,    // inside ESC [ or ESC O: the rest may be on its way over a slow link
};

class KeyDecoder {
public:
    explicit KeyDecoder(InputCharset charset = InputCharset::Utf8, KeySource source = KeySource::LocalTerminal)
        : charset_(charset), source_(source) {}

    // Decodes the bytes, appending the PC key bytes they complete to `keys`.
    void feed(std::string_view bytes, std::deque<std::uint8_t>& keys);

    // No further byte came within the wait: a pending lone ESC becomes 27,
    // an unfinished sequence is dropped.
    void timeout(std::deque<std::uint8_t>& keys);

    DecoderWait wait() const;

private:
    enum class State : std::uint8_t {
        Ground,     // between keys
        Escape,     // after an ESC
        Csi,        // after ESC [
        LinuxFKey,  // after ESC [ [, the Linux console's F1-F5
        Ss3,        // after ESC O
        Utf8,       // inside a multi-byte UTF-8 character
    };

    void step(std::uint8_t byte, std::deque<std::uint8_t>& keys);
    void ground(std::uint8_t byte, std::deque<std::uint8_t>& keys);
    // These return false when the byte cannot continue what was pending; the
    // caller then drops it and treats the byte as the start of something new.
    bool escape(std::uint8_t byte, std::deque<std::uint8_t>& keys);
    bool csi(std::uint8_t byte, std::deque<std::uint8_t>& keys);
    bool linux_fkey(std::uint8_t byte, std::deque<std::uint8_t>& keys);
    bool sequence(std::uint8_t byte, std::deque<std::uint8_t>& keys);  // CSI or SS3, once opened
    bool utf8(std::uint8_t byte, std::deque<std::uint8_t>& keys);

    void begin_sequence(State state);
    // A parameter or intermediate byte of a CSI or SS3 sequence.
    void gather(std::uint8_t byte);
    void finish_csi(std::uint8_t final_byte, std::deque<std::uint8_t>& keys) const;
    void finish_ss3(std::uint8_t final_byte, std::deque<std::uint8_t>& keys) const;

    InputCharset charset_;
    KeySource source_;
    State state_ = State::Ground;

    // The sequence being gathered, kept as what it means rather than as its
    // bytes, so that no input can make it grow.
    std::uint8_t gathered_ = 0;       // parameter and intermediate bytes, saturating
    std::uint16_t first_number_ = 0;  // first parameter, saturating
    bool in_first_number_ = true;
    bool plain_ = true;  // only digits and ';' so far

    // The UTF-8 character being gathered.
    char32_t code_point_ = 0;
    std::uint8_t continuations_left_ = 0;
    std::uint8_t next_low_ = 0x80;   // the range the next continuation byte must
    std::uint8_t next_high_ = 0xBF;  // fall in, which rules out overlong forms and surrogates
};

}  // namespace ahn::console
