// The functions src/console/web/web_port.cpp calls, linked in with --js-library.
// They hand over to the bridge (ahn-bridge.js) on the module.  The two waits
// suspend the program through Asyncify; it resumes as a callback of the
// page, which ends the runtime when the program has returned from main, so
// that the last frame is written and onExit is called.
mergeInto(LibraryManager.library, {
    ahn_write: function (bytes, length) {
        Module.ahnBridge.write(HEAPU8.slice(bytes, bytes + length));
    },
    ahn_input_length: function () {
        return Module.ahnBridge.inputLength();
    },
    ahn_take_input: function (into, room) {
        const bytes = Module.ahnBridge.takeInput(room);
        HEAPU8.set(bytes, into);
        return bytes.length;
    },
    ahn_now_ms: function () {
        return performance.now();
    },
    ahn_wait_input__deps: ['$callUserCallback'],
    ahn_wait_input: function (deadline) {
        return Asyncify.handleSleep((wakeUp) => {
            Module.ahnBridge.waitInput(deadline).then((timedOut) => callUserCallback(() => wakeUp(timedOut)));
        });
    },
    ahn_sleep_until__deps: ['$callUserCallback'],
    ahn_sleep_until: function (deadline) {
        return Asyncify.handleSleep((wakeUp) => {
            Module.ahnBridge.sleepUntil(deadline).then((passed) => callUserCallback(() => wakeUp(passed)));
        });
    },
});
