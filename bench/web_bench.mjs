// The page in headless Chromium, measured: the bytes on the wire of a first
// load as it is, gzipped and with brotli, the wasm's size, how soon after
// navigation the title page is on the screen, how many of the credit's 94
// frames reach the terminal, and how long Escape takes to the end.  Each
// run is a fresh page in a browser context of its own (no cache, no service
// worker); the times are the median and the maximum.  Beside the page, a
// bare xterm.js page of the same files writes the same title-page bytes in
// one call, loads of the two taking turns, so that the page's time to paint
// its title can be given as a ratio to what xterm.js alone takes.
//   node bench/web_bench.mjs <build/web> [--runs N] [--json FILE]
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { launch, serve } from '../tests/web/browser.mjs';
import { countingProxy, webServe } from '../tests/web/web_serve.mjs';

const args = process.argv.slice(2);
const webDir = args[0];
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const runs = Number(option('--runs', 5));
const jsonFile = option('--json', null);

// The program's waits, for the target: the lone Escape's on a local
// terminal, the credit's 94 delays, and 60 ms of slack.
const kLoneEscapeMs = 40;
const kCreditMs = 1330;
const kCreditFrames = 94;

// Put in the page before its own scripts: every write to the terminal is
// timed once xterm.js has parsed it, with the screen's text at that moment,
// and every paint is timed.  What was written is kept aside (ahnBenchData),
// for the bare page to write the same bytes.
function instrument() {
    const log = { writes: [], paints: [], keys: [], ended: null };
    window.ahnBench = log;
    window.ahnBenchData = [];
    let term;
    Object.defineProperty(window, 'ahnTerminal', {
        configurable: true,
        get: () => term,
        set(t) {
            term = t;
            const write = t.write.bind(t);
            t.write = (data, done) => write(data, () => {
                window.ahnBenchData.push(typeof data === 'string' ? new TextEncoder().encode(data) : data.slice());
                const b = t.buffer.active;
                const rows = [];
                for (let y = 0; y < 25; ++y) rows.push(b.getLine(y).translateToString(false));
                log.writes.push({ at: performance.now(), text: rows.join('\n') });
                if (done) done();
            });
            t.onRender(() => log.paints.push({ at: performance.now(), write: log.writes.length }));
        },
    });
    // The page sends its keys from their key events, not through onData.
    window.addEventListener('keydown', (e) => {
        if (e.key === 'Escape') log.keys.push({ at: performance.now(), data: '\x1b' });
    }, true);
    window.addEventListener('ahn-ended', () => { log.ended = performance.now(); });
}

// The credit's frames by where the fragments stand, as text: four pieces,
// each flying in along its row or column.
function creditFrames() {
    const pieces = ['<òδΣ', 'D B¥:', ' Kà£ÿ', 'xöñ'];
    const rest = [[28, 12], [32, 12], [37, 12], [42, 12]];
    const flights = [[true, 1, 28, 12], [false, 1, 12, 32], [true, 76, 37, 12], [false, 25, 12, 42]];
    const frames = [];
    flights.forEach(([alongRow, from, to, fixed], f) => {
        for (let p = from; ; p += to > from ? 1 : -1) {
            const rows = Array.from({ length: 25 }, () => Array(80).fill(' '));
            const put = (x, y, s) => [...s].forEach((c, i) => { rows[y - 1][x - 1 + i] = c; });
            for (let g = 0; g < f; ++g) put(rest[g][0], rest[g][1], pieces[g]);
            if (alongRow) put(p, fixed, pieces[f]); else put(fixed, p, pieces[f]);
            frames.push(rows.map((r) => r.join('')).join('\n'));
            if (p === to) break;
        }
    });
    return frames;
}

const until = async (page, test, ms = 20000) => {
    await page.waitForFunction(test, { timeout: ms, polling: 10 });
};

// Waits for the first paint after the write that put the title page's
// prompt on the screen; the same test for the page and the bare page.
const titlePainted = (page) => until(page, () => {
    const i = window.ahnBench.writes.findIndex((w) => w.text.includes('KeY!'));
    return i >= 0 && window.ahnBench.paints.some((p) => p.write > i);
});

