// The page in headless Chromium: served over loopback, loaded, driven with
// real key presses and taps, and its terminal (window.ahnTerminal) read back
// at each screen and held against the model's.  Screenshots of the three
// screens go to the output folder.
//   node browser_test.mjs <build/web> <model_screens binary> <output folder>
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, serve } from './browser.mjs';
import { modelScreens, waitForScreen } from './screens.mjs';

const [webDir, modelBinary, outDir] = process.argv.slice(2);
const model = modelScreens(modelBinary);
mkdirSync(outDir, { recursive: true });

let server;
let chromium;
before(async () => {
    server = await serve(webDir);
    chromium = await launch();
});
after(async () => {
    await chromium?.close();
    server?.close();
});

// A fresh page on the served folder; what it logs as an error, and every
// request it makes to anywhere else, fail the test.
async function openPage(viewport) {
    const page = await chromium.browser.newPage();
    if (viewport) await page.setViewport(viewport);
    const problems = [];
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
    page.on('request', (r) => { if (!r.url().startsWith(server.url)) problems.push(`request to ${r.url()}`); });
    await page.goto(server.url, { waitUntil: 'load' });
    return { page, problems };
}

// Waits, up to a bound, until the page's terminal shows `screen`.
const shows = (page, screen, cursorVisible = false) => waitForScreen(page, screen, model.palette, cursorVisible);

// A keypad digit with NumLock on, which gives the digit itself.  Chromium
// has no NumLock of its own to turn on, so the key's events are sent as a
// keyboard with NumLock on sends them.
async function keypadWithNumLock(page, digit) {
    const cdp = await page.createCDPSession();
    const key = { key: digit, code: `Numpad${digit}`, windowsVirtualKeyCode: 96 + Number(digit), location: 3 };
    await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...key });
    await cdp.send('Input.dispatchKeyEvent', { type: 'char', text: digit, ...key });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
    await cdp.detach();
}

// Escape and then 2, 0 ms apart: both key events are dispatched in one go,
// the second not waiting for the first to be taken.
async function escapeThenTwoAtOnce(page) {
    const cdp = await page.createCDPSession();
    const escape = { key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 };
    const two = { key: '2', code: 'Digit2', windowsVirtualKeyCode: 50 };
    await Promise.all([
        cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...escape }),
        cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...escape }),
        cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', text: '2', ...two }),
        cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...two }),
    ]);
    await cdp.detach();
}

const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 150)));

