// The page around the WebAssembly build: an 80x25 xterm.js terminal, the
// keys it sends going to the program, touch controls, and running the
// program again once it has ended.  Everything is fetched once, at load.
// window.ahnTerminal is the xterm.js Terminal, for tests and embedders; the
// page sends the window an 'ahn-ended' event when the program has ended.
(function () {
    'use strict';

    // Whatever keeps the program from running is said on the page, one line
    // in the terminal's place.
    function fail(text) {
        const line = document.getElementById('failure');
        line.textContent = text;
        line.hidden = false;
        document.getElementById('terminal').hidden = true;
    }
    if (typeof Terminal !== 'function') {
        fail('xterm.js, the terminal the program is shown in, could not be loaded.');
        return;
    }

    // The VGA text palette in ANSI order, for whatever the program does not
    // colour itself; the program sends its own colours in 24-bit.  The
    // browser test holds this table against the program's own palette.
    const vga = ['#000000', '#aa0000', '#00aa00', '#aa5500', '#0000aa', '#aa00aa', '#00aaaa', '#aaaaaa',
                 '#555555', '#ff5555', '#55ff55', '#ffff55', '#5555ff', '#ff55ff', '#55ffff', '#ffffff'];
    const names = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
    const theme = { background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa', cursorAccent: '#000000' };
    names.forEach((name, i) => {
        theme[name] = vga[i];
        theme['bright' + name[0].toUpperCase() + name.slice(1)] = vga[i + 8];
    });

    const term = new Terminal({
        cols: 80,
        rows: 25,
        scrollback: 0,
        fontSize: 16,                 // until the layout chooses one
        fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
        lineHeight: 1,
        letterSpacing: 0,
        customGlyphs: true,           // block and shade glyphs edge to edge
        drawBoldTextInBrightColors: false,
        minimumContrastRatio: 1,      // the colours as they are
        cursorStyle: 'underline',     // the PC's cursor, also while the buttons have the focus
        cursorInactiveStyle: 'underline',
        theme,
    });
    window.ahnTerminal = term;
    // xterm.js draws its own block glyphs only with its WebGL2 renderer; the
    // DOM renderer it has besides uses the font.  Without WebGL2 (or once
    // its context is lost) the page draws the cells itself (ahn-canvas.js).
    // The addon is loaded once the terminal is open, in the same task (so
    // the DOM renderer never paints): it then throws at once where WebGL2
    // cannot be had, rather than from within term.open().
    let ownCanvas = null;
    function drawOwnCanvas() {
        if (!ownCanvas && term.element) ownCanvas = window.AhnCanvas(term, theme);
    }
    function attachWebgl() {
        if (typeof WebglAddon === 'undefined') return false;
        try {
            const webgl = new WebglAddon.WebglAddon();
            webgl.onContextLoss(() => {
                webgl.dispose();
                drawOwnCanvas();
            });
            term.loadAddon(webgl);
            return true;
        } catch (e) {
            console.warn('No WebGL2 renderer; the page draws the cells itself:', e);
            return false;
        }
    }
    // The terminal's text input takes the focus only where the main pointer
    // is no finger: on a phone or a tablet the focus there would raise the
    // on-screen keyboard over the page, and taps, the buttons and a keyboard
    // of its own (whose keys still come) are what it has.  A desktop without
    // a pointer (headless, or a keyboard alone) counts as a desktop.
    const touchFirst = matchMedia('(pointer: coarse)');
    function focusTerminal() {
        if (!touchFirst.matches) term.focus();
    }
    // Opened with its renderer in the same task (no paint by the DOM
    // renderer) and once the program's first frame is parsed, or after a short while
    // without one: the first paint is then the title page, not an empty
    // screen, which on black looks the same and costs as much to paint.
    let opened = false;
    function open() {
        if (opened) return;
        opened = true;
        term.open(document.getElementById('terminal'));
        if (!attachWebgl()) drawOwnCanvas();
        setReader(readerWanted());
        // Should it get the focus all the same, no on-screen keyboard.
        if (touchFirst.matches) term.textarea?.setAttribute('inputmode', 'none');
        layout();
        focusTerminal();
    }
    const openAnyway = setTimeout(open, 500);

    // The layout: the largest font size at which the 80x25 cells fit the
    // viewport, beside whatever else must be seen (the touch buttons, the
    // hint to turn a phone), the screen centred.  Done again on every
    // change of the viewport: a resize, a zoom (which changes the viewport's
    // size in CSS pixels), a rotation, full screen.  The cells' size comes
    // from the renderer itself: its rounding to device pixels makes it no
    // simple multiple of the font size.  Each size tried on the renderer
    // costs it a new glyph atlas, so the sizes are first foreseen from the
    // font's measure, and only the one chosen and its neighbours are tried.
    const kFontStep = 0.25;          // the sizes tried, in CSS pixels
    const kSmallestFont = 4;         // below this the glyphs' atlas has no room to draw in
    const kLargestFont = 160;
    const kGap = 8;                  // between the screen and what is beside it
    const kTurnPhoneBelowPx = 10;    // a portrait phone's text this small: suggest landscape
    const stage = document.getElementById('stage');
    const controls = document.getElementById('controls');
    const hint = document.getElementById('hint');
    const caption = document.getElementById('caption');
    function screenElement() { return term.element && !term.element.closest('[hidden]') && term.element.querySelector('.xterm-screen'); }
    function cellsAt(size) {
        term.options.fontSize = size;
        const box = screenElement().getBoundingClientRect();
        return { width: box.width, height: box.height };
    }
    // The font's advance and line height for a size of 1, as the renderer
    // measures them (a run of W in a span), and the cells it would make of
    // them on whole device pixels.
    const measure = document.createElement('span');
    measure.setAttribute('aria-hidden', 'true');
    measure.style.cssText = 'position: absolute; top: -9999px; left: -9999px; white-space: pre; font-size: 100px;';
    measure.textContent = 'W'.repeat(32);
    function foresee() {
        measure.style.fontFamily = term.options.fontFamily;
        document.body.appendChild(measure);
        const box = measure.getBoundingClientRect();
        measure.remove();
        const ratio = window.devicePixelRatio || 1;
        const advance = box.width / 32 / 100, line = box.height / 100;
        return (size) => ({ width: (80 * Math.floor(size * advance * ratio)) / ratio,
                            height: (25 * Math.ceil(size * line * ratio)) / ratio });
    }
    // The largest size on the step at which the cells fit width x height, by
    // `cells` (the foreseen or the real).
    function largestFitting(width, height, cells) {
        const fits = (steps) => { const c = cells(steps * kFontStep); return c.width <= width && c.height <= height; };
        let low = kSmallestFont / kFontStep, high = kLargestFont / kFontStep;  // in steps
        if (!fits(low)) return low * kFontStep;
        while (low < high) {
            const middle = Math.ceil((low + high) / 2);
            if (fits(middle)) low = middle; else high = middle - 1;
        }
        return low * kFontStep;
    }
    // The foreseen size put right on the renderer: down while it does not
    // fit, up while the next one does.
    function trueFitting(width, height, size) {
        const fits = (s) => { const c = cellsAt(s); return c.width <= width && c.height <= height; };
        while (size > kSmallestFont && !fits(size)) size -= kFontStep;
        while (size < kLargestFont && fits(size + kFontStep)) size += kFontStep;
        return size;
    }
    // The caption under it all is shown where it costs the screen at most a
    // tenth of its font size; the screen comes first.
    const kCaptionMayCost = 0.9;
    const kBesideMustGain = 1.05;
    function layout() {
        if (!screenElement()) return;
        const width = document.documentElement.clientWidth;
        const height = window.innerHeight;
        caption.hidden = false;
        const tall = (e) => Math.ceil(e.getBoundingClientRect().height);
        const wide = (e) => Math.ceil(e.getBoundingClientRect().width);
        const captionRoom = tall(caption) + kGap;
        const hintRoom = tall(hint) || 20;
        // The buttons below the screen, or beside it: whichever leaves the
        // larger font.
        const rooms = [];
        for (const beside of [false, true]) {
            stage.classList.toggle('beside', beside);
            const room = beside ? { width: width - wide(controls) - kGap, height }
                                : { width, height: height - tall(controls) - kGap };
            for (const withCaption of [false, true]) {
                rooms.push({ beside, caption: withCaption, width: room.width,
                             height: room.height - (withCaption ? captionRoom : 0) });
            }
        }
        const foreseen = foresee();
        for (const room of rooms) {
            room.font = largestFitting(room.width, room.height, foreseen);
            // A portrait phone whose text would be tiny: a line asks to turn it.
            room.hint = height > width && room.font < kTurnPhoneBelowPx;
            if (room.hint) {
                room.height -= hintRoom + kGap;
                room.font = largestFitting(room.width, room.height, foreseen);
            }
        }
        // The buttons go beside the screen only for a clearly larger font
        // (a phone on its side), not for the odd quarter pixel.
        const worth = (r) => (r.beside ? r.font / kBesideMustGain : r.font);
        const largest = (list) => list.reduce((a, b) => (worth(b) > worth(a) ? b : a));
        const without = largest(rooms.filter((r) => !r.caption));
        const withCaption = largest(rooms.filter((r) => r.caption));
        const best = withCaption.font >= kCaptionMayCost * without.font ? withCaption : without;
        stage.classList.toggle('beside', best.beside);
        hint.hidden = !best.hint;
        caption.hidden = !best.caption;
        best.font = trueFitting(best.width, best.height, best.font);
        cellsAt(best.font);
        window.ahnLayout = { fontSize: best.font, step: kFontStep, room: { width: best.width, height: best.height } };
    }
    let layoutPending = false;
    function layoutSoon() {
        if (layoutPending) return;
        layoutPending = true;
        requestAnimationFrame(() => { layoutPending = false; layout(); });
    }
    window.addEventListener('resize', layoutSoon);
    window.addEventListener('orientationchange', layoutSoon);
    document.addEventListener('fullscreenchange', layoutSoon);
    window.visualViewport?.addEventListener('resize', layoutSoon);

    const buttons = {
        keys: ['key-2', 'key-8', 'key-esc'].map((id) => document.getElementById(id)),
        again: document.getElementById('again'),
        reader: document.getElementById('reader'),
    };
    const againGroup = document.getElementById('again-group');  // the button and its keys

    // For a screen reader, on request (remembered): xterm.js's own rows in
    // the accessibility tree, and each change of screen said in a polite
    // live region of the page's.  xterm.js's own live region, which would
    // read out every glyph the program draws, block glyphs and all, is
    // silenced.
    const kReaderSetting = 'ahn-screen-reader';
    const announcer = document.getElementById('announce');
    function setReader(on) {
        term.options.screenReaderMode = on;
        buttons.reader.setAttribute('aria-pressed', String(on));
        try { localStorage.setItem(kReaderSetting, on ? '1' : '0'); } catch { /* storage may be off */ }
        term.element?.querySelectorAll('.live-region').forEach((r) => r.setAttribute('aria-live', 'off'));
    }
    function readerWanted() {
        try { return localStorage.getItem(kReaderSetting) === '1'; } catch { return false; }
    }
    // Full screen, where the browser allows it; the layout follows.
    const fullScreen = document.getElementById('fullscreen');
    fullScreen.hidden = !document.fullscreenEnabled;
    fullScreen.addEventListener('click', () => {
        const done = document.fullscreenElement ? document.exitFullscreen() : document.documentElement.requestFullscreen();
        done.catch((e) => console.warn('Full screen refused:', e)).finally(focusTerminal);
    });
    document.addEventListener('fullscreenchange', () => {
        fullScreen.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
    });
    buttons.reader.addEventListener('click', () => {
        setReader(!term.options.screenReaderMode);
        focusTerminal();  // the keys are the program's again
    });
    let said = '';
    function announce() {
        const text = phase === 'title' ? 'Title page'
                   : phase === 'information' ? `Information page, lines ${top} to ${top + 23}`
                   : 'Closing credit';
        if (text !== said) announcer.textContent = said = text;
    }
    let touched = false;  // a touch screen is in use: show the key buttons
    let phase = 'title';  // title, information, credit, ended
    let top = 1;          // the information page's first line shown

    // Which screen the program is on follows from the keys it was given, each
    // byte a getch as the program reads them: any key ends the title page;
    // on the information page 2 goes down to line 38 at the bottom, 8 back
    // up to line 1, and Escape ends it.
    function follow(byte) {
        if (phase === 'title') phase = 'information';
        else if (phase !== 'information') return;
        else if (byte === 50 && top < 15) ++top;
        else if (byte === 56 && top > 1) --top;
        else if (byte === 27) phase = 'credit';
    }
    // The PC's bytes for keys (ahn-keys.js); keys typed while the program
    // loads wait in its queue.
    function send(bytes) {
        if (phase === 'ended' || !bytes.length) return;
        worker.postMessage({ keys: bytes });
        bytes.forEach(follow);
        announce();
        showButtons();
    }
    let buttonsShown = '';
    function showButtons() {
        for (const b of buttons.keys) b.hidden = !(touched && phase === 'information');
        againGroup.hidden = phase !== 'ended';
        const now = buttons.keys.map((b) => b.hidden).join() + againGroup.hidden;
        if (now !== buttonsShown) {
            buttonsShown = now;
            layout();
        }
    }

    // Each key goes to the program as its key event, never through
    // xterm.js's translation into a terminal's bytes.  Text without a key
    // event of its own (a paste, an input method) comes as xterm.js's data.
    term.attachCustomKeyEventHandler((event) => {
        if (event.type !== 'keydown') return false;
        const bytes = ahnKeys.pcKeys(event);
        if (bytes === null) return false;  // the browser's
        event.preventDefault();
        send(bytes);
        return false;
    });
    term.onData((text) => send(ahnKeys.textKeys(text)));
    for (const b of buttons.keys) {
        b.addEventListener('click', () => { send([Number(b.dataset.key)]); focusTerminal(); });
    }
    // The mouse wheel does what it did on the PC, nothing: it scrolls no
    // page and no terminal.
    document.getElementById('terminal').addEventListener('wheel', (e) => e.preventDefault(), { passive: false });
    // On the title page a tap anywhere on the terminal is a key.  No tap on
    // it turns into a click, which would put the focus in its input.
    document.getElementById('terminal').addEventListener('touchend', (e) => {
        touched = true;
        e.preventDefault();
        if (phase === 'title') send([32]); else showButtons();
    });
    window.addEventListener('touchstart', () => { touched = true; showButtons(); }, { passive: true });

    // The program runs in a worker of its own (ahn-worker.js, started by
    // index.html), which fetches it once; its frames come back as bytes for
    // the terminal.
    const worker = window.ahnWorker.worker;
    if (!worker) {
        const error = window.ahnWorker.error;
        if (typeof WebAssembly !== 'object') fail('This browser runs no WebAssembly, which the program is compiled to.');
        else if (location.protocol === 'file:') fail('This page must be served over HTTP, not opened as a file: make web-serve, or any web server.');
        else fail(`The program could not be started: ${error && error.message}`);
        return;
    }
    function received(event) {
        if (event.type === 'error') {  // uncaught in the worker, or the worker's script missing
            event.preventDefault?.();
            fail(`The program could not be started: ${event.message || 'ahn-worker.js could not be loaded.'}`);
            return;
        }
        const message = event.data;
        if (message.output) {
            term.write(message.output, open);
            if (phase === 'title') announce();
            clearTimeout(openAnyway);
        }
        else if (message.ended !== undefined) ended();
        else if (message.failed) fail(message.failed);
    }
    window.ahnWorker.early.forEach(received);
    worker.onmessage = worker.onerror = received;

    // At the end "Run it again" is offered, but not given the focus: a user
    // still pressing keys at the credit must not lose it.  Keys in the
    // terminal do nothing then, and the button takes Enter or Space only
    // once the user has put the focus on it, and not in the first second.
    const kSettleMs = 1000;
    let endedAt = 0;
    function ended() {
        phase = 'ended';
        endedAt = performance.now();
        showButtons();
        window.dispatchEvent(new Event('ahn-ended'));
    }

    function again() {
        phase = 'title';
        top = 1;
        showButtons();
        term.reset();
        focusTerminal();
        worker.postMessage({ run: true, reducedMotion: window.ahnWorker.reducedMotion });
    }
    buttons.again.addEventListener('click', (event) => {
        const byKey = event.detail === 0;  // Enter or Space, not a pointer
        if (byKey && performance.now() - endedAt < kSettleMs) return;
        again();
    });
    showButtons();
})();
