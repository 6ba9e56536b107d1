// The web edition through the faults a browser throws at it, in Debian's chromium (headless,
// as web.test.mjs runs it): a WebGL context lost and given back or not, twenty runs in a
// row, a hidden tab, phones (touch, portrait), the screen's wake lock, and sound that
// cannot start. The page is served by the test site (site.mjs), with one more variant.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {setTimeout as sleep} from 'node:timers/promises';
import {after, before, describe, test} from 'node:test';

import {base, dataFiles, fixtures, framesShown, launch, openPage, puppeteer, ready, serve, state, waitFrames, waitState,
        work} from './site.mjs';

// 'slow/': orders of 2.4 s (20 rows), so that the scenes last long enough to come back
// to: blue from 9.6 s, green from 24 s, the end picture from 33.6 s, the quit cue at 40.8 s.
const slowModule = path.join(work, 'slow-cues.it');
execFileSync(fixtures, ['module', '20', slowModule]);
const slowScenes = [[0, 'orange'], [9.6, 'blue'], [24, 'green'], [33.6, 'end']];
const sceneAt = (seconds) => slowScenes.filter(([from]) => seconds >= from).pop()[1];

let site, origin, browser;

before(async () => {
    const slow = decodeURI(base) + 'slow/';
    const server = http.createServer((request, response) => {
        const url = decodeURIComponent(new URL(request.url, 'http://x').pathname);
        if (url === slow + 'data/marigold.it') {
            const module = fs.readFileSync(slowModule);
            response.writeHead(200, {'Content-Length': module.length, 'Cache-Control': 'no-store'});
            return response.end(module);
        }
        if (url.startsWith(slow))
            request.url = encodeURI(decodeURI(base) + url.slice(slow.length));
        return serve(request, response);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    site = server;
    origin = `http://127.0.0.1:${server.address().port}`;
    browser = await launch([]);
});

after(async () => {
    if (browser)
        await browser.close();
    if (site)
        await new Promise((resolve) => site.close(resolve));
});

// The page's audio object is kept where the test can ask it how much it has played.
const watchAudio = (page) => page.evaluate(() => {
    const start = OrreryAudio.prototype.start;
    OrreryAudio.prototype.start = function(...rest) {
        window.__audio = this;
        return start.apply(this, rest);
    };
});
const secondsPlayed = (page) => page.evaluate(() => window.__audio ? window.__audio.played() / window.__audio.context.sampleRate : 0);
// The scenes shown, in order, without the black of a lost context or of no picture yet.
const scenes = async (page) => (await page.evaluate(() => window.__frames.scenes))
    .filter((s) => s !== 'black').filter((s, i, all) => i === 0 || s !== all[i - 1]);
const text = (page, id) => page.evaluate((id) => document.getElementById(id).textContent, id);
const shown = (page, id) => page.evaluate((id) => {
    const box = document.getElementById(id).getBoundingClientRect();
    return getComputedStyle(document.getElementById(id)).display !== 'none' && box.width > 0 && box.height > 0;
}, id);
const contextLost = (page) => page.evaluate(() => document.getElementById('canvas').getContext('webgl').isContextLost());

// Chromium says so on the console whenever a context is lost on purpose.
const unexpected = (log) => log.problems.filter((line) => !/CONTEXT_LOST_WEBGL/.test(line));

// Counts the WebGL calls that draw made while the context is lost.
const countDrawsWhileLost = () => {
    window.__drawsWhileLost = 0;
    for (const name of ['drawArrays', 'drawElements', 'clear']) {
        const call = WebGLRenderingContext.prototype[name];
        WebGLRenderingContext.prototype[name] = function(...rest) {
            if (this.isContextLost())
                window.__drawsWhileLost++;
            return call.apply(this, rest);
        };
    }
};
const loseContext = (page) => page.evaluate(() => {
    window.__lose = document.getElementById('canvas').getContext('webgl').getExtension('WEBGL_lose_context');
    window.__lose.loseContext();
});

async function play(page, variant) {
    await ready(page, origin, variant);
    await watchAudio(page);
    await page.click('#start');
    await waitState(page, 'playing', 10);
    await waitFrames(page, 3, 60);
}

// A stand-in for the Screen Wake Lock, with the browser's rules: granted to a visible page
// only, released by the browser when the page is hidden. window.__wake counts.
const wakeLockStandIn = () => {
    const held = new Set();
    window.__wake = {requests: 0, held: 0};
    const count = () => { window.__wake.held = held.size; };
    Object.defineProperty(navigator, 'wakeLock', {configurable: true, value: {
        request: async (type) => {
            if (type !== 'screen' || document.visibilityState !== 'visible')
                throw new DOMException('the page is not visible', 'NotAllowedError');
            const lock = new EventTarget();
            lock.type = type;
            lock.released = false;
            lock.release = async () => {
                if (lock.released)
                    return;
                lock.released = true;
                held.delete(lock);
                count();
                lock.dispatchEvent(new Event('release'));
            };
            held.add(lock);
            window.__wake.requests++;
            count();
            return lock;
        },
    }});
    document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'hidden')
            for (const lock of [...held])
                lock.release();
    });
};
const wakeLocks = (page) => page.evaluate(() => window.__wake);
const waitWakeLocks = (page, held, seconds) => page.waitForFunction(
    (held) => window.__wake.held === held, {timeout: seconds * 1000, polling: 100}, held);