test('the page runs the program with the keys of a keyboard, offline once loaded, and again', async () => {
    const { page, problems } = await openPage();
    await shows(page, model.title);
    await page.screenshot({ path: path.join(outDir, 'web-title.png') });

    // The terminal has the focus from the start; its cells are drawn by
    // xterm.js itself (a canvas), with the VGA palette as its theme.
    const look = await page.evaluate(() => ({
        focused: document.activeElement === document.querySelector('.xterm-helper-textarea'),
        canvas: !!document.querySelector('#terminal canvas'),
        theme: window.ahnTerminal.options.theme,
        size: [window.ahnTerminal.cols, window.ahnTerminal.rows],
    }));
    assert.ok(look.focused, 'the terminal has the focus');
    assert.ok(look.canvas, 'drawn on a canvas, block glyphs edge to edge');
    assert.deepEqual(look.size, [80, 25]);
    const names = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
    const pcOf = [0, 4, 2, 6, 1, 5, 3, 7];  // ANSI colour -> PC colour
    names.forEach((name, ansi) => {
        const hex = (pc) => '#' + model.palette[pc].toString(16).padStart(6, '0');
        assert.equal(look.theme[name].toLowerCase(), hex(pcOf[ansi]), name);
        const bright = 'bright' + name[0].toUpperCase() + name.slice(1);
        assert.equal(look.theme[bright].toLowerCase(), hex(pcOf[ansi] + 8), bright);
    });

    // From here on the network is gone.
    await page.setOfflineMode(true);
    await page.keyboard.press('Space');
    await shows(page, model.viewer[0]);
    for (let presses = 1; presses <= 12; ++presses) {
        await page.keyboard.press('Digit2');
        await shows(page, model.viewer[presses]);
    }
    await keypadWithNumLock(page, '2');
    await shows(page, model.viewer[13]);
    await page.keyboard.down('Alt');  // Alt+M is scan code 50, a 2
    await page.keyboard.press('KeyM');
    await page.keyboard.up('Alt');
    await shows(page, model.viewer[14]);
    await page.screenshot({ path: path.join(outDir, 'web-information.png') });
    // The arrows do nothing, and so does the keypad with NumLock off, whose
    // keys are arrows then.
    for (const key of ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Numpad8', 'Numpad2'])
        await page.keyboard.press(key);
    await settle(page);
    await shows(page, model.viewer[14]);
    await keypadWithNumLock(page, '8');
    await shows(page, model.back);

    const ended = page.evaluate(() => new Promise((r) => window.addEventListener('ahn-ended', r, { once: true })));
    await page.keyboard.press('Escape');
    await ended;
    await shows(page, model.credit, true);
    await page.screenshot({ path: path.join(outDir, 'web-credit.png') });
    assert.ok(await page.$eval('#again', (b) => b.offsetParent !== null && document.activeElement !== b),
              'offers to run again, without the focus');

    await page.click('#again');
    await shows(page, model.title);
    assert.ok(await page.$eval('#again', (b) => b.offsetParent === null));
    await page.keyboard.press('KeyQ');
    await shows(page, model.viewer[0]);
    assert.deepEqual(problems, []);
    await page.close();
});

test('on a touch screen a tap is a key on the title page, and buttons stand in for 2, 8 and Escape', async () => {
    const { page, problems } = await openPage({ width: 800, height: 600, hasTouch: true, isMobile: true });
    await shows(page, model.title);
    const buttonsShown = () => page.$$eval('#controls button[data-key]', (bs) => bs.map((b) => !b.hidden));
    const box = await (await page.$('#terminal')).boundingBox();
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    await shows(page, model.viewer[0]);
    assert.deepEqual(await buttonsShown(), [true, true, true]);
    await page.tap('#key-2');
    await page.tap('#key-2');
    await shows(page, model.viewer[2]);
    await page.tap('#key-8');
    await shows(page, model.viewer[1]);
    const ended = page.evaluate(() => new Promise((r) => window.addEventListener('ahn-ended', r, { once: true })));
    // No tap has put the focus in the terminal's input, which would raise
    // the on-screen keyboard; should it get there, it asks for none.
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    await page.tap('#reader');
    await page.tap('#reader');
    const input = await page.evaluate(() => {
        const textarea = document.querySelector('.xterm-helper-textarea');
        return { focused: document.activeElement === textarea, inputmode: textarea.getAttribute('inputmode') };
    });
    assert.deepEqual(input, { focused: false, inputmode: 'none' });
    await page.tap('#key-esc');
    assert.deepEqual(await buttonsShown(), [false, false, false], 'gone with the information page');
    await ended;
    await shows(page, model.credit, true);
    assert.deepEqual(problems, []);
    await page.close();
});

// What the page says in the terminal's place, once it says it.
async function failureLine(page) {
    await page.waitForFunction(() => !document.getElementById('failure').hidden, { timeout: 10000 });
    return page.$eval('#failure', (e) => ({ text: e.textContent }));
}

test('every failure is said on the page, with no uncaught error', async (t) => {
    const cases = [
        ['ahn.js missing', { 'ahn.js': null }, /ahn\.js, the program, could not be loaded/],
        ['ahn.js not the program', { 'ahn.js': '<html>Not here</html>' }, /ahn\.js is not the program: SyntaxError/],
        ['ahn.js some other script', { 'ahn.js': 'var x = 1;' }, /ahn\.js is not the program: it defines no createAhn/],
        ['ahn.wasm missing', { 'ahn.wasm': null }, /ahn\.wasm, the program, could not be loaded: it is not there/],
        ['ahn.wasm not WebAssembly', { 'ahn.wasm': 'Not here' }, /ahn\.wasm is not the program/],
        ['ahn.wasm of another program', { 'ahn.wasm': Buffer.from('0061736d01000000010401600000020701016101780000', 'hex') },
         /ahn\.wasm does not belong with this ahn\.js/],
        ['xterm.js missing', { 'xterm.js': null }, /xterm\.js, the terminal .* could not be loaded/],
        ['xterm.js some other script', { 'xterm.js': 'var Terminal = 1;' }, /xterm\.js, the terminal .* could not be loaded/],
    ];
    for (const [name, replaced, message] of cases) {
        await t.test(name, async () => {
            const broken = await serve(webDir, replaced);
            const page = await chromium.browser.newPage();
            try {
                const errors = [];
                page.on('pageerror', (e) => errors.push(e.message));
                await page.goto(broken.url, { waitUntil: 'load' });
                assert.match((await failureLine(page)).text, message);
                assert.deepEqual(errors, []);
            } finally {
                await page.close();
                broken.close();
            }
        });
    }
    await t.test('no WebAssembly', async () => {
        const page = await chromium.browser.newPage();
        const errors = [];
        page.on('pageerror', (e) => errors.push(e.message));
        await page.evaluateOnNewDocument(() => { delete window.WebAssembly; });
        await page.goto(server.url, { waitUntil: 'load' });
        assert.match((await failureLine(page)).text, /no WebAssembly/);
        assert.deepEqual(errors, []);
        await page.close();
    });
    await t.test('opened from file://, where browsers run no workers', async () => {
        const page = await chromium.browser.newPage();
        const errors = [];
        page.on('pageerror', (e) => errors.push(e.message));
        await page.goto(pathToFileURL(path.resolve(webDir, 'index.html')).href, { waitUntil: 'load' });
        assert.match((await failureLine(page)).text, /must be served over HTTP/);
        assert.deepEqual(errors, []);
        await page.close();
    });
    await t.test('no JavaScript', async () => {
        const page = await chromium.browser.newPage();
        await page.setJavaScriptEnabled(false);
        await page.goto(server.url, { waitUntil: 'load' });
        const text = await page.evaluate(() => document.body.innerText);
        assert.match(text, /needs JavaScript/);
        await page.close();
    });
});

// Where the screen stands after the page has laid itself out again: its box,
// the boxes of what else is shown, and whether the next font size up would
// still have fitted the room the page gave it.
async function layoutNow(page) {
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    return page.evaluate(() => {
        const box = (e) => { const b = e.getBoundingClientRect(); return { x: b.x, y: b.y, right: b.right, bottom: b.bottom }; };
        const term = window.ahnTerminal;
        const screen = document.querySelector('#terminal .xterm-screen');
        const { fontSize, step, room } = window.ahnLayout;
        const at = box(screen);
        term.options.fontSize = fontSize + step;
        const larger = screen.getBoundingClientRect();
        term.options.fontSize = fontSize;
        const others = [...document.querySelectorAll('#controls button, #hint, #caption')]
            .filter((e) => e.offsetParent !== null).map((e) => ({ id: e.id, ...box(e) }));
        return {
            viewport: { width: document.documentElement.clientWidth, height: window.innerHeight },
            scrolls: document.documentElement.scrollWidth > document.documentElement.clientWidth ||
                     document.documentElement.scrollHeight > window.innerHeight,
            size: [term.cols, term.rows], fontSize, room, at, others,
            fitsLarger: larger.width <= room.width && larger.height <= room.height,
            beside: document.getElementById('stage').classList.contains('beside'),
            stage: box(document.getElementById('stage')),
            hint: !document.getElementById('hint').hidden,
            hintOneLine: document.getElementById('hint').scrollWidth <= document.documentElement.clientWidth,
        };
    });
}

function assertWhole(shown, name) {
    const { viewport, at } = shown;
    assert.deepEqual(shown.size, [80, 25], name);
    assert.ok(at.x >= 0 && at.y >= 0 && at.right <= viewport.width && at.bottom <= viewport.height,
              `${name}: all cells inside the ${viewport.width}x${viewport.height} viewport: ${JSON.stringify(at)}`);
    assert.ok(!shown.scrolls, `${name}: nothing to scroll to`);
    assert.ok(at.right - at.x <= shown.room.width && at.bottom - at.y <= shown.room.height, `${name}: within its room`);
    assert.ok(!shown.fitsLarger, `${name}: font ${shown.fontSize} is the largest that fits`);
    for (const other of shown.others) {
        const apart = other.right <= at.x || other.x >= at.right || other.bottom <= at.y || other.y >= at.bottom;
        assert.ok(apart, `${name}: ${other.id} clear of the screen`);
    }
    // Centred: across, the screen (or the screen with its buttons beside
    // it); down, all that is shown, as much room above as below.
    const across = shown.beside ? shown.stage : at;
    assert.ok(Math.abs((across.x + across.right) / 2 - viewport.width / 2) <= 1, `${name}: centred across`);
    const top = Math.min(at.y, ...shown.others.map((o) => o.y));
    const bottom = Math.max(at.bottom, ...shown.others.map((o) => o.bottom));
    assert.ok(Math.abs(top - (viewport.height - bottom)) <= 1, `${name}: centred down`);
}

test('the screen is laid out again, whole and as large as fits, on every change of the window', async (t) => {
    await t.test('a desktop window resized and zoomed', async () => {
        const { page, problems } = await openPage({ width: 1280, height: 800 });
        await shows(page, model.title);
        // A browser zoom of 150 % is a viewport two thirds the size at a
        // device scale factor of 1.5.
        const steps = [[1280, 800, 1], [800, 500, 1], [1920, 1080, 1], [853, 533, 1.5], [1280, 800, 2], [1280, 800, 1]];
        const fonts = [];
        for (const [width, height, deviceScaleFactor] of steps) {
            await page.setViewport({ width, height, deviceScaleFactor });
            const shown = await layoutNow(page);
            assertWhole(shown, `${width}x${height} at ${deviceScaleFactor}`);
            fonts.push(shown.fontSize);
        }
        assert.ok(fonts[1] < fonts[0] && fonts[2] > fonts[0], `smaller and larger with the window: ${fonts}`);
        await shows(page, model.title);
        assert.deepEqual(problems, []);
        await page.close();
    });
    await t.test('a phone turned from portrait to landscape and back, with its touch buttons', async () => {
        const phone = { isMobile: true, hasTouch: true, deviceScaleFactor: 3 };
        const { page, problems } = await openPage({ width: 390, height: 844, ...phone });
        await shows(page, model.title);
        const box = await (await page.$('#terminal')).boundingBox();
        await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
        await shows(page, model.viewer[0]);
        for (const [width, height] of [[390, 844], [844, 390], [390, 844], [360, 640], [640, 360]]) {
            await page.setViewport({ width, height, ...phone });
            const shown = await layoutNow(page);
            const name = `phone ${width}x${height}`;
            assertWhole(shown, name);
            assert.ok(shown.others.some((o) => o.id === 'key-2'), `${name}: the touch buttons are shown`);
            if (height > width) {
                // Portrait: the whole width, but for what each cell's
                // rounding to device pixels leaves, and the text too small
                // for comfort, so a line says to turn the phone.
                const rounding = 80 / phone.deviceScaleFactor;
                assert.ok(shown.at.right - shown.at.x >= width - rounding, `${name}: the whole width`);
                assert.ok(shown.fontSize < 10 && shown.hint && shown.hintOneLine, `${name}: the hint, one line`);
            } else {
                assert.ok(!shown.hint, `${name}: no hint`);
            }
        }
        await shows(page, model.viewer[0]);
        assert.deepEqual(problems, []);
        await page.close();
    });
});

test('Escape and another key at the same moment are both keys: the page sends key events, not bytes', async () => {
    const { page, problems } = await openPage();
    await shows(page, model.title);
    await escapeThenTwoAtOnce(page);  // Escape leaves the title page, 2 moves the next one on
    await shows(page, model.viewer[1]);
    await settle(page);
    await shows(page, model.viewer[1]);
    assert.deepEqual(problems, []);
    await page.close();
});

// Every text the accessibility tree holds, in order.
async function accessibleText(page) {
    const names = [];
    const walk = (node) => {
        if (node.name) names.push(node.name);
        for (const child of node.children || []) walk(child);
    };
    walk(await page.accessibility.snapshot({ interestingOnly: false }));
    return names;
}

const rowsOf = (screen) => Array.from({ length: 25 }, (_, y) => screen.text.substr(y * 80, 80).trimEnd())
    .filter((row) => row.trim() !== '');

// Waits, up to a bound, until the accessibility tree holds every row of
// `screen` that is not blank.
async function holdsRows(page, screen) {
    let missing = null;
    for (const end = Date.now() + 10000; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) {
        const text = await accessibleText(page);
        missing = rowsOf(screen).find((row) => !text.some((t) => t.trimEnd() === row));
        if (missing === undefined) return;
    }
    assert.fail(`not in the accessibility tree: ${missing}`);
}

test('for a screen reader, on request: the rows of each screen, and each change of screen said', async () => {
    const { page, problems } = await openPage();
    await shows(page, model.title);
    const announced = () => page.$eval('#announce', (e) => e.textContent);
    assert.equal(await announced(), 'Title page');
    assert.ok(!(await accessibleText(page)).some((t) => t.includes('PrEss A KeY!')), 'off by default');

    // Switched on with the keyboard alone, and remembered over a reload.
    await page.focus('#reader');
    await page.keyboard.press('Enter');
    assert.equal(await page.$eval('#reader', (b) => b.getAttribute('aria-pressed')), 'true');
    await page.reload({ waitUntil: 'load' });
    await shows(page, model.title);
    assert.equal(await page.$eval('#reader', (b) => b.getAttribute('aria-pressed')), 'true', 'remembered');
    await holdsRows(page, model.title);
    assert.equal(await page.$eval('.xterm .live-region', (e) => e.getAttribute('aria-live')), 'off',
                 'xterm.js reads out no glyphs of its own');

    await page.keyboard.press('Space');
    await shows(page, model.viewer[0]);
    assert.equal(await announced(), 'Information page, lines 1 to 24');
    await holdsRows(page, model.viewer[0]);
    await page.keyboard.press('Digit2');
    await shows(page, model.viewer[1]);
    assert.equal(await announced(), 'Information page, lines 2 to 25');
    await page.keyboard.press('Escape');
    await page.evaluate(() => new Promise((r) => window.addEventListener('ahn-ended', r, { once: true })));
    assert.equal(await announced(), 'Closing credit');
    await shows(page, model.credit, true);

    // Switched off again for the tests after this one.
    await page.click('#reader');
    assert.equal(await page.evaluate(() => localStorage.getItem('ahn-screen-reader')), '0');
    assert.deepEqual(problems, []);
    await page.close();
});

test('with reduced motion asked for, the credit\'s fragments are drawn in order, each landing at once', async () => {
    const page = await chromium.browser.newPage();
    await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
    // Every write the terminal parses, as its text.
    await page.evaluateOnNewDocument(() => {
        window.ahnWrites = [];
        let term;
        Object.defineProperty(window, 'ahnTerminal', {
            configurable: true,
            get: () => term,
            set(t) {
                term = t;
                const write = t.write.bind(t);
                t.write = (data, done) => write(data, () => {
                    const rows = [];
                    for (let y = 0; y < 25; ++y) rows.push(t.buffer.active.getLine(y).translateToString(true));
                    window.ahnWrites.push(rows.join('\n'));
                    if (done) done();
                });
            },
        });
    });
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    await page.goto(server.url, { waitUntil: 'load' });
    await shows(page, model.title);
    await page.keyboard.press('Space');
    await shows(page, model.viewer[0]);
    const ended = page.evaluate(() => new Promise((r) => window.addEventListener('ahn-ended', r, { once: true })));
    await page.keyboard.press('Escape');
    await ended;
    await shows(page, model.credit, true);
    const textOf = (screen) => Array.from({ length: 25 }, (_, y) => screen.text.substr(y * 80, 80).trimEnd()).join('\n');
    const frames = model.credit_frames.map(textOf);
    const writes = await page.evaluate(() => window.ahnWrites);
    let seen = 0;
    for (const w of writes) if (seen < frames.length && w === frames[seen]) ++seen;
    assert.equal(seen, frames.length, 'every frame of the credit, in order');
    assert.deepEqual(problems, []);
    await page.close();
});

test('at the end, keys pressed on do not run the program again; a click does', async () => {
    const { page, problems } = await openPage();
    await shows(page, model.title);
    await page.keyboard.press('Space');
    await shows(page, model.viewer[0]);
    const ended = page.evaluate(() => new Promise((r) => window.addEventListener('ahn-ended', r, { once: true })));
    await page.keyboard.press('Escape');
    await ended;
    const endedAt = Date.now();
    // Still typing: Enter and Space in the terminal, then on the button
    // itself once Tab has put the focus there, all in the first second.
    await page.keyboard.press('Enter');
    await page.keyboard.press('Space');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'again', 'Tab goes to the button');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Space');
    assert.ok(Date.now() - endedAt < 1000, 'the keys came in the first second');
    await settle(page);
    await shows(page, model.credit, true);
    assert.ok(await page.$eval('#again', (b) => b.offsetParent !== null), 'still offered');
    assert.match(await page.$eval('#again-keys', (e) => e.textContent), /Tab.*Enter/, 'the keys said beside it');
    await page.click('#again');
    await shows(page, model.title);
    assert.deepEqual(problems, []);
    await page.close();
});

