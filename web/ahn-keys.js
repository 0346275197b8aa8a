// A browser's key event -> the bytes the PC keyboard gives getch, as the
// Windows console's key events become them: a character gives its code page
// 437 byte; a key without a character, or any key with Alt held, gives 0
// and its scan code (Alt with the top row's 1 to = the PC's 120 to 131);
// Escape gives 27.  The program is sent these bytes as they are, so nothing
// is decoded again and an Escape never waits to see what follows it.
// window.ahnKeys (globalThis in Node, for the tests).
(function () {
    'use strict';

    // Code page 437 from 128 to 254 as the program shows it, held against the
    // program's own table by the tests; 255 is a blank no key types.
    const upper = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
                  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■';
    const byCharacter = new Map([...upper].map((c, i) => [c, 128 + i]));

    // The byte a typed character gives, or -1 where the code page has none.
    // The pictures the PC shows for the control bytes cannot be typed.
    function cp437(character) {
        const code = character.codePointAt(0);
        if (code >= 32 && code <= 126) return code;
        return byCharacter.get(character) ?? -1;
    }

    // The PC's scan codes by the key's place on the keyboard (its `code`);
    // the grey keys give the same codes as the keypad's.
    const scanCodes = {
        Escape: 1, Minus: 12, Equal: 13, Backspace: 14, Tab: 15, BracketLeft: 26, BracketRight: 27, Enter: 28,
        Semicolon: 39, Quote: 40, Backquote: 41, Backslash: 43, Comma: 51, Period: 52, Slash: 53,
        NumpadMultiply: 55, Space: 57, NumpadSubtract: 74, NumpadAdd: 78, NumpadDecimal: 83, IntlBackslash: 86,
        NumpadEnter: 28, NumpadDivide: 53,
        Numpad7: 71, Numpad8: 72, Numpad9: 73, Numpad4: 75, Numpad5: 76, Numpad6: 77, Numpad1: 79,
        Numpad2: 80, Numpad3: 81, Numpad0: 82,
        Home: 71, ArrowUp: 72, PageUp: 73, ArrowLeft: 75, ArrowRight: 77, End: 79, ArrowDown: 80, PageDown: 81,
        Insert: 82, Delete: 83,
    };
    '1234567890'.split('').forEach((d, i) => { scanCodes[`Digit${d}`] = 2 + i; });
    ['QWERTYUIOP', 'ASDFGHJKL', 'ZXCVBNM'].forEach((row, r) => {
        row.split('').forEach((letter, i) => { scanCodes[`Key${letter}`] = [16, 30, 44][r] + i; });
    });
    for (let f = 1; f <= 10; ++f) scanCodes[`F${f}`] = 58 + f;

    // Keys that only change what other keys mean, or that the PC's BIOS never
    // queued for getch.
    const modifiers = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper', 'Fn',
                               'CapsLock', 'NumLock', 'ScrollLock', 'Pause', 'ContextMenu']);
    // The keys the browser keeps: Tab moves the focus (the page is no trap
    // for a keyboard), F5 reloads, F11 is full screen, F12 the tools.
    const browserKeys = new Set(['Tab', 'F5', 'F11', 'F12']);

    // The PC bytes for a keydown; [] for a key that gives none; null for a
    // key the browser keeps (these, Ctrl or the Meta key held: its
    // shortcuts, zoom among them) or one an input method is composing.
    function pcKeys(event) {
        if (event.isComposing || event.keyCode === 229) return null;
        const altGr = event.getModifierState?.('AltGraph') ?? false;
        if (browserKeys.has(event.key) || browserKeys.has(event.code) || event.metaKey) return null;
        if (event.ctrlKey && !altGr) return null;
        if (event.key === 'Escape') return [27];
        if (modifiers.has(event.key)) return [];
        const scan = scanCodes[event.code] ?? 0;
        if (event.altKey && !altGr) {
            const altTopRow = scan >= 2 && scan <= 13 ? 118 + scan : scan;
            return scan ? [0, altTopRow] : [];
        }
        const character = event.key === 'Enter' ? '\r' : event.key === 'Backspace' ? '\b'
                        : [...event.key].length === 1 ? event.key : null;
        if (character === '\r' || character === '\b') return [character.charCodeAt(0)];
        if (character !== null) {
            const byte = cp437(character);
            return byte >= 0 ? [byte] : [];
        }
        return scan ? [0, scan] : [];
    }

    // Text that came without a key event of its own (a paste, an input
    // method, a phone's keyboard): each character that can be typed, and a
    // line's end as Enter.  A terminal's report (ESC ...) is no typing.
    function textKeys(text) {
        if (text.includes('\x1b')) return [];
        const keys = [];
        for (const c of text.replace(/\r\n/g, '\r')) {
            const byte = c === '\r' || c === '\n' ? 13 : cp437(c);
            if (byte >= 0) keys.push(byte);
        }
        return keys;
    }

    globalThis.ahnKeys = { pcKeys, textKeys, cp437 };
})();
