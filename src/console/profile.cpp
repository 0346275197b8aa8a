/*
 * Builds the SGR sequence that takes a terminal from one attribute to another and appends it to
 * the caller's string. append_sgr first decides whether to start from a reset, then gathers the
 * numbers in a local string and wraps them in a single sequence. Nothing is remembered between
 * calls, so `from` must be what the terminal really shows.
 */
#include "console/profile.h"

namespace ahn::console {

namespace {

// The VGA text palette, in PC colour order; brown is the VGA's own AA5500.
constexpr std::uint32_t kVgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

void add_param(std::string& params, int value) {
    // A leading semicolon would read as an empty parameter, which means 0, a reset.
    if (!params.empty()) params += ';';
    params += std::to_string(value);
}

void add_rgb(std::string& params, int selector, int pc_color) {
    // The mask keeps the index inside the table; colour 6 as foreground gives 38;2;170;85;0.
    std::uint32_t rgb = kVgaPalette[pc_color & 15];
    add_param(params, selector);
    add_param(params, 2);
    add_param(params, static_cast<int>((rgb >> 16) & 0xFF));
    add_param(params, static_cast<int>((rgb >> 8) & 0xFF));
    add_param(params, static_cast<int>(rgb & 0xFF));
}

bool uses_bold_for_bright(ColorMode mode) {
    return mode == ColorMode::AnsiBbs || mode == ColorMode::Linux;
}

}  // namespace

void append_sgr(std::string& out, OutputProfile profile, bool from_known, Attribute from, Attribute to) {
    if (from_known && from == to) return;
    const ColorMode mode = profile.colors;
    std::string params;
    bool reset = !from_known;

    const bool bright_from = foreground_of(from) >= 8;
    const bool bright_to = foreground_of(to) >= 8;
    // ANSI.SYS-era terminals know no "normal intensity", so the BBS profile
    // leaves bold through a reset.
    if (!reset && mode == ColorMode::AnsiBbs && bright_from && !bright_to) reset = true;
    if (!reset && mode == ColorMode::AnsiBbs && blink_of(from) && !blink_of(to)) reset = true;
    // The 0 goes first, since it would undo whatever stood before it.
    if (reset) add_param(params, 0);

    const bool fg_changed = reset || foreground_of(from) != foreground_of(to);
    const bool bg_changed = reset || background_of(from) != background_of(to);
    // A reset has already stopped blinking, so only turning it on needs a parameter.
    const bool blink_changed = reset ? blink_of(to) : blink_of(from) != blink_of(to);

    if (uses_bold_for_bright(mode) && (reset || bright_from != bright_to)) {
        if (bright_to) add_param(params, 1);
        else if (!reset) add_param(params, 22);
    }
    if (blink_changed) add_param(params, blink_of(to) ? 5 : 25);
    // On Linux, 15 to 7 sends just 22, as the low three bits match; AnsiBbs sends 0;37;40 on
    // black.
    if (fg_changed) {
        const int fg = foreground_of(to);
        if (mode == ColorMode::TrueColor) add_rgb(params, 38, fg);
        else if (fg >= 8 && !uses_bold_for_bright(mode)) add_param(params, 90 + ansi_color(fg));
        else if (reset || ansi_color(foreground_of(from)) != ansi_color(fg) || !uses_bold_for_bright(mode))
            add_param(params, 30 + ansi_color(fg));
    }
    if (bg_changed) {
        const int bg = background_of(to);
        if (mode == ColorMode::TrueColor) add_rgb(params, 48, bg);
        else add_param(params, 40 + ansi_color(bg));
    }
    if (params.empty()) return;
    out += "\x1b[";
    out += params;
    out += 'm';
}

}  // namespace ahn::console
