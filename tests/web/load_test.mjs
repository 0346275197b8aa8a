// The page as it is served by make web-serve (tools/web_serve.py), in
// headless Chromium: with brotli, with gzip alone (a copy of the folder with
// no .br files, as a host with only gzip copies has it), and offline, a
// reload with the server gone, from the service worker's copy; and a new
// build, whose version replaces the old copy.  Each in a browser context of
// its own: no cache, no service worker from another test.
//   node load_test.mjs <build/web> <model_screens binary> <tools folder>
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync, readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launch } from './browser.mjs';
import { modelScreens, waitForScreen } from './screens.mjs';
import { webServe } from './web_serve.mjs';

const [webDir, modelBinary, toolsDir] = process.argv.slice(2);
const model = modelScreens(modelBinary);
const scratch = mkdtempSync(path.join(tmpdir(), 'ahn-load-'));

let chromium;
before(async () => { chromium = await launch(); });
after(async () => {
    await chromium?.close();
    rmSync(scratch, { recursive: true, force: true });
});

// A copy of the folder to change, without the files `leaveOut` picks.
function copyOf(name, leaveOut = () => false) {
    const dir = path.join(scratch, name);
    cpSync(webDir, dir, { recursive: true, filter: (f) => !leaveOut(path.basename(f)) });
    return dir;
}

async function openPage(context, url) {
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
    page.on('requestfailed', (r) => problems.push(`failed: ${r.url()} ${r.failure()?.errorText}`));
    await page.goto(url, { waitUntil: 'load' });
    return { page, problems };
}

const shows = (page, screen, cursorVisible = false) => waitForScreen(page, screen, model.palette, cursorVisible);

// Title page, a line down on the information page, the closing credit.
async function runsThrough(page) {
    await shows(page, model.title);
    await page.keyboard.press('Space');
    await shows(page, model.viewer[0]);
    await page.keyboard.press('Digit2');
    await shows(page, model.viewer[1]);
    const ended = page.evaluate(() => new Promise((r) => window.addEventListener('ahn-ended', r, { once: true })));
    await page.keyboard.press('Escape');
    await ended;
    await shows(page, model.credit, true);
}

// Until the service worker has every file and controls the page.
const keptOffline = (page) => page.waitForFunction(async () => {
    if (!navigator.serviceWorker.controller) return false;
    const names = await caches.keys();
    return names.length === 1 && (await (await caches.open(names[0])).keys()).length > 5;
}, { timeout: 20000, polling: 50 });

const fileSize = (dir, name) => statSync(path.join(dir, name)).size;

for (const [coding, suffix, leaveOut] of [['br', '.br', () => false], ['gzip', '.gz', (f) => f.endsWith('.br')]]) {
    test(`served with ${coding}, each file goes out as its ${suffix} copy and the page is right`, async () => {
        const dir = coding === 'br' ? webDir : copyOf('gzip-only', leaveOut);
        const server = await webServe(dir);
        const context = await chromium.browser.createBrowserContext();
        try {
            const { page, problems } = await openPage(context, server.url);
            await runsThrough(page);
            await keptOffline(page);  // its copies are asked for again, and not sent
            assert.deepEqual(problems, []);
            const sent = server.answers.filter((a) => a.status === 200);
            const name = (a) => (a.path === '/' ? 'index.html' : a.path.slice(1));
            for (const file of ['index.html', 'xterm.js', 'addon-webgl.js', 'xterm.css', 'ahn-page.js', 'ahn-worker.js',
                                'ahn.js', 'ahn.wasm', 'ahn-sw.js'])
                assert.equal(sent.filter((a) => name(a) === file).length, 1, `${file} sent once`);
            for (const a of sent) {
                assert.equal(a.coding, coding, name(a));
                assert.equal(a.bytes, fileSize(dir, name(a) + suffix), name(a));
            }
            const revalidated = server.answers.filter((a) => a.status === 304);
            assert.ok(revalidated.length >= sent.length - 1, 'the service worker\'s copies cost a 304 each');
            const total = sent.reduce((sum, a) => sum + a.bytes, 0);
            console.log(`# with ${coding}: ${sent.length} files, ${total} bytes of bodies`);
        } finally {
            await context.close();
            await server.stop();
        }
    });
}

test('once loaded, a reload with the server gone works from the service worker\'s copy', async () => {
    const server = await webServe(webDir);
    const context = await chromium.browser.createBrowserContext();
    try {
        const { page, problems } = await openPage(context, server.url);
        await shows(page, model.title);
        await keptOffline(page);
        await server.stop();
        await page.setOfflineMode(true);
        await page.reload({ waitUntil: 'load' });
        await runsThrough(page);
        // The program runs again with no network: the worker keeps it compiled.
        await page.click('#again');
        await shows(page, model.title);
        assert.deepEqual(problems, []);
    } finally {
        await context.close();
        await server.stop();
    }
});

test('a new build is a new version: the next load brings its files and drops the old copy', async () => {
    const dir = copyOf('rebuilt');
    const server = await webServe(dir);
    const context = await chromium.browser.createBrowserContext();
    try {
        const { page, problems } = await openPage(context, server.url);
        await keptOffline(page);
        const [before] = await page.evaluate(() => caches.keys());
        // The build again with one file changed.
        const index = path.join(dir, 'index.html');
        writeFileSync(index, readFileSync(index, 'utf8').replace('</body>', '<p id="rebuilt">again</p>\n</body>'));
        execFileSync('python3', [path.join(toolsDir, 'web_pack.py'), dir]);
        // The reload still gets the old copy; the new version installs
        // meanwhile and takes over, and the next load is the new build.
        await page.reload({ waitUntil: 'load' });
        await page.waitForFunction(async (old) => {
            const names = await caches.keys();
            return names.length === 1 && names[0] !== old && navigator.serviceWorker.controller;
        }, { timeout: 20000, polling: 50 }, before);
        await page.reload({ waitUntil: 'load' });
        assert.ok(await page.$('#rebuilt'), 'the new build\'s page');
        await shows(page, model.title);
        assert.deepEqual(problems, []);
    } finally {
        await context.close();
        await server.stop();
    }
});
