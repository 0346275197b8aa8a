// The WebAssembly build end to end in Node: the program's output goes into
// xterm.js (@xterm/headless) and keys go to its key queue, as on the page.
// The terminal's cells are held against the model console's screens, which
// tests/web/model_screens.cpp writes.
//   node node_test.mjs <build/web> <model_screens binary>
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);
const { Terminal } = require('@xterm/headless');

const [webDir, modelScreens] = process.argv.slice(2);
const createAhn = require(path.resolve(webDir, 'ahn.js'));
const wasm = readFileSync(path.join(webDir, 'ahn.wasm'));
const model = JSON.parse(execFileSync(modelScreens, { encoding: 'utf8', maxBuffer: 1 << 26 }));
const palette = model.palette;

// The colours of a cell as 0xRRGGBB.  The page's theme has black and light
// grey as the default background and foreground; a colour from the theme's
// table would depend on the theme, so it counts as wrong.
function rgb(isDefault, isRgb, colour, fallback) {
    if (isDefault) return fallback;
    return isRgb ? colour : `palette entry ${colour}`;
}

// Why the terminal does not show `screen`, or null when it does: every
// glyph and its colours (a blank's foreground cannot be seen), and the
// cursor, hidden or where the model has it.
function difference(term, screen, cursorVisible) {
    const buffer = term.buffer.active;
    const cell = buffer.getNullCell();
    for (let y = 0; y < 25; ++y) {
        const line = buffer.getLine(y);
        for (let x = 0; x < 80; ++x) {
            const i = y * 80 + x;
            line.getCell(x, cell);
            const attribute = parseInt(screen.attributes.substr(2 * i, 2), 16);
            const want = screen.text[i];
            const got = cell.getChars() || ' ';
            const bg = rgb(cell.isBgDefault(), cell.isBgRGB(), cell.getBgColor(), palette[0]);
            const fg = rgb(cell.isFgDefault(), cell.isFgRGB(), cell.getFgColor(), palette[7]);
            let same = got === want && bg === palette[(attribute >> 4) & 7] && !cell.isInverse();
            if (want !== ' ') same = same && fg === palette[attribute & 15] && !!cell.isBlink() === !!(attribute & 0x80);
            if (!same) {
                return `cell (${x + 1}, ${y + 1}): model '${want}' attribute ${attribute.toString(16)}, ` +
                       `terminal '${got}' fg ${fg.toString(16)} bg ${bg.toString(16)}\n` + text(term);
            }
        }
    }
    const hidden = term._core.coreService.isCursorHidden;
    if (hidden === cursorVisible) return `the cursor is ${hidden ? 'hidden' : 'shown'}`;
    if (cursorVisible && (buffer.cursorX + 1 !== screen.cursor[0] || buffer.cursorY + 1 !== screen.cursor[1]))
        return `cursor at (${buffer.cursorX + 1}, ${buffer.cursorY + 1}), model (${screen.cursor})`;
    return null;
}

function text(term) {
    const lines = [];
    for (let y = 0; y < 25; ++y) lines.push(term.buffer.active.getLine(y).translateToString(true));
    return lines.join('\n');
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One run of the program on its own terminal.
class Run {
    constructor({ keysBeforeStart = '' } = {}) {
        this.term = new Terminal({ cols: 80, rows: 25, scrollback: 0, allowProposedApi: true });
        this.unparsed = 0;
        this.onParsed = null;  // called after each write is parsed
        const options = {
            wasmBinary: wasm,
            ahnOutput: (bytes) => {
                ++this.unparsed;
                this.term.write(bytes, () => {
                    --this.unparsed;
                    if (this.onParsed) this.onParsed();
                });
            },
            // The program's end must not end Node.
            quit: (status, exitStatus) => { throw exitStatus; },
            print: () => {},
            printErr: (line) => console.error(line),
        };
        this.exit = new Promise((resolve) => { options.onExit = resolve; });
        createAhn(options);
        this.bridge = options.ahnBridge;
        if (keysBeforeStart) this.send(keysBeforeStart);
    }
    send(keys) { this.bridge.send(keys); }
    // Waits, up to a bound, until everything written is parsed and the
    // terminal shows `screen`; the difference is the failure.
    async shows(screen, cursorVisible = false) {
        let why = null;
        for (const end = Date.now() + 10000; Date.now() < end; await sleep(2)) {
            if (this.unparsed) continue;
            why = difference(this.term, screen, cursorVisible);
            if (!why) return;
        }
        assert.fail(why);
    }
    // Lets the program take what it was sent; then the screen must not have
    // changed from `screen`.
    async staysAt(screen, ms = 150) {
        await sleep(ms);
        await this.shows(screen);
    }
    async ends() {
        const status = await Promise.race([this.exit, sleep(20000).then(() => 'still running')]);
        assert.equal(status, 0);
        while (this.unparsed) await sleep(2);
    }
}

test('title page, the information page line by line there and back, Escape and the credit', async () => {
    const run = new Run();
    await run.shows(model.title);
    run.send(' ');
    await run.shows(model.viewer[0]);
    for (let presses = 1; presses <= 14; ++presses) {
        run.send('2');
        await run.shows(model.viewer[presses]);
    }
    run.send('2');  // line 38 is the last
    await run.staysAt(model.viewer[14]);
    run.send('8');
    await run.shows(model.back);

    // Every frame of the credit, each as the terminal showed it once its
    // write was parsed, then the credit with the cursor back below it.
    const shown = [];
    run.onParsed = () => {
        const frame = model.credit_frames[shown.length];
        shown.push(frame ? difference(run.term, frame, false) : 'after the last frame');
    };
    run.send('\x1b');
    await run.ends();
    // One write a frame, then the last frame and the terminal given back.
    assert.ok(shown.length > model.credit_frames.length, `${shown.length} writes`);
    model.credit_frames.forEach((_, i) => assert.equal(shown[i], null, `credit frame ${i + 1}`));
    assert.equal(difference(run.term, model.credit, true), null);
});

test('keys on the title page', async (t) => {
    const cases = [
        ['Alt+M hands its scan code 50 on: the page opens on lines 2 to 25', '\x1bm', 1],
        ['an arrow hands its scan code 72 on, which the page ignores', '\x1b[A', 0],
        ['Escape alone only ends the wait', '\x1b', 0],
        ['keypad 2 with NumLock on is a 2 like any other', '2', 0],
    ];
    for (const [name, keys, presses] of cases) {
        await t.test(name, async () => {
            const run = new Run();
            await run.shows(model.title);
            run.send(keys);
            await run.staysAt(model.viewer[presses]);
            run.send('\x1b');
            await run.ends();
        });
    }
});

test('keys on the information page', async (t) => {
    const cases = [
        ['the arrows do nothing', '\x1b[B\x1b[A\x1b[C\x1b[D', 0],
        ['keys typed together are each taken', '222', 3],
        ['8 at line 1 does nothing', '8', 0],
    ];
    for (const [name, keys, presses] of cases) {
        await t.test(name, async () => {
            const run = new Run();
            await run.shows(model.title);
            run.send(' ');
            await run.shows(model.viewer[0]);
            run.send(keys);
            await run.staysAt(model.viewer[presses]);
            run.send('\x1b');
            await run.ends();
            assert.equal(difference(run.term, model.credit, true), null);
        });
    }
});

test('keys typed before the title page is drawn are kept', async () => {
    const run = new Run({ keysBeforeStart: 'x2' });
    await run.staysAt(model.viewer[1]);
    run.send('\x1b');
    await run.ends();
});
