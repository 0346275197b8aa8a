// The page's own drawing of the 80x25 cells on a 2D canvas, for a browser
// without WebGL2, where xterm.js has only its DOM renderer, which draws the
// block glyphs with the font (seams between them) and loses underscores
// below a line's box.  xterm.js still parses, keeps the cells, takes the
// keys and sizes the screen; its rows are hidden and this canvas, over
// them, draws each row it renders again: block glyphs as rectangles whose
// edges fall on whole device pixels shared with the next cell, shades as
// the mix of their two colours, the underscore as a bar, every other glyph
// from the font scaled to fit inside its cell, the underline cursor as the
// PC draws it.
// window.AhnCanvas(term, theme) once the terminal is open.
(function () {
    'use strict';

    const kFamily = '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace';
    // The shade glyphs, as the share of the foreground in their mix.
    const shades = { '░': 0.25, '▒': 0.5, '▓': 0.75 };

    // The part of a cell a block glyph fills, in eighths: [left, top, right, bottom].
    function blockOf(ch) {
        const c = ch.codePointAt(0);
        if (c === 0x2580) return [0, 0, 8, 4];                          // upper half
        if (c >= 0x2581 && c <= 0x2588) return [0, 8 - (c - 0x2580), 8, 8];  // lower eighths, full block
        if (c >= 0x2589 && c <= 0x258F) return [0, 0, 8 - (c - 0x2588), 8];  // left eighths
        if (c === 0x2590) return [4, 0, 8, 8];                          // right half
        if (c === 0x2594) return [0, 0, 8, 1];                          // upper eighth
        if (c === 0x2595) return [7, 0, 8, 8];                          // right eighth
        return null;
    }
    // The underscore, the information page's line art, drawn as the VGA font
    // has it: one scan line of sixteen, the fourteenth, across the cell, so
    // that it can never fall below the cell or vanish in the smoothing of a
    // thin stroke at a small size.
    function underscore(top, bottom) {
        const at = (sixteenths) => top + Math.round(((bottom - top) * sixteenths) / 16);
        return [at(13), Math.max(1, at(14) - at(13))];
    }

    const hex = (rgb) => '#' + rgb.toString(16).padStart(6, '0');
    function mix(a, b, share) {
        const channel = (shift) => Math.round(((a >> shift) & 255) * share + ((b >> shift) & 255) * (1 - share));
        return (channel(16) << 16) | (channel(8) << 8) | channel(0);
    }

    function AhnCanvas(term, theme) {
        const screen = term.element.querySelector('.xterm-screen');
        const canvas = document.createElement('canvas');
        canvas.className = 'ahn-canvas';
        canvas.setAttribute('aria-hidden', 'true');
        canvas.style.cssText = 'position: absolute; left: 0; top: 0; pointer-events: none; z-index: 1;';
        screen.appendChild(canvas);
        term.element.classList.add('ahn-own-canvas');
        const context = canvas.getContext('2d', { alpha: false });
        const palette = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white']
            .flatMap((name) => [name, 'bright' + name[0].toUpperCase() + name.slice(1)]);
        const ansi = (i) => parseInt(theme[palette[(i & 7) * 2 + (i >= 8 ? 1 : 0)]].slice(1), 16);
        const defaultFg = parseInt(theme.foreground.slice(1), 16);
        const defaultBg = parseInt(theme.background.slice(1), 16);
        let edgesX = [], edgesY = [], font = null;
        const cell = term.buffer.active.getNullCell();

        // The canvas in device pixels over the screen's box; every cell's
        // edges on whole pixels, each shared by the two cells it divides.
        function fit() {
            const box = screen.getBoundingClientRect();
            const ratio = window.devicePixelRatio || 1;
            const width = Math.round(box.width * ratio), height = Math.round(box.height * ratio);
            if (canvas.width === width && canvas.height === height && font) return false;
            canvas.width = width;
            canvas.height = height;
            canvas.style.width = `${box.width}px`;
            canvas.style.height = `${box.height}px`;
            edgesX = Array.from({ length: term.cols + 1 }, (_, x) => Math.round((x * width) / term.cols));
            edgesY = Array.from({ length: term.rows + 1 }, (_, y) => Math.round((y * height) / term.rows));
            // The font as large as fits a cell whole, its descent (the
            // underscore's place) included.
            const cellWidth = width / term.cols, cellHeight = height / term.rows;
            context.font = `100px ${kFamily}`;
            const m = context.measureText('M_g█');
            const ascent = m.fontBoundingBoxAscent ?? m.actualBoundingBoxAscent;
            const descent = m.fontBoundingBoxDescent ?? m.actualBoundingBoxDescent;
            const size = Math.min((100 * cellHeight) / (ascent + descent), (100 * cellWidth) / context.measureText('M').width);
            font = { css: `${size}px ${kFamily}`,
                     baseline: (ascent * size) / 100 + (cellHeight - ((ascent + descent) * size) / 100) / 2 };
            return true;
        }

        function colours() {
            const fgOf = () => (cell.isFgRGB() ? cell.getFgColor() : cell.isFgPalette() ? ansi(cell.getFgColor()) : defaultFg);
            const bgOf = () => (cell.isBgRGB() ? cell.getBgColor() : cell.isBgPalette() ? ansi(cell.getBgColor()) : defaultBg);
            const fg = fgOf(), bg = bgOf();
            return cell.isInverse() ? [bg, fg] : [fg, bg];
        }

        function drawRow(y) {
            const line = term.buffer.active.getLine(y);
            if (!line) return;
            const top = edgesY[y], bottom = edgesY[y + 1], height = bottom - top;
            context.font = font.css;
            context.textAlign = 'center';
            context.textBaseline = 'alphabetic';
            for (let x = 0; x < term.cols; ++x) {
                line.getCell(x, cell);
                const ch = cell.getChars() || ' ';
                const [fg, bg] = colours();
                const left = edgesX[x], right = edgesX[x + 1], width = right - left;
                const shade = shades[ch];
                context.fillStyle = hex(shade === undefined ? bg : mix(fg, bg, shade));
                context.fillRect(left, top, width, height);
                if (ch === ' ' || shade !== undefined || cell.isInvisible()) continue;
                context.fillStyle = hex(fg);
                const block = blockOf(ch);
                if (block) {
                    const at = (from, to, eighths) => from + Math.round(((to - from) * eighths) / 8);
                    const l = at(left, right, block[0]), t = at(top, bottom, block[1]);
                    context.fillRect(l, t, at(left, right, block[2]) - l, at(top, bottom, block[3]) - t);
                } else if (ch === '_') {
                    const [t, thickness] = underscore(top, bottom);
                    context.fillRect(left, t, width, thickness);
                } else {
                    context.fillText(ch, (left + right) / 2, top + font.baseline, width);
                }
            }
        }

        // The PC's cursor: an underline over the cell's last eighth, in its
        // foreground colour.
        function drawCursor() {
            const buffer = term.buffer.active;
            if (term._core?.coreService?.isCursorHidden) return;
            const x = buffer.cursorX, y = buffer.cursorY;
            if (x >= term.cols || y >= term.rows) return;
            buffer.getLine(y).getCell(x, cell);
            context.fillStyle = hex(colours()[0]);
            const thickness = Math.max(1, Math.round((edgesY[y + 1] - edgesY[y]) / 8));
            context.fillRect(edgesX[x], edgesY[y + 1] - thickness, edgesX[x + 1] - edgesX[x], thickness);
        }

        let drawnCursorRow = -1;
        function draw(start, end) {
            if (fit()) { start = 0; end = term.rows - 1; }
            for (let y = start; y <= end; ++y) drawRow(y);
            // The row the cursor left is drawn again without it.
            if (drawnCursorRow >= 0 && (drawnCursorRow < start || drawnCursorRow > end)) drawRow(drawnCursorRow);
            drawCursor();
            drawnCursorRow = term.buffer.active.cursorY;
        }
        term.onRender(({ start, end }) => draw(start, end));
        draw(0, term.rows - 1);
        return { canvas, redraw: () => { font = null; draw(0, term.rows - 1); } };
    }

    window.AhnCanvas = AhnCanvas;
})();
