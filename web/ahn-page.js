// The page around the WebAssembly build: an 80x25 xterm.js terminal, the
// keys it sends going to the program, touch controls, and running the
// program again once it has ended.  Everything is fetched once, at load.
(function () {
    'use strict';

    // The VGA text palette in ANSI order, for whatever the program does not
    // colour itself; the program sends its own colours in 24-bit.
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
    term.open(document.getElementById('terminal'));
    // xterm.js draws its own block glyphs only with a canvas renderer; the
    // DOM renderer it falls back to without WebGL uses the font.
    try {
        const webgl = new WebglAddon.WebglAddon();
        webgl.onContextLoss(() => webgl.dispose());
        term.loadAddon(webgl);
    } catch (e) {
        console.warn('WebGL renderer unavailable, block glyphs come from the font:', e);
    }

    const buttons = {
        keys: ['key-2', 'key-8', 'key-esc'].map((id) => document.getElementById(id)),
        again: document.getElementById('again'),
    };
    let touched = false;  // a touch screen is in use: show the key buttons
    let phase = 'title';  // title, information, credit, ended
    let module = null;

    // Which screen the program is on follows from the keys it was given: any
    // key ends the title page, Escape ends the information page.
    function sent(data) {
        if (phase === 'title') phase = 'information';
        else if (phase === 'information' && data.endsWith('\x1b')) phase = 'credit';
        showButtons();
    }
    function send(data) {
        if (!module || phase === 'ended') return;
        module.ahnBridge.send(data);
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

    // Compiled once; every run instantiates it afresh, without the network.
    const compiled = fetch('ahn.wasm').then((r) => {
        if (!r.ok) throw new Error('ahn.wasm: ' + r.status);
        return r.arrayBuffer();
    }).then((bytes) => WebAssembly.compile(bytes));

    function run() {
        phase = 'title';
        showButtons();
        term.reset();
        term.focus();
        const options = {
            ahnOutput: (bytes) => term.write(bytes),
            instantiateWasm(imports, receive) {
                compiled.then((m) => WebAssembly.instantiate(m, imports)).then((i) => receive(i, null));
                return {};
            },
            onExit() {
                phase = 'ended';
                module = null;
                showButtons();
                buttons.again.focus();
                window.dispatchEvent(new Event('ahn-ended'));
            },
            print: () => {},
            printErr: (text) => console.warn(text),
        };
        module = options;  // keys typed while it loads are queued by the bridge
        createAhn(options);
    }
    buttons.again.addEventListener('click', run);
    run();
})();
