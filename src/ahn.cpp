// Amber Harbour Nodes: the board's full-screen advertisement.
//
// Three screens in one straight sequence: the title page with the logo, the
// information page scrolled with "2" and "8", and the closing credit.  Every
// screen draws through the text console, as plain steps with literal
// positions, colours and delays.

#include "ahn.h"

#include "console/console.h"

using namespace ahn::console;

// ---------------------------------------------------------------------------
// Title page
// ---------------------------------------------------------------------------

void draw_ahn() {
    clrscr();
    // The logo steps are laid out as tools/logo.py writes them.
    // clang-format off
    // logo steps: begin (tools/logo.py writes from here)
    // The logo, in seven layers of strings, one colour pair a layer.  The
    // picture is design/logo.txt; "tools/logo.py --update src/ahn.cpp" checks it
    // and writes these steps from it, so change the picture, not the steps.  A
    // blank inside a string falls on a cell that is blank already: it joins two
    // runs of a layer into one string without changing what shows.

    // The outline: the dark grey rim, and blanks over the rest of the logo
    // so that the layers after it draw on black.
    gotoxy(64, 2);
    textbackground(0);
    textcolor(8);
    cprintf("\334\334\334\334\334     \334\334\334\334\334");
    gotoxy(14, 3);
    cprintf("\334\334\334\334\334\334\334\334\334\334\334\334\334\334\334\334\334\334\334\334  \334\334\334\334\334        \334\334\334\334\334  \334\334\334\334\334\334\334      \333         \333");
    gotoxy(7, 4);
    cprintf("\334                          \333                   \333                       \333\337");
    gotoxy(5, 5);
    cprintf("\336                           \333\337                  \333\337                      \333");
    gotoxy(4, 6);
    cprintf("\336                           \333\337                  \333\337                     \333");
    gotoxy(3, 7);
    cprintf("\336                           \333\337                  \333\337                      \333\335");
    gotoxy(3, 8);
    cprintf("\336                          \333\337                  \333\337                      \333\333\335");
    gotoxy(2, 9);
    cprintf("\336                          \333\337                  \333\337                      \333\337");
    gotoxy(2, 10);
    cprintf("\336                         \333\337                  \333\337                    \333");
    gotoxy(2, 11);
    cprintf("\336                        \333\337                  \333\337                     \333");
    gotoxy(2, 12);
    cprintf("\336                       \333\337                  \333\337                      \333");
    gotoxy(3, 13);
    cprintf("\333                     \333\337                  \333\337                      \333\337");
    gotoxy(4, 14);
    cprintf("\333                   \333\337                  \333\337                      \333\337");
    gotoxy(6, 15);
    cprintf("\337                \333\337                  \333\337                      \333\337");
    gotoxy(10, 16);
    cprintf("\337\337      \337\337\337\337\337\337 \337\337\337\337\337\337       \337\337\337\337\337\337 \337\337\337\337\337\337       \337  \337\337\337\337\337");
    gotoxy(58, 17);
    cprintf("\337\337\337");

    // Upper fill: the tops of the letters in cyan, and the cyan edges of the
    // shaded rows below them.
    textcolor(3);
    gotoxy(64, 3);
    cprintf("\333\333\333\333\333");
    gotoxy(74, 3);
    cprintf("\333\333\333\333\333");
    gotoxy(8, 4);
    cprintf("\334\334\334\334\334\334\333\333\333\333\333\333\333\333\333\333\333\333\333\333\333\333\333\333\333\333");
    gotoxy(36, 4);
    cprintf("\333\333\333\333\333        \333\333\333\333\333");
    gotoxy(56, 4);
    cprintf("\333\333\333\333\333\333\335");
    gotoxy(73, 4);
    cprintf("\333\333\376\333\333");
    gotoxy(6, 5);
    cprintf("\333\333\333\333\333\333\333\333\333\333\333\333\333\333\333\333");
    gotoxy(22, 5);
    cprintf("\337\337\333\333\333\333\333\333\333\333\333");
    gotoxy(35, 5);
    cprintf("\333\333\333\333\333");
    gotoxy(48, 5);
    cprintf("\333\333\333\333\333");
    gotoxy(55, 5);
    cprintf("\333\333\333\333\333\333\333\333");
    gotoxy(72, 5);
    cprintf("\333\333\333\333\333");
    gotoxy(5, 6);
    cprintf("\333");
    gotoxy(18, 6);
    cprintf("\333\337    \333");
    gotoxy(31, 6);
    cprintf("\333");
    gotoxy(34, 6);
    cprintf("\333");
    gotoxy(38, 6);
    cprintf("\333        \333");
    gotoxy(51, 6);
    cprintf("\333");
    gotoxy(54, 6);
    cprintf("\333");
    gotoxy(63, 6);
    cprintf("\335       \333");
    gotoxy(74, 6);
    cprintf("\333");
    gotoxy(4, 7);
    cprintf("\333");
    gotoxy(16, 7);
    cprintf("\337");
    gotoxy(23, 7);
    cprintf("\336");
    gotoxy(33, 7);
    cprintf("\333");
    gotoxy(46, 7);
    cprintf("\333");
    gotoxy(53, 7);
    cprintf("\333");
    gotoxy(63, 7);
    cprintf("\333");
    gotoxy(70, 7);
    cprintf("\333");

    // Upper shading: light, medium then dark shade, white on cyan, one row each.
    textcolor(15);
    textbackground(3);
    gotoxy(6, 6);
    cprintf("\260\260\260\260\260\260");
    gotoxy(12, 6);
    cprintf("\260\260\260\260\260\260");
    gotoxy(25, 6);
    cprintf("\260\260\260\260\260\260");
    gotoxy(35, 6);
    cprintf("\260\260\260");
    gotoxy(48, 6);
    cprintf("\260\260\260");
    gotoxy(55, 6);
    cprintf("\260\260\260\260");
    gotoxy(59, 6);
    cprintf("\260\260\260\260");
    gotoxy(72, 6);
    cprintf("\260\260");
    gotoxy(5, 7);
    cprintf("\261\261\261\261\261");
    gotoxy(10, 7);
    cprintf("\261\261\261\261\261\261");
    gotoxy(24, 7);
    cprintf("\261\261\261\261\261\261\261");
    gotoxy(34, 7);
    cprintf("\261\261\261\261");
    gotoxy(47, 7);
    cprintf("\261\261\261\261");
    gotoxy(54, 7);
    cprintf("\261\261\261\261\261\261\261\261\261");
    gotoxy(71, 7);
    cprintf("\261\261\261\261");
    gotoxy(5, 8);
    cprintf("\262\262\262\262\262\262\262\262");
    gotoxy(24, 8);
    cprintf("\262\262\262\262\262\262");
    gotoxy(33, 8);
    cprintf("\262\262\262\262");
    gotoxy(46, 8);
    cprintf("\262\262\262\262");
    gotoxy(53, 8);
    cprintf("\262\262\262\262\262");
    gotoxy(58, 8);
    cprintf("\262\262\262\262\262\262");
    gotoxy(70, 8);
    cprintf("\262\262\262\262");

    // Upper base: the letters turn solid white above the middle.
    textbackground(0);
    gotoxy(4, 8);
    cprintf("\333");
    gotoxy(13, 8);
    cprintf("\333\337");
    gotoxy(23, 8);
    cprintf("\333");
    gotoxy(32, 8);
    cprintf("\333");
    gotoxy(45, 8);
    cprintf("\333");
    gotoxy(52, 8);
    cprintf("\333");
    gotoxy(64, 8);
    cprintf("\335");
    gotoxy(69, 8);
    cprintf("\333");
    gotoxy(3, 9);
    cprintf("\333\333\333\333\333\333\333\333\333");
    gotoxy(12, 9);
    cprintf("\337");
    gotoxy(22, 9);
    cprintf("\336\333\333\333\333\333\333");
    gotoxy(31, 9);
    cprintf("\333\333\333\333\333");
    gotoxy(44, 9);
    cprintf("\333\333\333\333\333");
    gotoxy(51, 9);
    cprintf("\333\333\333\333\333\337\336");
    gotoxy(58, 9);
    cprintf("\333\333\333\333\333\333\333");
    gotoxy(67, 9);
    cprintf("\334\333\333\376\333\333");

    // Lower fill: brown below the middle, and the brown edges of the shaded
    // rows below it.
    textcolor(6);
    gotoxy(3, 10);
    cprintf("\333\333\333\333\333\333\333\333");
    gotoxy(11, 10);
    cprintf("\334\334\334\334\334\334\334\334\334\334\334\333\333\333\333\333\333");
    gotoxy(30, 10);
    cprintf("\333\333\333\333\333\334\334\334\334\334\334\334\334\333\333\333\333\333");
    gotoxy(50, 10);
    cprintf("\333\333\333\333\333 ");
    gotoxy(57, 10);
    cprintf("\336\333\333\333\333\333\333\333\335");
    gotoxy(67, 10);
    cprintf("\333\333\333");
    gotoxy(3, 11);
    cprintf("\333");
    gotoxy(29, 11);
    cprintf("\333");
    gotoxy(49, 11);
    cprintf("\333");
    gotoxy(58, 11);
    cprintf("\333");
    gotoxy(66, 11);
    cprintf("\333\333");
    gotoxy(68, 11);
    cprintf("\376\333");
    gotoxy(28, 12);
    cprintf("\333");
    gotoxy(33, 12);
    cprintf("\337\337\337\337\337\337\337\337");
    gotoxy(48, 12);
    cprintf("\333");
    gotoxy(58, 12);
    cprintf("\333");
    gotoxy(68, 13);
    cprintf("\335");

    // Lower shading: yellow on brown.  Its blanks on row 13 join two runs of
    // one string; the lower base paints over them.
    textbackground(6);
    textcolor(14);
    gotoxy(4, 11);
    cprintf("\260\260\260\260\260\260\260\260\260\260\260");
    gotoxy(15, 11);
    cprintf("\260\260\260\260\260\260\260\260\260\260\260\260");
    gotoxy(30, 11);
    cprintf("\260\260\260\260\260\260\260\260");
    gotoxy(38, 11);
    cprintf("\260\260\260\260\260\260\260\260\260");
    gotoxy(50, 11);
    cprintf("\260\260\260\260");
    gotoxy(59, 11);
    cprintf("\260\260\260\260\260\260\260");
    gotoxy(4, 12);
    cprintf("\261\261\261\261\261\261\261\261\261\261\261\261\261\261\261\261\261\261\261\261\261\261");
    gotoxy(29, 12);
    cprintf("\261\261\261\261");
    gotoxy(41, 12);
    cprintf("\261\261\261\261\261");
    gotoxy(49, 12);
    cprintf("\261\261\261\261");
    gotoxy(59, 12);
    cprintf("\261\261\261\261\261\261\260\260\260\260\260");
    gotoxy(5, 13);
    cprintf("\262\262\262\262\262          \262\262\262\262\262");
    gotoxy(28, 13);
    cprintf("\262\262\262\262");
    gotoxy(48, 13);
    cprintf("\262\262\262\262");
    gotoxy(59, 13);
    cprintf("\262\262\262\262\262\261\261\261\261");
    gotoxy(63, 14);
    cprintf("\262\262\262\262\262");

    // Lower base: the feet of the letters in yellow.
    textbackground(0);
    gotoxy(3, 12);
    cprintf("\333");
    gotoxy(4, 13);
    cprintf("\333");
    gotoxy(10, 13);
    cprintf("\337\337");
    gotoxy(12, 13);
    cprintf("\337\337\337");
    gotoxy(15, 13);
    cprintf("\337\337");
    gotoxy(17, 13);
    cprintf("\337\337\337");
    gotoxy(27, 13);
    cprintf("\333");
    gotoxy(40, 13);
    cprintf("\333\333\333\333\333");
    gotoxy(47, 13);
    cprintf("\333");
    gotoxy(58, 13);
    cprintf("\336");
    gotoxy(5, 14);
    cprintf("\333\333\333\333\333\335        \333\333\333\333\333");
    gotoxy(26, 14);
    cprintf("\333\333\333\333\333        \333\333\333\333\333");
    gotoxy(46, 14);
    cprintf("\333\333\333\333\333       \336\333\333\333\333");
    gotoxy(7, 15);
    cprintf("\337\337\337\333\334      \333\333\333\333\333");
    gotoxy(25, 15);
    cprintf("\333\333\333\333\333        \333\333\333\333\333");
    gotoxy(45, 15);
    cprintf("\333\333\333\333\333         \333\333\333\333\376\333\333\333");
    gotoxy(59, 16);
    cprintf("\333\333");
    // logo steps: end
    // clang-format on

    gotoxy(33, 20);
    textcolor(1);
    cprintf("PrE");
    textcolor(9);
    cprintf("ss A");
    textcolor(11);
    cprintf(" KeY!");
}

