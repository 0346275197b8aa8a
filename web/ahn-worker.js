// The program's own thread.  The page's thread parses and paints the
// terminal; were the program there too, each of its waits would end only
// once the painting before it was done, and the credit's short waits would
// all run late.  Here they end on time, and the frames go to the page as
// they are made.  Messages in: {run, reducedMotion}, {keys: the PC's key bytes}; out: {output: bytes},
// {ended: status}.
'use strict';

// Fetched and compiled once: a second run needs no network.  The fetch goes
// first, so that it runs while ahn.js loads.  Compiled as it arrives when
// the server calls it application/wasm, else once it is all there.
const compiled = fetch('ahn.wasm').then((response) => {
    if (!response.ok && response.status === 404) throw new Error('it is not there (HTTP 404)');
    if (!response.ok) throw new Error(`ahn.wasm: HTTP ${response.status}`);
    return WebAssembly.compileStreaming(response.clone())
        .catch(() => response.arrayBuffer().then((bytes) => WebAssembly.compile(bytes)));
});
// Whatever keeps the program from running is said in one line, as
// {failed: text}.
let cannotRun = null;
try {
    importScripts('ahn.js');
    if (typeof createAhn !== 'function') cannotRun = 'ahn.js is not the program: it defines no createAhn.';
} catch (e) {
    cannotRun = e.name === 'NetworkError' ? 'ahn.js, the program, could not be loaded.'
                                          : `ahn.js is not the program: ${e.name}: ${e.message}`;
}
let program = null;  // the running program's module options, with its bridge
compiled.catch(() => {});  // said when a run asks for it, not as an unhandled rejection

// What went wrong with ahn.wasm, in words.
function wasmFailure(e) {
    if (e instanceof WebAssembly.LinkError) return `ahn.wasm does not belong with this ahn.js: ${e.message}`;
    if (e instanceof WebAssembly.CompileError) return `ahn.wasm is not the program: ${e.message}`;
    return `ahn.wasm, the program, could not be loaded: ${e.message}`;
}

function run(reducedMotion) {
    const options = {
        ahnReducedMotion: reducedMotion,
        ahnOutput: (bytes) => postMessage({ output: bytes }, [bytes.buffer]),
        instantiateWasm(imports, receive) {
            compiled.then((module) => WebAssembly.instantiate(module, imports))
                .then((instance) => receive(instance, null), (e) => postMessage({ failed: wasmFailure(e) }));
            return {};
        },
        onExit: (status) => {
            program = null;
            postMessage({ ended: status });
        },
        print: () => {},
        printErr: (text) => console.warn(text),
    };
    program = options;
    createAhn(options);
}

onmessage = (event) => {
    const message = event.data;
    if (message.run && cannotRun) postMessage({ failed: cannotRun });
    else if (message.run && !program) run(!!message.reducedMotion);
    else if (message.keys !== undefined && program) program.ahnBridge.send(message.keys);
};
