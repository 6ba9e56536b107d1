// The page's part: loads the code and the five data files with a progress bar (bytes of
// the total), waits for a click, tap or key, then runs the demo in the canvas; its exit
// brings the start screen back. <body data-state> tells where it is: loading, ready,
// playing or error (with data-retry when a click, tap or key may try again); errors are
// said in the page. While playing: a tap (or the mouse) shows the controls, end and full
// screen, for a few seconds; the screen is kept awake where the browser can; a lost WebGL
// context stops the drawing until the browser gives it back, or ends the run.
'use strict';

(function() {
    const dataFiles = ['cmap.tga', 'color2.tga', 'tesilmap.tga', 'tesilmapc.tga', 'marigold.it'];
    const controlsSeconds = 4; // the controls stay this long after the last touch
    const restoreSeconds = 5;  // a lost picture not given back by then ends the run
    const element = (id) => document.getElementById(id);
    const body = document.body;
    const audio = new OrreryAudio();
    let wasm = null;     // the compiled module, instantiated anew for every run
    const files = {};    // data file name -> bytes
    let running = false;
    let run = null;      // the running instance of the module (its exports once there)
    let canvasLost = false; // the canvas's WebGL context is lost
    let lostTimer = 0;

    function setState(state) { body.dataset.state = state; }

    function startable() {
        return body.dataset.state === 'ready' || (body.dataset.state === 'error' && 'retry' in body.dataset);
    }

    // ---- Full screen, where the page can have it (an iPhone gives a page none).

    const root = document.documentElement;
    const fullScreenOffered = Boolean((document.fullscreenEnabled && root.requestFullscreen) ||
                                      (document.webkitFullscreenEnabled && root.webkitRequestFullscreen));
    const inFullScreen = () => Boolean(document.fullscreenElement || document.webkitFullscreenElement);

    // The older prefixed calls return nothing instead of a promise.
    function toggleFullScreen() {
        if (!fullScreenOffered)
            return;
        Promise.resolve().then(() => {
            if (inFullScreen())
                return (document.exitFullscreen || document.webkitExitFullscreen).call(document);
            return (root.requestFullscreen || root.webkitRequestFullscreen).call(root);
        }).catch(() => {});
    }

    function leaveFullScreen() {
        if (inFullScreen())
            toggleFullScreen();
    }

    function labelFullScreen() {
        element('fullscreen').textContent = inFullScreen() ? 'leave full screen' : 'full screen';
    }

    // ---- The controls over the picture: shown by a tap or the mouse, gone after a while.

    let controlsTimer = 0;

    function showControls() {
        if (!running)
            return;
        body.dataset.controls = 'shown';
        clearTimeout(controlsTimer);
        controlsTimer = setTimeout(hideControls, controlsSeconds * 1000);
    }

    function hideControls() {
        clearTimeout(controlsTimer);
        controlsTimer = 0;
        delete body.dataset.controls;
    }

    // A tap on the picture shows the controls and a second one hides them; a mouse button
    // only shows them.
    function pictureTouched(event) {
        if (body.dataset.controls && event.pointerType !== 'mouse')
            hideControls();
        else
            showControls();
    }

    // The end control ends the run as a key does.
    function endRun() {
        if (running && run && run._webEnd)
            run._webEnd();
    }

    // ---- The screen kept awake while playing, where the browser has a wake lock; the
    // browser releases it when the page is hidden, and it is taken again on return.

    const wake = {lock: null, asking: false};

    async function keepAwake() {
        if (!running || wake.lock || wake.asking || !navigator.wakeLock || document.visibilityState !== 'visible')
            return;
        wake.asking = true;
        try {
            const lock = await navigator.wakeLock.request('screen');
            if (!running) {
                lock.release().catch(() => {});
                return;
            }
            wake.lock = lock;
            body.dataset.awake = '';
            lock.addEventListener('release', () => {
                if (wake.lock === lock) {
                    wake.lock = null;
                    delete body.dataset.awake;
                }
            }, {once: true});
        } catch (failure) {
            // Refused (a policy, a low battery): the screen may dim as it would anyway.
        } finally {
            wake.asking = false;
        }
    }

    function letSleep() {
        const lock = wake.lock;
        wake.lock = null;
        delete body.dataset.awake;
        if (lock)
            Promise.resolve().then(() => lock.release()).catch(() => {});
    }

    // ---- The canvas and its WebGL context. A lost context is taken (so that the browser
    // may give it back) and stops the drawing; given back, the demo makes its GL things
    // again and goes on where the music is. A context that is never given back makes the
    // next run start on a new canvas.

    function watchCanvas(canvas) {
        canvas.addEventListener('webglcontextlost', (event) => {
            event.preventDefault();
            canvasLost = true;
            if (!running)
                return;
            clearTimeout(lostTimer);
            lostTimer = setTimeout(pictureLost, restoreSeconds * 1000);
        });
        canvas.addEventListener('webglcontextrestored', () => {
            canvasLost = false;
            clearTimeout(lostTimer);
            lostTimer = 0;
            if (running && run && run._webContextRestored)
                run._webContextRestored();
        });
        canvas.addEventListener('pointerdown', pictureTouched);
        canvas.addEventListener('dblclick', toggleFullScreen);
    }

    function pictureLost() {
        lostTimer = 0;
        if (!running)
            return;
        if (run && run._webLeave)
            run._webLeave();
        fail('The picture was lost: the browser took the page\'s WebGL context away and did not give it back.',
             true);
    }

    function freshCanvas() {
        const old = element('canvas');
        const canvas = document.createElement('canvas');
        canvas.id = old.id;
        canvas.tabIndex = old.tabIndex;
        old.replaceWith(canvas);
        watchCanvas(canvas);
        canvasLost = false;
    }

    // ---- Loading.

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

    // ---- Runs.

    // One run: a new instance of the compiled module with the data files in its working
    // folder; its exit (the quit cue, a key, the end control, or a failure) ends the run.
    async function start() {
        if (running || !startable())
            return;
        running = true;
        if (!(await audio.prepare())) {
            fail('The sound cannot start: ' + audio.error, true);
            return;
        }
        if (canvasLost)
            freshCanvas();
        const messages = [];
        delete body.dataset.retry;
        setState('playing');
        element('canvas').focus();
        keepAwake();
        // The demo ends by exit(); from within its frames that runs no exit handlers and
        // calls only the quit routine, so the run ends there.
        const instance = {};
        run = instance;
        try {
            await createOrrery(Object.assign(instance, {
                canvas: element('canvas'),
                audio: audio,
                instantiateWasm: (imports, receive) => {
                    WebAssembly.instantiate(wasm, imports).then((made) => receive(made, wasm));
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
                    finish(instance, status, messages);
                    throw toThrow;
                },
                onAbort: (what) => { if (run === instance) fail('The demo stopped: ' + what); },
            }));
        } catch (failure) {
            if (running && run === instance)
                fail('The demo cannot start: ' + (failure && failure.message ? failure.message : failure));
        }
    }

    // What every end of a run does besides saying how it ended.
    function leaveRun() {
        running = false;
        run = null;
        audio.stop();
        clearTimeout(lostTimer);
        lostTimer = 0;
        hideControls();
        letSleep();
        leaveFullScreen();
    }

    function fail(message, retry = false) {
        leaveRun();
        element('error-text').textContent = message;
        if (retry)
            body.dataset.retry = '';
        else
            delete body.dataset.retry;
        setState('error');
    }

    function finish(instance, status, messages) {
        if (!running || run !== instance)
            return;
        if (status !== 0) {
            fail(messages.join('\n') || 'The demo stopped with status ' + status + '.');
            return;
        }
        leaveRun();
        element('start-text').textContent = 'Click, tap or press a key to watch again';
        setState('ready');
    }

    // ---- The page's listeners, made once.

    element('start').addEventListener('click', start);
    element('error').addEventListener('click', start);
    // A key starts on its release, so that the key's own press never reaches the demo,
    // which ends at any key; and only a key pressed on the start screen, so that the
    // release of the key that ended a run does not start the next.
    let startKey = null;
    window.addEventListener('keydown', (event) => {
        const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
        startKey = startable() && plain ? event.code : null;
    });
    window.addEventListener('keyup', (event) => {
        if (startable() && event.code === startKey)
            start();
        startKey = null;
    });
    window.addEventListener('pointermove', (event) => {
        if (event.pointerType === 'mouse' && (event.movementX || event.movementY))
            showControls();
    });
    element('controls').addEventListener('pointerdown', showControls);
    element('end').addEventListener('click', endRun);
    element('fullscreen').addEventListener('click', toggleFullScreen);
    element('fullscreen').hidden = !fullScreenOffered;
    document.addEventListener('fullscreenchange', labelFullScreen);
    document.addEventListener('webkitfullscreenchange', labelFullScreen);
    document.addEventListener('visibilitychange', keepAwake);
    watchCanvas(element('canvas'));
    const touch = window.matchMedia && window.matchMedia('(hover: none)').matches;
    element('hint').textContent = ['sound on', touch ? 'a tap shows the controls' : 'any key ends it',
                                   fullScreenOffered && !touch ? 'double-click for full screen' : '']
                                      .filter((part) => part).join(' · ');
    window.addEventListener('error', (event) => fail('The page failed: ' + event.message));
    window.addEventListener('unhandledrejection', (event) =>
        fail('The page failed: ' + (event.reason && event.reason.message ? event.reason.message : event.reason)));

    load().catch((failure) => fail(failure.message));
})();