// What the page's own canvas shows of the cells of `screen` that hold
// `glyph`: for each, whether its device pixels are all the glyph's colour
// along the middle row (a block glyph), or whether some pixel is at least
// half way from the background to it (any other, its edges smoothed).
async function canvasCells(page, screen, glyph, whole) {
    const cells = [];
    for (let i = 0; i < 2000; ++i) if (screen.text[i] === glyph) cells.push(i);
    return page.evaluate((cells, attributes, palette, whole) => {
        const canvas = document.querySelector('canvas.ahn-canvas');
        const context = canvas.getContext('2d');
        const cw = canvas.width / 80, ch = canvas.height / 25;
        return cells.map((i) => {
            const fg = palette[parseInt(attributes.substr(2 * i, 2), 16) & 15];
            const [x0, y0] = [Math.round((i % 80) * cw), Math.round(Math.floor(i / 80) * ch)];
            const [x1, y1] = [Math.round(((i % 80) + 1) * cw), Math.round((Math.floor(i / 80) + 1) * ch)];
            const pixels = context.getImageData(x0, y0, x1 - x0, y1 - y0).data;
            const isFg = (p) => ((pixels[p] << 16) | (pixels[p + 1] << 8) | pixels[p + 2]) === fg;
            if (whole) {
                const middle = Math.floor((y1 - y0) / 2) * (x1 - x0) * 4;
                for (let x = 0; x < x1 - x0; ++x) if (!isFg(middle + x * 4)) return false;
                return true;
            }
            const bg = palette[(parseInt(attributes.substr(2 * i, 2), 16) >> 4) & 7];
            const towards = (p) => [16, 8, 0].every((s, k) => {
                const [f, b] = [(fg >> s) & 255, (bg >> s) & 255];
                return Math.abs(pixels[p + k] - f) <= Math.abs(f - b) / 2;
            });
            for (let p = 0; p < pixels.length; p += 4) if (towards(p)) return true;
            return false;
        });
    }, cells, screen.attributes, model.palette, whole);
}

