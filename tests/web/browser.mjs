// What the browser test and the web benchmark share: the page's folder
// served on a free loopback port, and Debian's chromium started headless
// through puppeteer-core, with nothing of its own going to the network.
import { createServer } from 'node:http';
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const kTypes = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
                 '.svg': 'image/svg+xml', '.png': 'image/png', '.md': 'text/plain; charset=utf-8' };

// Serves `dir` on 127.0.0.1 at a port the system picks; `requests` lists
// every path asked for, so that a test can see what the page fetched.
// `replaced` maps a file's name to what is served in its place, null for
// nothing (404).
export async function serve(dir, replaced = {}) {
    const requests = [];
    const server = createServer(async (req, res) => {
        const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
        requests.push(name);
        const file = path.join(dir, name === '/' ? 'index.html' : path.normalize(name));
        try {
            const stand = replaced[path.basename(file)];
            if (stand === null) throw new Error('not there');
            const body = stand ?? await readFile(file);
            res.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream',
                                 'Cache-Control': 'no-store' });
            res.end(body);
        } catch {
            res.writeHead(404);
            res.end();
        }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return { url: `http://127.0.0.1:${server.address().port}/`, requests, close: () => server.close() };
}

// CHROMIUM names the browser, else chromium or chromium-browser on PATH.
export function chromiumPath() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const name of ['chromium', 'chromium-browser']) {
        try {
            return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
        } catch { /* next */ }
    }
    throw new Error('no chromium on PATH; set CHROMIUM to the browser');
}

// A fresh profile each time, removed by close().  The sandbox needs an
// unprivileged user, so it is turned off only for root.  With webgl false,
// no WebGL at all: no GPU, and no software stand-in for one.
export async function launch({ webgl = true } = {}) {
    const profile = await mkdtemp(path.join(tmpdir(), 'ahn-chromium-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
    // WebGL in software, for xterm.js's own drawing of the block glyphs.
    if (webgl) args.push('--use-angle=swiftshader', '--enable-unsafe-swiftshader');
    else args.push('--disable-software-rasterizer');
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    const browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args,
                                             defaultViewport: { width: 1024, height: 640 }, protocolTimeout: 60000 });
    const close = async () => {
        await browser.close();
        await rm(profile, { recursive: true, force: true });
    };
    return { browser, close };
}
