// The program's screens, callable on their own so that tests can run them
// against a recording console.
#pragma once

void draw_ahn();
void scroll_ahn_nfo(short value);
void view_ahn_nfo();
void kalyxon();
