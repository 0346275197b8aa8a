// Every escape sequence and control byte the console sends, spelled once.

#include "console/sequences.h"

#include <array>

namespace ahn::console::seq {

namespace {

constexpr const char* kCsi = "\x1b[";

// SGR parameters, by what they select.
enum SgrParameter : int {
    kSgrReset = 0,
    kSgrBold = 1,  // bright foreground, where a terminal spells bright as bold
    kSgrBlink = 5,
    kSgrNormalIntensity = 22,
    kSgrNoBlink = 25,
    kSgrForeground = 30,          // + ANSI colour 0-7
    kSgrExtendedForeground = 38,  // then 5;index or 2;r;g;b
    kSgrBackground = 40,          // + ANSI colour 0-7
    kSgrExtendedBackground = 48,
    kSgrBrightForeground = 90,  // + ANSI colour 0-7, xterm's bright colours
    kSgrIndexedColour = 5,      // after 38 or 48
    kSgrDirectColour = 2,       // after 38 or 48
};

// A parameter's decimal digits, without the temporary string of
// std::to_string: the presenter spells thousands of them a frame.
void append_number(std::string& out, int n) {
    if (n < 0) out += '-';
    // Unsigned, so that the most negative int has its digits too.
    unsigned left = n < 0 ? 0U - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    char digits[10];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + left % 10);
        left /= 10;
    } while (left > 0);
    while (k > 0) out += digits[--k];
}

// CSI n <final>, with n left out when it is the default of 1.
void csi_count(std::string& out, int n, char final_byte) {
    out += kCsi;
    if (n != 1) append_number(out, n);
    out += final_byte;
}

// The most parameters one SGR may carry: mlterm drops a longer one whole.
constexpr int kMostSgrParameters = 10;

// The parameters of one colour change, gathered before they are written, in
// groups that must stay in one sequence (38;2;r;g;b is one colour).  A
// change has at most a reset, a blink and two 24-bit colours: 12.
class SgrParameters {
public:
    // Starts a group with `value`.
    void add(int value) {
        group_start_[groups_++] = count_;
        more(value);
    }
    // Adds `value` to the group just started.
    void more(int value) { values_[count_++] = value; }

    // As few sequences as the parameter limit allows.
    void write(std::string& out) const {
        int in_sequence = 0;
        for (int g = 0; g < groups_; ++g) {
            const int begin = group_start_[g], end = g + 1 < groups_ ? group_start_[g + 1] : count_;
            if (in_sequence > 0 && in_sequence + (end - begin) > kMostSgrParameters) {
                out += 'm';
                in_sequence = 0;
            }
            for (int i = begin; i < end; ++i) {
                out += in_sequence == 0 ? kCsi : ";";
                append_number(out, values_[i]);
                ++in_sequence;
            }
        }
        if (in_sequence > 0) out += 'm';
    }

private:
    std::array<int, 12> values_{};
    std::array<int, 12> group_start_{};
    int count_ = 0;
    int groups_ = 0;
};

// What changes between two attributes.
struct Change {
    bool reset;  // from scratch: everything is set again
    int fg_from, fg_to, bg_from, bg_to;
    bool blink_from, blink_to;

    bool foreground() const { return reset || fg_from != fg_to; }
    bool background() const { return reset || bg_from != bg_to; }
    bool blink() const { return reset ? blink_to : blink_from != blink_to; }
};

void add_blink(SgrParameters& p, const Change& c) {
    if (c.blink()) p.add(c.blink_to ? kSgrBlink : kSgrNoBlink);
}

void add_background_16(SgrParameters& p, const Change& c) {
    if (c.background()) p.add(kSgrBackground + ansi_color(c.bg_to));
}

// xterm: bright foregrounds as 90-97.
void sgr_ansi16(SgrParameters& p, const Change& c) {
    if (c.reset) p.add(kSgrReset);
    add_blink(p, c);
    if (c.foreground()) p.add((c.fg_to >= 8 ? kSgrBrightForeground : kSgrForeground) + ansi_color(c.fg_to));
    add_background_16(p, c);
}

// Bright foregrounds as bold with 30-37: the BBS terminals and the Linux
// console.  ANSI.SYS-era terminals know no "normal intensity" (22) or "no
// blink" (25), so the BBS dialect leaves bold and blink through a reset.
void sgr_bold_bright(SgrParameters& p, Change c, bool reset_to_leave) {
    const bool bright_from = c.fg_from >= 8, bright_to = c.fg_to >= 8;
    if (!c.reset && reset_to_leave && ((bright_from && !bright_to) || (c.blink_from && !c.blink_to))) c.reset = true;
    if (c.reset) p.add(kSgrReset);
    if (c.reset || bright_from != bright_to) {
        if (bright_to) p.add(kSgrBold);
        else if (!c.reset)
            p.add(kSgrNormalIntensity);
    }
    add_blink(p, c);
    // Bold already gives the brightness: the colour is sent only when its
    // low three bits change.
    if (c.foreground() && (c.reset || ansi_color(c.fg_from) != ansi_color(c.fg_to)))
        p.add(kSgrForeground + ansi_color(c.fg_to));
    add_background_16(p, c);
}

void add_indexed(SgrParameters& p, int selector, int pc_color) {
    p.add(selector);
    p.more(kSgrIndexedColour);
    p.more(palette256_index(pc_color));
}

// The 256-colour palette's entries nearest the VGA colours, so that the
// colours are the PC's whatever the theme makes of colours 0-15.
void sgr_palette256(SgrParameters& p, const Change& c) {
    if (c.reset) p.add(kSgrReset);
    add_blink(p, c);
    if (c.foreground()) add_indexed(p, kSgrExtendedForeground, c.fg_to);
    if (c.background()) add_indexed(p, kSgrExtendedBackground, c.bg_to);
}