test('without WebGL the page draws the cells itself: right cell for cell, no seams, every underscore', async () => {
    const noWebgl = await launch({ webgl: false });
    try {
        const page = await noWebgl.browser.newPage();
        await page.setViewport({ width: 1024, height: 640 });
        const problems = [];
        page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
        page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
        await page.goto(server.url, { waitUntil: 'load' });
        assert.equal(await page.evaluate(() => document.createElement('canvas').getContext('webgl2')), null, 'no WebGL2');
        await shows(page, model.title);
        await settle(page);
        assert.ok((await canvasCells(page, model.title, '█', true)).every(Boolean), 'full blocks edge to edge');
        await page.screenshot({ path: path.join(outDir, 'web-title-without-webgl.png') });
        await page.keyboard.press('Space');
        await shows(page, model.viewer[0]);
        await settle(page);
        await page.screenshot({ path: path.join(outDir, 'web-information-without-webgl.png') });
        const underscores = await canvasCells(page, model.viewer[0], '_', false);
        assert.ok(underscores.length > 10 && underscores.every(Boolean), `every underscore drawn: ${underscores}`);
        // A smaller window: drawn again at the new size.
        await page.setViewport({ width: 700, height: 500 });
        await layoutNow(page);
        await settle(page);
        await page.screenshot({ path: path.join(outDir, 'web-information-without-webgl-small.png') });
        const smaller = await canvasCells(page, model.viewer[0], '_', false);
        assert.ok(smaller.every(Boolean), `underscores at the new size: ${smaller}`);
        await page.keyboard.press('Digit2');
        await shows(page, model.viewer[1]);
        const ended = page.evaluate(() => new Promise((r) => window.addEventListener('ahn-ended', r, { once: true })));
        await page.keyboard.press('Escape');
        await ended;
        await shows(page, model.credit, true);
        assert.deepEqual(problems, []);
        await page.close();
    } finally {
        await noWebgl.close();
    }
});

