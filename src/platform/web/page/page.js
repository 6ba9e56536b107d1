// The page's part: loads the code and the five data files with a progress bar (bytes of
// the total), waits for a click, tap or key, then runs the demo in the canvas; its exit
// brings the start screen back. <body data-state> tells where it is: loading, ready,
// playing or error; errors are said in the page.
'use strict';

(function() {
    const dataFiles = ['cmap.tga', 'color2.tga', 'tesilmap.tga', 'tesilmapc.tga', 'marigold.it'];
    const element = (id) => document.getElementById(id);
    const audio = new OrreryAudio();
    let wasm = null;     // the compiled module, instantiated anew for every run
    const files = {};    // data file name -> bytes
    let running = false;

    function setState(state) { document.body.dataset.state = state; }

    function fail(message) {
        running = false;
        audio.stop();
        element('error-text').textContent = message;
        setState('error');
    }

    function kib(bytes) {
        return bytes >= 1048576 ? (bytes / 1048576).toFixed(1) + ' MiB' : Math.round(bytes / 1024) + ' KiB';
    }

    // Every file fetched at once; the bar shows the bytes received of the sizes the
    // server announced.
    async function fetchAll(names) {
        const state = names.map(() => ({total: 0, received: 0}));
        const show = () => {
            const total = state.reduce((sum, s) => sum + s.total, 0);
            const received = state.reduce((sum, s) => sum + s.received, 0);
            element('progress').value = total > 0 ? received / total : 0;
            element('progress-text').textContent = total > 0 ? kib(received) + ' of ' + kib(total) : 'loading';
        };
        return Promise.all(names.map(async (name, i) => {
            let response;
            try {
                response = await fetch(name);
            } catch (failure) {
                throw new Error('cannot fetch ' + name + ': ' + failure.message);
            }
            if (!response.ok)
                throw new Error('cannot fetch ' + name + ': HTTP ' + response.status +
                                (response.statusText ? ' ' + response.statusText : ''));
            state[i].total = Number(response.headers.get('Content-Length')) || 0;
            const parts = [];
            const reader = response.body.getReader();
            for (;;) {
                const {done, value} = await reader.read();
                if (done)
                    break;
                parts.push(value);
                state[i].received += value.length;
                state[i].total = Math.max(state[i].total, state[i].received);
                show();
            }
            const bytes = new Uint8Array(state[i].received);
            let at = 0;
            for (const part of parts) {
                bytes.set(part, at);
                at += part.length;
            }
            return bytes;
        }));
    }

    async function load() {
        const probe = document.createElement('canvas');
        if (!window.WebGLRenderingContext || !probe.getContext('webgl'))
            throw new Error('This browser cannot show the demo: WebGL is not available.');
        if (!window.WebAssembly)
            throw new Error('This browser cannot run the demo: WebAssembly is not available.');
        const names = ['orrery.wasm'].concat(dataFiles.map((name) => 'data/' + name));
        const bytes = await fetchAll(names);
        wasm = await WebAssembly.compile(bytes[0]);
        dataFiles.forEach((name, i) => { files[name] = bytes[i + 1]; });
        element('start-text').textContent = 'Click, tap or press a key to start';
        setState('ready');
    }

    // One run: a new instance of the compiled module with the data files in its working
    // folder; its exit (the quit cue, a key, or a failure) ends the run.
    async function start() {
        if (running || document.body.dataset.state !== 'ready')
            return;
        running = true;
        if (!(await audio.prepare())) {
            fail('The sound cannot start: ' + audio.error);
            return;
        }
        const messages = [];
        setState('playing');
        element('canvas').focus();
        // The demo ends by exit(); from within its frames that runs no exit handlers and
        // calls only the quit routine, so the run ends there.
        const instance = {};
        try {
            await createOrrery(Object.assign(instance, {
                canvas: element('canvas'),
                audio: audio,
                instantiateWasm: (imports, receive) => {
                    WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
                    return {};
                },
                preRun: [(module) => {
                    for (const name of dataFiles)
                        module.FS.writeFile('/' + name, files[name]);
                }],
                print: (line) => console.log(line),
                printErr: (line) => { messages.push(line); console.warn(line); },
                quit: (status, toThrow) => {
                    if (instance._webLeave)
                        instance._webLeave();
                    finish(status, messages);
                    throw toThrow;
                },
                onAbort: (what) => fail('The demo stopped: ' + what),
            }));
        } catch (failure) {
            if (running)
                fail('The demo cannot start: ' + (failure && failure.message ? failure.message : failure));
        }
    }

    function finish(status, messages) {
        if (!running)
            return;
        running = false;
        audio.stop();
        if (document.fullscreenElement && document.exitFullscreen)
            document.exitFullscreen().catch(() => {});
        if (status !== 0) {
            fail(messages.join('\n') || 'The demo stopped with status ' + status + '.');
            return;
        }
        element('start-text').textContent = 'Click, tap or press a key to watch again';
        setState('ready');
    }

    function toggleFullScreen() {
        if (document.fullscreenElement)
            document.exitFullscreen().catch(() => {});
        else if (document.documentElement.requestFullscreen)
            document.documentElement.requestFullscreen().catch(() => {});
    }

    element('start').addEventListener('click', start);
    // A key starts on its release, so that the key's own press never reaches the demo,
    // which ends at any key; and only a key pressed on the start screen, so that the
    // release of the key that ended a run does not start the next.
    let startKey = null;
    window.addEventListener('keydown', (event) => {
        const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
        startKey = document.body.dataset.state === 'ready' && plain ? event.code : null;
    });
    window.addEventListener('keyup', (event) => {
        if (document.body.dataset.state === 'ready' && event.code === startKey)
            start();
        startKey = null;
    });
    element('fullscreen').addEventListener('click', toggleFullScreen);
    element('canvas').addEventListener('dblclick', toggleFullScreen);
    window.addEventListener('error', (event) => fail('The page failed: ' + event.message));
    window.addEventListener('unhandledrejection', (event) =>
        fail('The page failed: ' + (event.reason && event.reason.message ? event.reason.message : event.reason)));

    load().catch((failure) => fail(failure.message));
})();