// ---------------------------------------------------------------------------
// Information page: the 38 lines and their printer
// ---------------------------------------------------------------------------

// Each line ends in line feed then carriage return, so that printing it from
// column 1 leaves the cursor at column 1 of the next row.  The widths differ
// from line to line and are part of the page.
static const char* const ahn_nfo[38] = {
    "                                                                            \n\r",
    "                                                                            \n\r",
    "      :::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::       \n\r",
    "         :::::::::::::::::: _____   __  __   ______   ::::::::::::          \n\r",
    "         :::::::::::::::: / __  /  / /_/ /  / __  / ::::::::::::::          \n\r",
    "          :::::::::::::  / /_/ /  / __  /  / / / / ::::::::::::::           \n\r",
    "             :::::::::  /_/ /_/  /_/ /_/  /_/ /_/ ::::::::::::              \n\r",
    "               ::::::::::Amber.:.Harbour.:.Nodes::::::::::::                \n\r",
    "                                                                           \n\r",
    "                                                                           \n\r",
    "                           2+ Gigabytes Online                             \n\r",
    "                           Quality Fast Warez                              \n\r",
    "                           DOS AND WIN GAMES                               \n\r",
    "                            DOS AND WIN APPS                               \n\r",
    "                                  SNES                                     \n\r",
    "                                 PCBOARD                                   \n\r",
    "                      Serving the 510 area since 1993                      \n\r",
    "                                                                           \n\r",
    "                                                                           \n\r",
    "                     ::::::::::::::::::::::::::::::::::::                  \n\r",
    "                     :      WE ANSWER TO NO ONE         :                  \n\r",
    "                     :  a TRuLY iNDePeNDeNT eLiTe BBS!  :                  \n\r",
    "                     ::::::::::::::::::::::::::::::::::::                  \n\r",
    "                     :           Your Hosts:            :                  \n\r",
    "                     :           The Lantern            :                  \n\r",
    "                     :             KaLyxon              :                  \n\r",
    "                     ::::::::::::::::::::::::::::::::::::                  \n\r",
    "                                                                           \n\r",
    "                            Running PCBOARD 15.21                          \n\r",
    "                           28.8K USR V.34 Sportster                        \n\r",
    "                               +1-ASK-ARO-UND!                             \n\r",
    "                                                                           \n\r",
    "                                                                           \n\r",
    "          NUP available on quality boards throughout the US and Canada      \n\r",
    "                       Try the guest access account                          \n\r",
    "                                                                           \n\r",
    "                   [::.:.:..Handle=Guest...PW=Wisp..:.:.::]              \n\r",
    "                                                                           \n\r",
};