void add_rgb(SgrParameters& p, int selector, int pc_color) {
    const std::uint32_t rgb = kVgaPalette[pc_color & 15];
    p.add(selector);
    p.more(kSgrDirectColour);
    p.more(static_cast<int>((rgb >> 16) & 0xFF));
    p.more(static_cast<int>((rgb >> 8) & 0xFF));
    p.more(static_cast<int>(rgb & 0xFF));
}

// 24-bit colour in the VGA palette itself.
void sgr_true_colour(SgrParameters& p, const Change& c) {
    if (c.reset) p.add(kSgrReset);
    add_blink(p, c);
    if (c.foreground()) add_rgb(p, kSgrExtendedForeground, c.fg_to);
    if (c.background()) add_rgb(p, kSgrExtendedBackground, c.bg_to);
}

// xterm's 256-colour palette: 16-231 a 6x6x6 cube, 232-255 a grey ramp.
std::uint32_t palette256_rgb(int index) {
    if (index >= 232) {
        const std::uint32_t v = static_cast<std::uint32_t>(8 + 10 * (index - 232));
        return v << 16 | v << 8 | v;
    }
    constexpr std::uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    return kLevels[i / 36] << 16 | kLevels[i / 6 % 6] << 8 | kLevels[i % 6];
}

int squared_distance(std::uint32_t a, std::uint32_t b) {
    int sum = 0;
    for (int shift : {16, 8, 0}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        sum += d * d;
    }
    return sum;
}

}  // namespace

void cursor_position(std::string& out, int x, int y) {
    out += kCsi;
    if (y != 1 || x != 1) append_number(out, y);
    if (x != 1) {
        out += ';';
        append_number(out, x);
    }
    out += 'H';
}

void cursor_up(std::string& out, int n) { csi_count(out, n, 'A'); }
void cursor_down(std::string& out, int n) { csi_count(out, n, 'B'); }
void cursor_forward(std::string& out, int n) { csi_count(out, n, 'C'); }
void cursor_backward(std::string& out, int n) { csi_count(out, n, 'D'); }
void cursor_column(std::string& out, int x) { csi_count(out, x, 'G'); }
void cursor_row(std::string& out, int y) { csi_count(out, y, 'd'); }
void insert_lines(std::string& out, int n) { csi_count(out, n, 'L'); }
void delete_lines(std::string& out, int n) { csi_count(out, n, 'M'); }
void erase_characters(std::string& out, int n) { csi_count(out, n, 'X'); }
void insert_characters(std::string& out, int n) { csi_count(out, n, '@'); }
void delete_characters(std::string& out, int n) { csi_count(out, n, 'P'); }
void repeat_glyph(std::string& out, int n) { csi_count(out, n, 'b'); }

std::string repeat_probe() {
    // Hidden first, so that the cursor does not flash on the way.
    std::string out = kCursorHide;
    cursor_position(out, kRepeatProbeColumn, kRepeatProbeRow);
    out += 'x';
    repeat_glyph(out, 1);
    out += "\xE2\x96\x88";  // the full block in UTF-8: tmux repeats only ASCII
    repeat_glyph(out, 1);
    out += kReportCursor;
    // The row erased again from its start, where a carriage return takes
    // the cursor whatever the glyphs did.
    out += kCarriageReturn;
    out += kEraseToLineEnd;
    return out;
}

void scroll_region(std::string& out, int top, int bottom) {
    out += kCsi;
    append_number(out, top);
    out += ';';
    append_number(out, bottom);
    out += 'r';
}

void change_attribute(std::string& out, ColorMode mode, bool from_known, Attribute from, Attribute to) {
    if (from_known && from == to) return;
    const Change c{!from_known,       foreground_of(from), foreground_of(to), background_of(from),
                   background_of(to), blink_of(from),      blink_of(to)};
    SgrParameters p;
    switch (mode) {
        case ColorMode::Ansi16: sgr_ansi16(p, c); break;
        case ColorMode::AnsiBbs: sgr_bold_bright(p, c, true); break;
        case ColorMode::Linux: sgr_bold_bright(p, c, false); break;
        case ColorMode::Palette256: sgr_palette256(p, c); break;
        case ColorMode::TrueColor: sgr_true_colour(p, c); break;
    }
    p.write(out);
}

std::string restore(int x, int y, int window_rows, const OutputProfile& profile) {
    std::string out = kResetAttributes;
    if (profile.scroll_region) scroll_region(out, 1, window_rows);
    cursor_position(out, x, y);
    if (profile.cursor_visibility) out += kCursorShow;
    return out;
}

std::string release() { return kResetAttributes; }

std::string release_without_screen(const OutputProfile& profile) {
    std::string out = kResetAttributes;
    if (profile.cursor_visibility) out += kCursorShow;
    return out;
}

std::string notice(const std::string& text, bool has_second_row, const OutputProfile& profile) {
    std::string out = profile.cursor_visibility ? kCursorHide : "";
    out += kResetAttributes;
    out += kEraseScreen;
    cursor_position(out, 1, 1);
    out += text;
    if (has_second_row) cursor_position(out, 1, 2);
    return out;
}

int palette256_index(int pc_color) {
    const std::uint32_t want = kVgaPalette[pc_color & 15];
    int best = 16;
    for (int i = 17; i < 256; ++i)
        if (squared_distance(palette256_rgb(i), want) < squared_distance(palette256_rgb(best), want)) best = i;
    return best;
}

}  // namespace ahn::console::seq
