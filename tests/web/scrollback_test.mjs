// The presenter's streams for every profile in xterm.js (@xterm/headless):
// no frame pushes a line into the scrollback, and each screen shows the
// model's text.  The streams come from tests/web/presenter_streams.cpp.
//   node scrollback_test.mjs <presenter_streams binary>
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { Terminal } = require('@xterm/headless');

const [streamsBinary] = process.argv.slice(2);
const profiles = JSON.parse(execFileSync(streamsBinary, { encoding: 'utf8', maxBuffer: 1 << 28 }));

const written = (term, bytes) => new Promise((resolve) => term.write(bytes, resolve));

function text(term) {
    const buffer = term.buffer.active;
    const rows = [];
    for (let y = 0; y < 25; ++y) rows.push(buffer.getLine(buffer.baseY + y).translateToString(false));
    return rows.join('\n');
}

// Lines above the screen: xterm.js keeps them in the buffer before baseY.
const scrolledBack = (term) => term.buffer.active.baseY;

const newTerminal = () => new Terminal({ cols: 80, rows: 25, scrollback: 1000, allowProposedApi: true });

for (const profile of profiles) {
    test(`${profile.name}: the key script pushes no line`, async () => {
        const term = newTerminal();
        for (const [n, frame] of profile.script.entries()) {
            await written(term, frame.bytes);
            assert.equal(scrolledBack(term), 0, `frame ${n}`);
            assert.equal(text(term), frame.text, `frame ${n}`);
        }
    });
    test(`${profile.name}: random sessions push no line`, async () => {
        for (const [n, session] of profile.sessions.entries()) {
            const term = newTerminal();
            await written(term, session.bytes);
            assert.equal(scrolledBack(term), 0, `session ${n}`);
            assert.equal(text(term), session.text, `session ${n}`);
        }
    });
}