void scroll_ahn_nfo(short value) {
    textcolor(9);
    textbackground(0);
    if (value >= 1 && value <= 38) cprintf(ahn_nfo[value - 1]);
}

// ---------------------------------------------------------------------------
// Information page: the viewer
// ---------------------------------------------------------------------------

void view_ahn_nfo() {
    signed char ahn_char;
    short x1, x2;

    clrscr();
    gotoxy(1, 1);
    for (short value = 1; value <= 24; ++value) scroll_ahn_nfo(value);
    x1 = 1;
    x2 = 24;

    for (;;) {
        // The status line is drawn again before every key.
        textcolor(9);
        gotoxy(1, 25);
        cprintf("TURN NUMLOCK ON");
        textcolor(11);
        cprintf("   2");
        textcolor(9);
        cprintf("/");
        textcolor(11);
        cprintf("8");

        ahn_char = static_cast<signed char>(getch());

        if (ahn_char == 50 && x2 != 38) {  // "2": on towards line 38
            ++x1;
            ++x2;
            gotoxy(1, 1);
            delline();
            gotoxy(1, 24);
            scroll_ahn_nfo(x2);
        }
        if (ahn_char == 56 && x1 != 1) {  // "8": back towards line 1
            --x1;
            --x2;
            gotoxy(1, 24);
            delline();
            gotoxy(1, 1);
            insline();
            gotoxy(1, 1);
            scroll_ahn_nfo(x1);
        }
        if (ahn_char == 27) return;  // Escape
    }
}