// The terminal's options the bare page copies: all those the page sets,
// and the font size its layout chose for the viewport.
const kCopiedOptions = ['cols', 'rows', 'scrollback', 'fontSize', 'fontFamily', 'fontWeight', 'fontWeightBold',
                        'lineHeight', 'letterSpacing', 'customGlyphs', 'drawBoldTextInBrightColors',
                        'minimumContrastRatio', 'cursorStyle', 'cursorInactiveStyle', 'theme'];

// What the program sent the terminal up to and including the write that
// completed the title page, as base64, with the terminal's options and the
// screen's text then.  Read from the page after its title is painted.
async function titleFromPage(page) {
    return page.evaluate((keys) => {
        const log = window.ahnBench;
        const last = log.writes.findIndex((w) => w.text.includes('KeY!'));
        const parts = window.ahnBenchData.slice(0, last + 1);
        const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
        let at = 0;
        for (const p of parts) { all.set(p, at); at += p.length; }
        let binary = '';
        for (const b of all) binary += String.fromCharCode(b);
        const options = {};
        for (const k of keys) options[k] = window.ahnTerminal.options[k];
        return { base64: btoa(binary), bytes: all.length, writes: parts.length, options, text: log.writes[last].text };
    }, kCopiedOptions);
}

// The bare page: xterm.js and its style sheet as the page loads them, from
// the same folder and server, a terminal with the page's options, and the
// title page's bytes written in one call once it is open.  With webgl, the
// WebGL addon the page draws with is loaded too; without, xterm.js draws
// with its own DOM renderer.
function bareHtml(title, webgl) {
    return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>xterm.js alone</title>
<link rel="stylesheet" href="xterm.css">
<style>html, body { margin: 0; height: 100%; background: #000; }
  body { display: flex; align-items: center; justify-content: center; overflow: hidden; }</style>
</head>
<body>
<div id="terminal"></div>
<script src="xterm.js"></script>
${webgl ? '<script src="addon-webgl.js"></script>\n' : ''}<script>
  const title = Uint8Array.from(atob('${title.base64}'), (c) => c.charCodeAt(0));
  const term = new Terminal(${JSON.stringify(title.options)});
  window.ahnTerminal = term;
  term.open(document.getElementById('terminal'));
  ${webgl ? 'term.loadAddon(new WebglAddon.WebglAddon());' : ''}
  term.write(title);
</script>
</body>
</html>
`;
}

// One load of a bare page, timed as the page's title is; its screen must
// be the page's title page.
async function bareRun(chromium, url, title) {
    const context = await chromium.browser.createBrowserContext();
    try {
        const page = await context.newPage();
        await page.evaluateOnNewDocument(instrument);
        await page.goto(url, { waitUntil: 'load' });
        await titlePainted(page);
        const log = await page.evaluate(() => window.ahnBench);
        const nav = await page.evaluate(() => performance.getEntriesByType('navigation')[0].toJSON());
        const titleWrite = log.writes.findIndex((w) => w.text.includes('KeY!'));
        if (log.writes[titleWrite].text !== title.text) throw new Error(`${url}: not the page's title page`);
        return { load_event_ms: nav.loadEventEnd, title_parsed_ms: log.writes[titleWrite].at,
                 title_painted_ms: log.paints.find((p) => p.write > titleWrite).at };
    } finally {
        await context.close();
    }
}

// A first load through make web-serve's server, with a proxy counting what
// it sends, headers included, until the title page is on the screen and the
// service worker has made its offline copy (the files revalidated, a 304
// each).  `leaveOut` takes copies out of the folder to stand for a host that
// has none of them.
async function wireBytes(chromium, leaveOut) {
    const scratch = mkdtempSync(path.join(tmpdir(), 'ahn-bench-'));
    const dir = path.join(scratch, 'web');
    cpSync(webDir, dir, { recursive: true, filter: (f) => !leaveOut(path.basename(f)) });
    const server = await webServe(dir);
    const proxy = await countingProxy(server.url);
    const context = await chromium.browser.createBrowserContext();
    try {
        const page = await context.newPage();
        await page.evaluateOnNewDocument(instrument);
        await page.goto(proxy.url, { waitUntil: 'load' });
        await until(page, () => {
            const i = window.ahnBench.writes.findIndex((w) => w.text.includes('KeY!'));
            return i >= 0 && window.ahnBench.paints.some((p) => p.write > i);
        });
        if (existsSync(path.join(dir, 'ahn-sw.js')))
            await until(page, async () => navigator.serviceWorker.controller && (await caches.keys()).length === 1);
        const answers = server.answers.filter((a) => a.status === 200);
        return { bytes: proxy.bytes(), files: answers.length, bodies: answers.reduce((sum, a) => sum + a.bytes, 0) };
    } finally {
        await context.close();
        proxy.close();
        await server.stop();
        rmSync(scratch, { recursive: true, force: true });
    }
}

