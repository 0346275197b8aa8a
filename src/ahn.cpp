// Amber Harbour Nodes: the board's full-screen advertisement.
//
// Three screens in one straight sequence: the title page with the logo, the
// information page scrolled with "2" and "8", and the closing credit.  Every
// screen draws through the text console; positions, colours and delays are
// the literal numbers of the original screens.

#include "ahn.h"

#include "console/console.h"

using namespace ahn::console;

// ---------------------------------------------------------------------------
// Title page
// ---------------------------------------------------------------------------

void draw_ahn() {
    clrscr();
    // TITLE PAGE LOGO: drawn in its seven layers (to be written).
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
static const char kalyxon_1[] = "<\x95\xEB\xE4";     // < o-grave delta Sigma: "CODE"
static const char kalyxon_2[] = "D B\x9D:";          // D, blank, B, yen, colon: "D BY:"
static const char kalyxon_3[] = " K\x85\x9C\x98";   // blank, K, a-grave, pound, y-diaeresis: " KaLy"
static const char kalyxon_4[] = "x\x94\xA4";         // x, o-diaeresis, n-tilde: "xon"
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