// ---------------------------------------------------------------------------
// Closing credit
// ---------------------------------------------------------------------------

// The credit line, "CODED BY: KaLyxon" in look-alike glyphs, flies in as four
// fragments; each has an eraser of blanks as wide as itself.
static const char kalyxon_1[] = "<\x95\xEB\xE4";   // < o-grave delta Sigma: "CODE"
static const char kalyxon_2[] = "D B\x9D:";        // D, blank, B, yen, colon: "D BY:"
static const char kalyxon_3[] = " K\x85\x9C\x98";  // blank, K, a-grave, pound, y-diaeresis: " KaLy"
static const char kalyxon_4[] = "x\x94\xA4";       // x, o-diaeresis, n-tilde: "xon"
static const char eraser_1[] = "    ";
static const char eraser_2[] = "     ";
static const char eraser_3[] = "     ";
static const char eraser_4[] = "   ";

void kalyxon() {
    short x, y;

    clrscr();
    textcolor(14);
    textbackground(0);

    for (x = 1; x <= 28; ++x) {  // from the left edge along row 12
        gotoxy(x, 12);
        cprintf(kalyxon_1);
        delay(10);
        gotoxy(x, 12);
        cprintf(eraser_1);
    }
    gotoxy(28, 12);
    cprintf(kalyxon_1);

    for (y = 1; y <= 12; ++y) {  // from the top edge down column 32
        gotoxy(32, y);
        cprintf(kalyxon_2);
        delay(25);
        gotoxy(32, y);
        cprintf(eraser_2);
    }
    gotoxy(32, 12);
    cprintf(kalyxon_2);

    for (x = 76; x >= 37; --x) {  // from the right edge along row 12
        gotoxy(x, 12);
        cprintf(kalyxon_3);
        delay(10);
        gotoxy(x, 12);
        cprintf(eraser_3);
    }
    gotoxy(37, 12);
    cprintf(kalyxon_3);

    for (y = 25; y >= 12; --y) {  // from the bottom edge up column 42
        gotoxy(42, y);
        cprintf(kalyxon_4);
        delay(25);
        gotoxy(42, y);
        cprintf(eraser_4);
    }
    gotoxy(42, 12);
    cprintf(kalyxon_4);

    gotoxy(1, 13);
}

// ---------------------------------------------------------------------------
// The program
// ---------------------------------------------------------------------------

int main() {
    _setcursortype(0);
    draw_ahn();
    getch();
    view_ahn_nfo();
    kalyxon();
    _setcursortype(2);
    return 0;
}
