// The web page's pictures, taken from the page in headless Chromium: the
// README's page at a desktop size and on a phone, and the Open Graph image
// (the title page alone, 1200x630) that the page names for links to it.
// Each screen is checked before it is kept.
//   node tools/pictures-web.mjs <build/web> <docs folder> <web folder>
import path from 'node:path';
import { launch, serve } from '../tests/web/browser.mjs';

const [webDir, docsDir, pageDir] = process.argv.slice(2);
const server = await serve(webDir);
const chromium = await launch();

// Waits until row `row` (1 to 25) of the page's terminal holds `text`, and
// then for the paint.
async function showing(page, row, text) {
    await page.waitForFunction((row, text) => window.ahnTerminal?.buffer.active.getLine(row - 1)
        .translateToString(true).includes(text), { timeout: 20000, polling: 20 }, row, text);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
}

async function picture(viewport, file, steps = async () => {}, prepare = null) {
    const page = await chromium.browser.newPage();
    await page.setViewport(viewport);
    if (prepare) await page.evaluateOnNewDocument(prepare);
    await page.goto(server.url, { waitUntil: 'load' });
    await showing(page, 20, 'PrEss A KeY!');
    await steps(page);
    await page.screenshot({ path: file });
    console.log(`wrote ${file}`);
    await page.close();
}

const tap = async (page) => {
    const box = await (await page.$('#terminal')).boundingBox();
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    await showing(page, 25, 'TURN NUMLOCK ON');
};
const phone = { isMobile: true, hasTouch: true, deviceScaleFactor: 1 };
try {
    await picture({ width: 1280, height: 800 }, path.join(docsDir, 'ahn-web.png'));
    await picture({ width: 844, height: 390, ...phone }, path.join(docsDir, 'ahn-web-phone.png'), tap);
    await picture({ width: 390, height: 844, ...phone }, path.join(docsDir, 'ahn-web-phone-portrait.png'));
    // The title page alone: no buttons, no caption.
    await picture({ width: 1200, height: 630 }, path.join(pageDir, 'ahn-og.png'), async () => {}, () => {
        document.addEventListener('DOMContentLoaded', () => {
            const style = document.createElement('style');
            style.textContent = '#controls, #caption { display: none !important; }';
            document.head.appendChild(style);
        });
    });
} finally {
    await chromium.close();
    server.close();
}