// With reducedMotion the page is asked for reduced motion, where the
// credit's fragments land at once.  Also gives the title page's bytes as
// the program sent them (titleFromPage).
async function oneRun(chromium, url, expectedFrames, reducedMotion = false) {
    const context = await chromium.browser.createBrowserContext();
    const page = await context.newPage();
    if (reducedMotion) await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
    await page.evaluateOnNewDocument(instrument);
    await page.goto(url, { waitUntil: 'load' });
    await titlePainted(page);
    const title = await titleFromPage(page);
    await page.keyboard.press('Space');
    await until(page, () => window.ahnBench.writes.at(-1).text.includes('TURN NUMLOCK ON'));
    await new Promise((r) => setTimeout(r, 200));
    await page.keyboard.press('Escape');
    await until(page, () => window.ahnBench.ended !== null);
    await new Promise((r) => setTimeout(r, 100));
    const log = await page.evaluate(() => window.ahnBench);
    const nav = await page.evaluate(() => performance.getEntriesByType('navigation')[0].toJSON());
    await context.close();

    const titleWrite = log.writes.findIndex((w) => w.text.includes('KeY!'));
    const titlePaint = log.paints.find((p) => p.write > titleWrite);
    const escape = log.keys.find((k) => k.data === '\x1b');
    const creditStart = log.writes.findIndex((w) => w.at > escape.at);
    const credit = log.writes.slice(creditStart);
    // A frame counts as seen when the terminal held it after a write; in
    // order, each at most once.
    let seen = 0;
    for (const w of credit) if (seen < expectedFrames.length && w.text === expectedFrames[seen]) ++seen;
    const painted = new Set(log.paints.filter((p) => p.write > creditStart).map((p) => p.write)).size;
    return { title, figures: {
        load_event_ms: nav.loadEventEnd,
        title_parsed_ms: log.writes[titleWrite].at,
        title_painted_ms: titlePaint.at,
        credit_frames_seen: seen,
        credit_writes_painted: painted,
        escape_to_end_ms: credit.at(-1).at - escape.at,
        escape_to_first_frame_ms: credit[0].at - escape.at,
    } };
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };

const wasm = readFileSync(path.join(webDir, 'ahn.wasm'));
const sizes = { wasm_bytes: wasm.length, wasm_gzip_bytes: gzipSync(wasm, { level: 9 }).length };
// The bare pages are made once the page's first run has given the title's
// bytes, and served beside the page's files.
const madeHere = {};
const kBare = { bare: 'xterm-alone.html', bare_webgl: 'xterm-alone-webgl.html' };
const server = await serve(webDir, madeHere);
const chromium = await launch();
const results = [];
const reduced = [];
const bare = { bare: [], bare_webgl: [] };
let title = null;
let titleDiffered = 0;  // page runs whose title bytes were not the first run's
const wire = {};
try {
    const copies = (f) => f.endsWith('.gz') || f.endsWith('.br');
    wire.uncompressed = await wireBytes(chromium, copies);
    wire.gzip = await wireBytes(chromium, (f) => f.endsWith('.br'));
    wire.brotli = await wireBytes(chromium, () => false);
    const frames = creditFrames();
    // The page and the bare pages take turns, so that the machine's state
    // weighs on each alike.
    for (let i = 0; i < runs; ++i) {
        const run = await oneRun(chromium, server.url, frames);
        results.push(run.figures);
        if (!title) {
            title = run.title;
            madeHere[kBare.bare] = bareHtml(title, false);
            madeHere[kBare.bare_webgl] = bareHtml(title, true);
        } else if (run.title.base64 !== title.base64) ++titleDiffered;
        for (const [kind, file] of Object.entries(kBare)) bare[kind].push(await bareRun(chromium, server.url + file, title));
        reduced.push((await oneRun(chromium, server.url, frames, true)).figures);
    }
} finally {
    await chromium.close();
    server.close();
}