test('the page explains itself: caption, description, pictures for links, favicon, full screen', async () => {
    const { page, problems } = await openPage({ width: 1280, height: 800 });
    await shows(page, model.title);
    const about = await page.evaluate(() => {
        const meta = (key) => document.querySelector(`meta[name="${key}"], meta[property="${key}"]`)?.content;
        const caption = document.getElementById('caption');
        return {
            caption: caption.offsetParent !== null ? caption.textContent.replace(/\s+/g, ' ') : null,
            link: caption.querySelector('a')?.getAttribute('href'),
            description: meta('description'), themeColor: meta('theme-color'),
            og: ['og:title', 'og:description', 'og:image'].map(meta),
            icon: document.querySelector('link[rel="icon"]')?.getAttribute('href'),
        };
    });
    assert.ok(about.caption, 'a caption under the screen');
    for (const words of [/Any key/, /2.*and.*8/, /keypad/, /Esc/, /arrows, PageUp, PageDown and the mouse wheel do nothing/])
        assert.match(about.caption, words);
    assert.equal(about.link, 'README.md');
    assert.ok(about.description && about.themeColor && about.og.every(Boolean), JSON.stringify(about));
    // What they name is there, as the right kind of file.
    const fetched = await page.evaluate(async (files) => Promise.all(files.map(async (f) => {
        const r = await fetch(f);
        const bytes = new Uint8Array(await r.arrayBuffer());
        return { status: r.status, head: String.fromCharCode(...bytes.slice(0, 5)) };
    })), [about.link, about.og[2], about.icon]);
    assert.deepEqual(fetched.map((f) => f.status), [200, 200, 200]);
    assert.equal(fetched[1].head.slice(1, 4), 'PNG');
    assert.equal(fetched[2].head, '<svg ');

    // The arrows, PageUp, PageDown and the wheel do nothing, and no page scrolls.
    await page.keyboard.press('Space');
    await shows(page, model.viewer[0]);
    await page.keyboard.press('Digit2');
    await shows(page, model.viewer[1]);
    for (const key of ['PageDown', 'PageUp', 'ArrowDown', 'ArrowUp', 'Home', 'End']) await page.keyboard.press(key);
    const box = await (await page.$('#terminal')).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel({ deltaY: 400 });
    await page.mouse.wheel({ deltaY: -400 });
    await settle(page);
    await shows(page, model.viewer[1]);
    assert.deepEqual(await page.evaluate(() => [window.scrollY, document.scrollingElement.scrollTop]), [0, 0]);

    // Full screen and back, laid out whole each time.
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 });
    assert.equal(await page.$eval('#fullscreen', (b) => b.textContent), 'Leave full screen');
    assertWhole(await layoutNow(page), 'full screen');
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 5000 });
    assertWhole(await layoutNow(page), 'after full screen');
    await shows(page, model.viewer[1]);
    assert.deepEqual(problems, []);
    await page.close();
});
