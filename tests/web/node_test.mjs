// The WebAssembly build end to end in Node: the program's output goes into
// xterm.js (@xterm/headless) and keys go to its key queue, as on the page.
// The terminal's cells are held against the model console's screens, which
// tests/web/model_screens.cpp writes.
//   node node_test.mjs <build/web> <model_screens binary>
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { difference as differenceOf, modelScreens, snapshot } from './screens.mjs';

const require = createRequire(import.meta.url);
const { Terminal } = require('@xterm/headless');

const [webDir, modelBinary] = process.argv.slice(2);
const createAhn = require(path.resolve(webDir, 'ahn.js'));
const wasm = readFileSync(path.join(webDir, 'ahn.wasm'));
const model = modelScreens(modelBinary);

function difference(term, screen, cursorVisible) {
    return differenceOf(snapshot(term), screen, cursorVisible, model.palette);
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
    // Keys as the page sends them: the PC's bytes, a character each here.
    send(keys) { this.bridge.send([...keys].map((c) => c.charCodeAt(0))); }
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
        ['Alt+M hands its scan code 50 on: the page opens on lines 2 to 25', '\x002', 1],
        ['an arrow hands its scan code 72 on, which the page ignores', '\x00H', 0],
        ['Escape and 2 together are both keys: no wait joins them', '\x1b2', 1],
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
        ['the arrows do nothing', '\x00P\x00H\x00M\x00K', 0],
        ['PageUp, PageDown, Home and End do nothing', '\x00I\x00Q\x00G\x00O', 0],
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

// The page's keys (web/ahn-keys.js): what each kind of key event gives, and
// its code page held against the program's.
test('key events become the PC keyboard\'s bytes', async (t) => {
    const { runInThisContext } = await import('node:vm');
    runInThisContext(readFileSync(path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../web/ahn-keys.js'), 'utf8'));
    const { pcKeys, textKeys, cp437 } = globalThis.ahnKeys;
    await t.test('every typeable byte of code page 437 is its own glyph', () => {
        for (let b = 32; b <= 254; ++b) if (b !== 127) assert.equal(cp437(String.fromCodePoint(model.cp437[b])), b, `byte ${b}`);
        assert.equal(cp437('\u2190'), -1, 'the picture of a control byte types nothing');
        assert.equal(cp437('€'), -1);
    });
    const key = (key, code, more = {}) => ({ key, code, keyCode: 0, getModifierState: (m) => m === 'AltGraph' && !!more.altGr, ...more });
    const cases = [
        ['a character', key('q', 'KeyQ'), [113]],
        ['a character beyond ASCII', key('é', 'Quote'), [130]],
        ['a character code page 437 lacks', key('€', 'KeyE'), []],
        ['Space', key(' ', 'Space'), [32]],
        ['Enter', key('Enter', 'Enter'), [13]],
        ['Escape', key('Escape', 'Escape'), [27]],
        ['the keypad 2 with NumLock on', key('2', 'Numpad2'), [50]],
        ['the keypad 2 with NumLock off, an arrow', key('ArrowDown', 'Numpad2'), [0, 80]],
        ['the grey down arrow', key('ArrowDown', 'ArrowDown'), [0, 80]],
        ['PageDown', key('PageDown', 'PageDown'), [0, 81]],
        ['F1', key('F1', 'F1'), [0, 59]],
        ['Alt+M', key('m', 'KeyM', { altKey: true }), [0, 50]],
        ['Alt+1, the PC\'s own code', key('1', 'Digit1', { altKey: true }), [0, 120]],
        ['AltGr+Q, a character', key('@', 'KeyQ', { altKey: true, ctrlKey: true, altGr: true }), [64]],
        ['Shift alone', key('Shift', 'ShiftLeft', { shiftKey: true }), []],
        ['Tab, the browser\'s', key('Tab', 'Tab'), null],
        ['Ctrl+R, the browser\'s', key('r', 'KeyR', { ctrlKey: true }), null],
        ['Ctrl+plus, the browser\'s zoom', key('+', 'Equal', { ctrlKey: true }), null],
        ['an input method composing', key('Process', 'KeyA', { isComposing: true, keyCode: 229 }), null],
    ];
    for (const [name, event, bytes] of cases) await t.test(name, () => assert.deepEqual(pcKeys(event), bytes));
    await t.test('pasted text', () => {
        assert.deepEqual(textKeys('2é\r\n8'), [50, 130, 13, 56]);
        assert.deepEqual(textKeys('\x1b[I'), [], 'a report is no typing');
    });
});
