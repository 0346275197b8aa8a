// The page around the WebAssembly build: an 80x25 xterm.js terminal, the
// keys it sends going to the program, touch controls, and running the
// program again once it has ended.  Everything is fetched once, at load.
// window.ahnTerminal is the xterm.js Terminal, for tests and embedders; the
// page sends the window an 'ahn-ended' event when the program has ended.
(function () {
    'use strict';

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

    // As large as the window allows for 80x25 cells of about 0.6 by 1.2
    // of the font size, with room for the buttons below.
    function fontSize() {
        const size = Math.floor(Math.min(window.innerWidth / (80 * 0.62), (window.innerHeight - 90) / (25 * 1.2)));
        return Math.max(8, Math.min(24, size));
    }

    const term = new Terminal({
        cols: 80,
        rows: 25,
        scrollback: 0,
        fontSize: fontSize(),
        fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
        lineHeight: 1,
        letterSpacing: 0,
        customGlyphs: true,           // block and shade glyphs edge to edge
        drawBoldTextInBrightColors: false,
        minimumContrastRatio: 1,      // the colours as they are
        cursorStyle: 'underline',     // the PC's cursor, also while the buttons have the focus
        cursorInactiveStyle: 'underline',
        macOptionIsMeta: true,        // Option+M sends ESC m, as Alt+M does elsewhere
        theme,
    });
    window.ahnTerminal = term;
    // xterm.js draws its own block glyphs only with a canvas renderer; the
    // DOM renderer it falls back to without WebGL uses the font.
    try {
        const webgl = new WebglAddon.WebglAddon();
        webgl.onContextLoss(() => webgl.dispose());
        term.loadAddon(webgl);
    } catch (e) {
        console.warn('WebGL renderer unavailable, block glyphs come from the font:', e);
    }
    // Opened with the renderer in place (no paint by the DOM renderer) and
    // once the program's first frame is parsed, or after a short while
    // without one: the first paint is then the title page, not an empty
    // screen, which on black looks the same and costs as much to paint.
    let opened = false;
    function open() {
        if (opened) return;
        opened = true;
        term.open(document.getElementById('terminal'));
        term.focus();
    }
    const openAnyway = setTimeout(open, 500);

    const buttons = {
        keys: ['key-2', 'key-8', 'key-esc'].map((id) => document.getElementById(id)),
        again: document.getElementById('again'),
    };
    let touched = false;  // a touch screen is in use: show the key buttons
    let phase = 'title';  // title, information, credit, ended

    // Which screen the program is on follows from the keys it was given: any
    // key ends the title page, Escape ends the information page.
    function sent(data) {
        if (phase === 'title') phase = 'information';
        else if (phase === 'information' && data.endsWith('\x1b')) phase = 'credit';
        showButtons();
    }
    // Keys typed while the program loads wait in its queue.
    function send(data) {
        if (phase === 'ended') return;
        worker.postMessage({ keys: data });
        sent(data);
    }
    function showButtons() {
        for (const b of buttons.keys) b.hidden = !(touched && phase === 'information');
        buttons.again.hidden = phase !== 'ended';
    }

    term.onData(send);
    for (const b of buttons.keys) {
        b.addEventListener('click', () => { send(b.dataset.key); term.focus(); });
    }
    // On the title page a tap anywhere on the terminal is a key.
    document.getElementById('terminal').addEventListener('touchend', (e) => {
        touched = true;
        if (phase === 'title') { e.preventDefault(); send(' '); } else showButtons();
    });
    window.addEventListener('touchstart', () => { touched = true; showButtons(); }, { passive: true });

    // The program runs in a worker of its own (ahn-worker.js, started by
    // index.html), which fetches it once; its frames come back as bytes for
    // the terminal.
    const worker = window.ahnWorker.worker;
    if (!worker) {
        // A page opened from file:// may not start workers or fetch the wasm.
        term.write('This page must be served over HTTP: make web-serve, or any web server.\r\n');
        console.warn(window.ahnWorker.error);
        return;
    }
    function received(event) {
        const message = event.data;
        if (message.output) {
            term.write(message.output, open);
            clearTimeout(openAnyway);
        }
        else if (message.ended !== undefined) ended();
        else if (message.failed) term.write(`The program could not be loaded: ${message.failed}\r\n`);
    }
    window.ahnWorker.early.forEach(received);
    worker.onmessage = received;
    worker.onerror = (e) => term.write(`The program could not be started: ${e.message}\r\n`);

    function ended() {
        phase = 'ended';
        showButtons();
        buttons.again.focus();
        window.dispatchEvent(new Event('ahn-ended'));
    }

    function again() {
        phase = 'title';
        showButtons();
        term.reset();
        term.focus();
        worker.postMessage({ run: true });
    }
    buttons.again.addEventListener('click', again);
    showButtons();
})();