const figure = (name, of = results) => ({ median: median(of.map((r) => r[name])), max: Math.max(...of.map((r) => r[name])),
                                          min: Math.min(...of.map((r) => r[name])) });
const budget = kLoneEscapeMs + kCreditMs + 60;
const paintOf = (of) => figure('title_painted_ms', of);
const titlePaint = { page: paintOf(results), bare: paintOf(bare.bare), bare_webgl: paintOf(bare.bare_webgl) };
titlePaint.ratio = titlePaint.page.median / titlePaint.bare.median;
titlePaint.ratio_webgl = titlePaint.page.median / titlePaint.bare_webgl.median;
const spread = (f) => `min ${f.min.toFixed(1)}, median ${f.median.toFixed(1)}, max ${f.max.toFixed(1)} ms`;
// The targets for a first load; a figure over its target is marked missed.
const kWireTargets = { uncompressed: null, gzip: 240000, brotli: 200000 };
const thousands = (n) => n.toLocaleString('en-US');
const rows = [
    ...Object.entries(wire).map(([coding, w]) => {
        const target = kWireTargets[coding];
        const missed = target !== null && w.bytes > target ? ' (missed)' : '';
        return [`first load on the wire, ${coding}`,
                `${thousands(w.bytes)} bytes${missed}: ${w.files} files, ${thousands(w.bodies)} bytes of bodies`,
                target ? `${thousands(target)} bytes` : ''];
    }),
    ['wasm', `${(sizes.wasm_bytes / 1024).toFixed(1)} KB, ${(sizes.wasm_gzip_bytes / 1024).toFixed(1)} KB gzipped`,
     '120 KB, 40 KB gzipped'],
    ['title page painted', spread(titlePaint.page), '300 ms'],
    ['the same bytes, xterm.js alone', spread(titlePaint.bare), ''],
    ['the same, xterm.js and its WebGL addon', spread(titlePaint.bare_webgl), ''],
    ['title painted, page / xterm.js alone', `${titlePaint.ratio.toFixed(2)} (with WebGL ${titlePaint.ratio_webgl.toFixed(2)}),`
        + ` medians; ${thousands(title.bytes)} bytes in ${title.writes} write${title.writes === 1 ? '' : 's'}${titleDiffered ? `, differed in ${titleDiffered} runs` : ''}`, ''],
    ...[['load event', 'load_event_ms', ''], ['title page parsed', 'title_parsed_ms', ''],
        ['Escape to first credit frame', 'escape_to_first_frame_ms', ''],
        ['Escape to the end', 'escape_to_end_ms', `${budget} ms`]].map(([label, key, target]) => {
        const f = figure(key);
        return [label, `median ${f.median.toFixed(1)} ms, max ${f.max.toFixed(1)} ms`, target];
    }),
    ['credit frames in the terminal', `${figure('credit_frames_seen').min} of ${kCreditFrames} (fewest in a run)`,
     `${kCreditFrames} of ${kCreditFrames}`],
    ['credit writes painted', `median ${figure('credit_writes_painted').median}`, 'at the display\'s rate'],
    ['Escape to the end, reduced motion', (() => {
        const f = figure('escape_to_end_ms', reduced);
        return `median ${f.median.toFixed(1)} ms, max ${f.max.toFixed(1)} ms${f.max > 300 ? ' (missed)' : ''}`;
    })(), '300 ms'],
    ['credit frames, reduced motion', `${figure('credit_frames_seen', reduced).min} of ${kCreditFrames} (fewest in a run)`,
     `${kCreditFrames} of ${kCreditFrames}, in order`],
];
console.log(`\nThe page in headless Chromium, ${runs} runs:\n`);
const width = Math.max(...rows.map((r) => r[0].length));
for (const [label, value, target] of rows) console.log(`  ${label.padEnd(width)}  ${value}${target ? `   (target ${target})` : ''}`);
const bareTitle = { bytes: title.bytes, writes: title.writes, from: 'the page\'s first run', differed_in_runs: titleDiffered,
                    options: title.options };
if (jsonFile) {
    writeFileSync(jsonFile, JSON.stringify({ sizes, wire, title_paint: titlePaint, bare_title: bareTitle, runs: results,
                                             bare_runs: bare.bare, bare_webgl_runs: bare.bare_webgl,
                                             reduced_motion_runs: reduced }, null, 2) + '\n');
}