describe('a lost WebGL context', () => {
    // Through web_frames, which draws a scene's frame on demand: the same frame drawn
    // before the loss and after the restoration, its texture uploaded only before.
    for (const [scene, ms] of [['orange', 2500], ['end', 0]]) {
        test(`the GL layer makes it all again: the ${scene} frame at ${ms} ms the same after`, async () => {
            const {page, log, close} = await openPage(browser);
            try {
                await page.goto(`${origin}/frames/`);
                const result = await page.evaluate(async (scene, ms, dataFiles) => {
                    const files = {};
                    for (const name of dataFiles)
                        files[name] = new Uint8Array(await (await fetch('data/' + name)).arrayBuffer());
                    const canvas = document.getElementById('canvas');
                    const module = await createFrames({canvas, preRun: [(module) => {
                        for (const name of dataFiles)
                            module.FS.writeFile('/' + name, files[name]);
                    }]});
                    const gl = canvas.getContext('webgl');
                    const draw = () => {
                        module._webDrawScene(['orange', 'blue', 'green', 'end'].indexOf(scene), ms);
                        const pixels = new Uint8Array(640 * 480 * 4);
                        gl.readPixels(0, 0, 640, 480, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
                        return pixels;
                    };
                    const before = draw();
                    const lose = gl.getExtension('WEBGL_lose_context');
                    const event = (name) => new Promise((resolve) => canvas.addEventListener(name, (e) => {
                        e.preventDefault();
                        resolve();
                    }, {once: true}));
                    const lost = event('webglcontextlost');
                    lose.loseContext();
                    await lost;
                    // Restoration is allowed once the event's dispatch is over, not within it.
                    await new Promise((resolve) => setTimeout(resolve, 100));
                    const restored = event('webglcontextrestored');
                    lose.restoreContext();
                    await Promise.race([restored, new Promise((resolve, reject) => setTimeout(
                        () => reject(new Error('the context was not given back within 20 s')), 20000))]);
                    module._webContextRestored();
                    const after = draw();
                    let largest = 0, differing = 0, lit = 0;
                    for (let i = 0; i < before.length; i++) {
                        const d = Math.abs(before[i] - after[i]);
                        largest = Math.max(largest, d);
                        differing += d > 0 ? 1 : 0;
                        lit += before[i] > 24 && i % 4 !== 3 ? 1 : 0;
                    }
                    return {largest, differing, lit};
                }, scene, ms, dataFiles);
                assert.ok(result.lit > 640 * 480 / 10, `the ${scene} frame is nearly black`);
                assert.equal(result.differing, 0, `${result.differing} values differ, by up to ${result.largest}`);
                assert.deepEqual(unexpected(log), []);
            } finally {
                await close();
            }
        });
    }

    test('given back: nothing drawn meanwhile, the sound goes on, and the scene comes back in its colours', async () => {
        const {page, log, close} = await openPage(browser);
        try {
            await page.evaluateOnNewDocument(countDrawsWhileLost);
            await play(page, 'slow/');
            await loseContext(page);
            await page.waitForFunction(() => document.getElementById('canvas').getContext('webgl').isContextLost(),
                                       {timeout: 10000, polling: 50});
            const playedWhenLost = await secondsPlayed(page);
            await sleep(2000);
            assert.equal(await state(page), 'playing');
            assert.ok(await secondsPlayed(page) > playedWhenLost + 0.5, 'the sound stopped with the picture');
            await page.evaluate(() => window.__lose.restoreContext());
            await page.waitForFunction(() => !document.getElementById('canvas').getContext('webgl').isContextLost(),
                                       {timeout: 10000, polling: 50});
            await waitFrames(page, (await framesShown(page)) + 5, 60);
            const [shownScenes, seconds] = [await scenes(page), await secondsPlayed(page)];
            assert.ok(seconds < 9.6 - 0.5, `the music reached ${seconds} s: too near the blue scene to tell`);
            assert.deepEqual(shownScenes, ['orange']);
            assert.equal((await page.evaluate(() => window.__frames.scenes)).pop(), 'orange');
            assert.equal(await page.evaluate(() => window.__drawsWhileLost), 0);
            await page.keyboard.press('x');
            await waitState(page, 'ready', 20);
            assert.deepEqual(unexpected(log), []);
        } finally {
            await close();
        }
    });

    test('given back after its scene changed: the new scene in its colours, then every scene to the quit cue', async () => {
        const {page, log, close} = await openPage(browser);
        try {
            await page.evaluateOnNewDocument(countDrawsWhileLost);
            await play(page, 'cues/');
            // Lost late in the orange scene (to 2.9 s), given back in the blue one (to 7.2 s).
            const playedPast = (seconds) => page.waitForFunction(
                (seconds) => window.__audio.played() / window.__audio.context.sampleRate > seconds,
                {timeout: 30000, polling: 100}, seconds);
            await playedPast(2);
            await loseContext(page);
            await playedPast(3.6);
            await page.evaluate(() => window.__lose.restoreContext());
            await waitState(page, 'ready', 90);
            assert.deepEqual(await scenes(page), ['orange', 'blue', 'green', 'end']);
            assert.equal(await page.evaluate(() => window.__drawsWhileLost), 0);
            assert.deepEqual(unexpected(log), []);
        } finally {
            await close();
        }
    });

    test('never given back: the run ends with a message, and the next click plays on a new context', async () => {
        const {page, log, close} = await openPage(browser);
        try {
            await play(page, '');
            await loseContext(page);
            await waitState(page, 'error', 30);
            assert.match(await text(page, 'error-text'), /The picture was lost/);
            assert.ok(await shown(page, 'retry-text'));
            const before = await framesShown(page);
            await page.click('#error');
            await waitState(page, 'playing', 10);
            await waitFrames(page, before + 5, 60);
            assert.equal(await contextLost(page), false);
            assert.equal((await scenes(page)).pop(), 'orange');
            await page.keyboard.press('x');
            await waitState(page, 'ready', 20);
            assert.deepEqual(unexpected(log), []);
        } finally {
            await close();
        }
    });
});

describe('runs in a row', () => {
    test('twenty runs leave no listener, node or heap behind', async () => {
        const {page, log, close} = await openPage(browser);
        try {
            const session = await page.createCDPSession();
            const measure = async () => {
                for (let i = 0; i < 3; i++)
                    await session.send('HeapProfiler.collectGarbage');
                const {jsEventListeners, nodes} = await session.send('Memory.getDOMCounters');
                const {usedSize} = await session.send('Runtime.getHeapUsage');
                const {result} = await session.send('Runtime.evaluate', {expression: 'window'});
                const {listeners} = await session.send('DOMDebugger.getEventListeners', {objectId: result.objectId});
                return {jsEventListeners, nodes, heap: usedSize, window: listeners.length};
            };
            await ready(page, origin);
            const counts = [];
            for (let run = 1; run <= 20; run++) {
                const before = await framesShown(page);
                if (run % 2)
                    await page.click('#start');
                else
                    await page.keyboard.press('Enter');
                await waitState(page, 'playing', 10);
                await waitFrames(page, before + 3, 60);
                await page.keyboard.press('x');
                await waitState(page, 'ready', 20);
                if (run === 5 || run === 20)
                    counts.push(await measure());
            }
            const [warm, last] = counts;
            console.log(`after run 5: ${JSON.stringify(warm)}; after run 20: ${JSON.stringify(last)}`);
            assert.ok(last.jsEventListeners <= warm.jsEventListeners,
                      `listeners grew from ${warm.jsEventListeners} to ${last.jsEventListeners}`);
            assert.ok(last.window <= warm.window, `the window's listeners grew from ${warm.window} to ${last.window}`);
            assert.ok(last.nodes <= warm.nodes, `nodes grew from ${warm.nodes} to ${last.nodes}`);
            // Fifteen runs that each kept their module's objects would add megabytes; the engine's
            // own caches add a few kilobytes a run.
            assert.ok(last.heap < warm.heap + 1048576, `the heap grew from ${warm.heap} to ${last.heap} bytes`);
            assert.deepEqual(log.problems, []);
        } finally {
            await close();
        }
    });
});

describe('a hidden tab', () => {
    test('hidden for 15 s: the sound goes on, the wake lock comes back, and the scene is the music\'s', async () => {
        const {page, log, close} = await openPage(browser);
        try {
            await page.evaluateOnNewDocument(wakeLockStandIn);
            await play(page, 'slow/');
            await waitWakeLocks(page, 1, 10);
            const other = await page.browserContext().newPage();
            await other.bringToFront();
            await page.waitForFunction(() => document.visibilityState === 'hidden', {timeout: 10000, polling: 100});
            const playedWhenHidden = await secondsPlayed(page);
            assert.equal((await wakeLocks(page)).held, 0);
            await sleep(15000);
            const playedHidden = (await secondsPlayed(page)) - playedWhenHidden;
            const framesWhenBack = await framesShown(page);
            await page.bringToFront();
            await page.waitForFunction(() => document.visibilityState === 'visible', {timeout: 10000, polling: 100});
            await waitFrames(page, framesWhenBack + 3, 60);
            const seconds = await secondsPlayed(page);
            const scene = (await scenes(page)).pop();
            console.log(`hidden: ${playedHidden.toFixed(2)} s played in 15 s; back at ${seconds.toFixed(2)} s, scene ${scene}`);
            assert.ok(playedHidden > 12, `only ${playedHidden} s of sound played in 15 s hidden`);
            assert.ok(scene === sceneAt(seconds) || scene === sceneAt(seconds - 1),
                      `the ${scene} scene at ${seconds} s of music`);
            await waitWakeLocks(page, 1, 10);
            assert.equal((await wakeLocks(page)).requests, 2);
            await page.keyboard.press('x');
            await waitState(page, 'ready', 20);
            await waitWakeLocks(page, 0, 10);
            await other.close();
            assert.deepEqual(log.problems, []);
        } finally {
            await close();
        }
    });
});

describe('phones', () => {
    // An iPhone's browser gives a page no full-screen API: the emulation takes it away.
    const noFullScreen = () => {
        for (const name of ['requestFullscreen', 'webkitRequestFullscreen', 'webkitRequestFullScreen'])
            delete Element.prototype[name];
        for (const name of ['exitFullscreen', 'webkitExitFullscreen', 'webkitCancelFullScreen'])
            delete Document.prototype[name];
        for (const name of ['fullscreenEnabled', 'webkitFullscreenEnabled', 'fullscreenElement', 'webkitFullscreenElement'])
            delete Document.prototype[name];
    };
    const phones = [
        {name: 'iPhone 13', fullScreen: false},
        {name: 'Pixel 5', fullScreen: true},
    ];

    for (const phone of phones) {
        test(`${phone.name}: a tap starts, a tap shows the controls, end ends; the screen kept awake meanwhile`, async () => {
            const {page, log, close} = await openPage(browser);
            try {
                await page.emulate(puppeteer.KnownDevices[phone.name]);
                await page.evaluateOnNewDocument(wakeLockStandIn);
                if (!phone.fullScreen)
                    await page.evaluateOnNewDocument(noFullScreen);
                await ready(page, origin);
                assert.match(await text(page, 'hint'), /a tap shows the controls/);
                await page.tap('#start');
                await waitState(page, 'playing', 10);
                await waitFrames(page, 3, 60);
                assert.equal(await shown(page, 'controls'), false, 'the controls are on the picture untouched');
                await waitWakeLocks(page, 1, 10);

                const {width, height} = await page.evaluate(() => ({width: innerWidth, height: innerHeight}));
                await page.touchscreen.tap(width / 2, height / 2);
                await page.waitForFunction(() => document.body.dataset.controls !== undefined, {timeout: 10000, polling: 100});
                assert.ok(await shown(page, 'end'));
                assert.equal(await text(page, 'end'), 'end');
                assert.equal(await shown(page, 'fullscreen'), phone.fullScreen);
                if (phone.fullScreen)
                    assert.equal(await text(page, 'fullscreen'), 'full screen');
                // Untouched, they go away by themselves.
                await page.waitForFunction(() => document.body.dataset.controls === undefined, {timeout: 20000, polling: 100});
                assert.equal(await shown(page, 'controls'), false);
                assert.equal(await state(page), 'playing');

                // Shown again and end tapped; should they have gone meanwhile, once more.
                for (let attempt = 0; await state(page) === 'playing' && attempt < 3; attempt++) {
                    await page.touchscreen.tap(width / 2, height / 2);
                    await page.waitForFunction(() => document.body.dataset.controls !== undefined, {timeout: 10000, polling: 100});
                    await page.tap('#end').catch(() => {});
                    await waitState(page, 'ready', 20).catch(() => {});
                }
                assert.equal(await state(page), 'ready');
                await waitWakeLocks(page, 0, 10);
                assert.equal((await wakeLocks(page)).requests, 1);
                assert.deepEqual(log.problems, []);
            } finally {
                await close();
            }
        });
    }

    test('Pixel 5: the full-screen control says what it does', async () => {
        const {page, log, close} = await openPage(browser);
        try {
            await page.emulate(puppeteer.KnownDevices['Pixel 5']);
            await ready(page, origin);
            await page.tap('#start');
            await waitState(page, 'playing', 10);
            const {width, height} = await page.evaluate(() => ({width: innerWidth, height: innerHeight}));
            for (const label of ['leave full screen', 'full screen']) {
                if (await page.evaluate(() => document.body.dataset.controls === undefined))
                    await page.touchscreen.tap(width / 2, height / 2);
                await page.waitForFunction(() => document.body.dataset.controls !== undefined, {timeout: 10000, polling: 100});
                await page.tap('#fullscreen');
                await page.waitForFunction((label) => document.getElementById('fullscreen').textContent === label,
                                           {timeout: 10000, polling: 100}, label);
                await page.waitForFunction((inside) => Boolean(document.fullscreenElement) === inside,
                                           {timeout: 10000, polling: 100}, label !== 'full screen');
            }
            await page.keyboard.press('x');
            await waitState(page, 'ready', 20);
            assert.deepEqual(log.problems, []);
        } finally {
            await close();
        }
    });
});

describe('sound that cannot start', () => {
    test('an audio start that never settles: the message soon, and a later click plays', async () => {
        const {page, log, close} = await openPage(browser);
        try {
            // As a browser without a sound output: resume() never settles while __stuck.
            await page.evaluateOnNewDocument(() => {
                window.__stuck = true;
                const Context = window.AudioContext;
                window.AudioContext = class extends Context {
                    resume() { return window.__stuck ? new Promise(() => {}) : super.resume(); }
                };
                // When the click came and when the page said so, by the page's clock.
                window.__times = {};
                addEventListener('click', () => { window.__times.click = performance.now(); }, true);
                new MutationObserver(() => {
                    if (document.body.dataset.state === 'error' && !window.__times.error)
                        window.__times.error = performance.now();
                }).observe(document, {attributes: true, subtree: true, attributeFilter: ['data-state']});
            });
            await ready(page, origin);
            await page.click('#start');
            await waitState(page, 'error', 30);
            assert.match(await text(page, 'error-text'), /^The sound cannot start: /);
            const times = await page.evaluate(() => window.__times);
            assert.ok(times.error - times.click < 5000, `the message came ${times.error - times.click} ms after the click`);
            assert.ok(await shown(page, 'retry-text'));
            await page.evaluate(() => { window.__stuck = false; });
            await page.click('#error');
            await waitState(page, 'playing', 10);
            await waitFrames(page, 5, 60);
            await page.keyboard.press('x');
            await waitState(page, 'ready', 20);
            assert.deepEqual(log.problems, []);
        } finally {
            await close();
        }
    });
});
