// The JavaScript half of the web port (src/console/web/port.cpp), put before
// the module's own code: the key queue the page fills, the output the page
// shows, and waits that end on their deadline.  Whoever creates the module
// passes ahnOutput(bytes) and sends keys with module.ahnBridge.send(text).
Module.ahnBridge = (function () {
    'use strict';
    const input = [];      // the PC's key bytes not yet read
    let wakeReader = null;  // ends the read that waits for input, if any

    // A timer is not exact: Chromium drops the fraction of a millisecond,
    // and one set for less than 4 ms, from a chain of timers, is made 4 ms.
    // Over the 94 short waits of the credit either adds up to a visible lag.
    // So the timer, only ever one of at least 4 ms, is set to end a little
    // early, and the last stretch is spent in zero-delay turns of the event
    // loop, which keep the thread responsive and end on time.
    const kTimerLeadMs = 2;
    const kShortestTimerMs = 4;
    const nextTurn = typeof setImmediate === 'function' ? setImmediate : (function () {
        // setTimeout(0) is clamped to 4 ms after a few nested calls; a
        // message is not.
        const channel = new MessageChannel();
        const waiting = [];
        channel.port1.onmessage = () => waiting.shift()();
        return (f) => { waiting.push(f); channel.port2.postMessage(0); };
    })();

    // Calls onTime at the deadline; returns what cancels it.
    function at(deadline, onTime) {
        let timer = null;
        let cancelled = false;
        const step = () => {
            if (cancelled) return;
            const left = deadline - performance.now();
            if (left <= 0) onTime();
            else if (left >= kTimerLeadMs + kShortestTimerMs) timer = setTimeout(step, left - kTimerLeadMs);
            else nextTurn(step);
        };
        step();
        return () => { cancelled = true; clearTimeout(timer); };
    }

    return {
        write(bytes) { if (Module.ahnOutput) Module.ahnOutput(bytes); },
        inputLength() { return input.length; },
        takeInput(room) { return Uint8Array.from(input.splice(0, room)); },
        // 1 at the deadline, 0 as soon as input is waiting; a deadline below
        // 0 waits for input only.
        waitInput(deadline) {
            if (input.length) return Promise.resolve(0);
            return new Promise((resolve) => {
                const cancel = deadline < 0 ? () => {} : at(deadline, () => { wakeReader = null; resolve(1); });
                wakeReader = () => { wakeReader = null; cancel(); resolve(0); };
            });
        },
        // With reduced motion asked for (the page's ahnReducedMotion), every
        // wait of the credit ends at once: its fragments are still drawn in
        // order, each landing at once.  The program waits for nothing else.
        sleepUntil(deadline) {
            if (Module.ahnReducedMotion) return Promise.resolve(1);
            return new Promise((resolve) => at(deadline, () => resolve(1)));
        },
        // Keys as the PC keyboard gives them to getch, a byte each (0 and a
        // scan code for a key without a character), made by the page from
        // its key events (ahn-keys.js).
        send(bytes) {
            for (const b of bytes) input.push(b & 0xFF);
            if (wakeReader && input.length) wakeReader();
        },
    };
})();
