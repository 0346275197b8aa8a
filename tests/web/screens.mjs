// What the page's tests share: the model console's screens (written by
// tests/web/model_screens.cpp), a snapshot of what an xterm.js terminal
// shows, the difference between the two, and a wait for a page to show one.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

export function modelScreens(binary) {
    return JSON.parse(execFileSync(binary, { encoding: 'utf8', maxBuffer: 1 << 26 }));
}

// Every cell of an xterm.js Terminal (the page's or a headless one) as plain
// data.  Self-contained, so that a browser test can run it in the page.  The
// cursor's visibility is not in xterm.js's public interface.
export function snapshot(term) {
    const buffer = term.buffer.active;
    const cell = buffer.getNullCell();
    const cells = [];
    for (let y = 0; y < 25; ++y) {
        const line = buffer.getLine(y);
        for (let x = 0; x < 80; ++x) {
            line.getCell(x, cell);
            cells.push({
                ch: cell.getChars() || ' ',
                fg: cell.isFgDefault() ? 'default' : cell.isFgRGB() ? cell.getFgColor() : `palette ${cell.getFgColor()}`,
                bg: cell.isBgDefault() ? 'default' : cell.isBgRGB() ? cell.getBgColor() : `palette ${cell.getBgColor()}`,
                blink: !!cell.isBlink(),
                inverse: !!cell.isInverse(),
            });
        }
    }
    const text = [];
    for (let y = 0; y < 25; ++y) text.push(buffer.getLine(y).translateToString(true));
    return { cells, text: text.join('\n'), cursorX: buffer.cursorX + 1, cursorY: buffer.cursorY + 1,
             cursorHidden: term._core.coreService.isCursorHidden };
}

// Why the snapshot does not show the model's `screen`, or null when it
// does: every glyph and its colours in 24-bit (a blank's foreground cannot
// be seen), and the cursor, hidden or where the model has it.  The page's
// theme makes the default background black and the default foreground
// light grey; a colour from the theme's table depends on the theme, so it
// counts as wrong.
export function difference(shown, screen, cursorVisible, palette) {
    const colour = (c, fallback) => (c === 'default' ? fallback : c);
    for (let i = 0; i < 80 * 25; ++i) {
        const cell = shown.cells[i];
        const attribute = parseInt(screen.attributes.substr(2 * i, 2), 16);
        const want = screen.text[i];
        const fg = colour(cell.fg, palette[7]);
        const bg = colour(cell.bg, palette[0]);
        let same = cell.ch === want && bg === palette[(attribute >> 4) & 7] && !cell.inverse;
        if (want !== ' ') same = same && fg === palette[attribute & 15] && cell.blink === !!(attribute & 0x80);
        if (!same) {
            return `cell (${(i % 80) + 1}, ${Math.floor(i / 80) + 1}): model '${want}' attribute ` +
                   `${attribute.toString(16)}, terminal '${cell.ch}' fg ${fg.toString(16)} bg ${bg.toString(16)}\n` +
                   shown.text;
        }
    }
    if (shown.cursorHidden === cursorVisible) return `the cursor is ${shown.cursorHidden ? 'hidden' : 'shown'}`;
    if (cursorVisible && (shown.cursorX !== screen.cursor[0] || shown.cursorY !== screen.cursor[1]))
        return `cursor at (${shown.cursorX}, ${shown.cursorY}), model (${screen.cursor})`;
    return null;
}

// Waits, up to ten seconds, until the page's terminal shows `screen`;
// fails with the last difference seen.
export async function waitForScreen(page, screen, palette, cursorVisible = false) {
    let why = null;
    for (const end = Date.now() + 10000; Date.now() < end; await new Promise((r) => setTimeout(r, 10))) {
        const shown = await page.evaluate(`(${snapshot})(window.ahnTerminal)`);
        why = difference(shown, screen, cursorVisible, palette);
        if (!why) return;
    }
    assert.fail(why);
}

