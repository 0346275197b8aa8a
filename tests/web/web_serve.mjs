// make web-serve's own server (tools/web_serve.py) for the page's load test
// and benchmark: started on a free loopback port, with what it sent parsed
// from its log, and a proxy in front of it that counts every byte it sends
// to the browser, headers and all.
import { spawn } from 'node:child_process';
import { createServer, connect } from 'node:net';
import { once } from 'node:events';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const kServer = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tools/web_serve.py');

// Each answer as the server logs it: "GET /xterm.js HTTP/1.1" 200 75017 br
function parse(line) {
    const m = /"(\w+) (\S+) [^"]*" (\d+) (\d+|-) (\S+)$/.exec(line);
    return m && { method: m[1], path: m[2], status: Number(m[3]), bytes: m[4] === '-' ? 0 : Number(m[4]), coding: m[5] };
}

export async function webServe(dir) {
    const child = spawn('python3', [kServer, dir], { env: { ...process.env, WEB_HOST: '127.0.0.1', WEB_PORT: '0' },
                                                     stdio: ['ignore', 'pipe', 'pipe'] });
    const answers = [];
    let rest = '';
    child.stderr.setEncoding('utf8').on('data', (chunk) => {
        const lines = (rest + chunk).split('\n');
        rest = lines.pop();
        for (const line of lines) { const a = parse(line); if (a) answers.push(a); }
    });
    const url = await new Promise((resolve, reject) => {
        let out = '';
        child.stdout.setEncoding('utf8').on('data', (chunk) => {
            out += chunk;
            const m = /http:\/\/\S+\//.exec(out);
            if (m) resolve(m[0].replace(/;$/, ''));
        });
        child.on('exit', (code) => reject(new Error(`web_serve.py ended with status ${code}: ${out}`)));
    });
    let stopped = false;
    const stop = async () => {
        if (stopped) return;
        stopped = true;
        child.kill();
        if (child.exitCode === null && child.signalCode === null) await once(child, 'exit');
    };
    return { url, answers, stop };
}

// A TCP proxy to `url`'s server; `bytes()` is every byte sent back so far.
export async function countingProxy(url) {
    const { hostname, port } = new URL(url);
    let bytes = 0;
    const sockets = new Set();
    const proxy = createServer((client) => {
        const upstream = connect(Number(port), hostname);
        for (const s of [client, upstream]) { sockets.add(s); s.on('close', () => sockets.delete(s)); s.on('error', () => {}); }
        upstream.on('data', (chunk) => { bytes += chunk.length; });
        client.pipe(upstream);
        upstream.pipe(client);
    });
    await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
    return {
        url: `http://127.0.0.1:${proxy.address().port}/`,
        bytes: () => bytes,
        reset: () => { bytes = 0; },
        close: () => { for (const s of sockets) s.destroy(); proxy.close(); },
    };
}
