// The web edition in Debian's chromium, headless, WebGL through SwiftShader, driven by
// puppeteer-core; the page served by the test site (site.mjs). What every engine is checked
// for (start, scenes, keys, sound heard, errors) is in engines.test.mjs; here is what only
// Chromium can be checked for here, each part saying why.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {cueModule, dataFiles, dataFolder, fixtures, framesShown, launch, openPage, base, ready, startSite,
        waitFrames, waitState, work} from './site.mjs';

let site, origin, browser;

before(async () => {
    site = await startSite();
    origin = site.origin;
    browser = await launch([]);
});

after(async () => {
    if (browser)
        await browser.close();
    if (site)
        await site.stop();
});

// The addresses fetched: classic WebDriver (WebKit) sees no requests.
describe('the page', () => {
    test('loads with no console error, relative URLs only, and waits for a start', async () => {
        const {page, log, close} = await openPage(browser);
        try {
            await ready(page, origin);
            assert.deepEqual(log.problems, []);
            const progress = await page.evaluate(() => document.getElementById('progress').value);
            assert.equal(progress, 1);
            const prefix = `${origin}${encodeURI(base)}`;
            for (const url of log.requests)
                assert.ok(url.startsWith(prefix) || url.startsWith('data:'), `fetched outside the page's folder: ${url}`);
            for (const name of dataFiles)
                assert.ok(log.requests.includes(`${prefix}data/${name}`), `did not fetch data/${name}`);
            assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('start')).display), 'flex');
        } finally {
            await close();
        }
    });
});

// Window sizes come from Chromium's emulation (exact viewports; WebDriver sets a window's
// outer size only), and frames compared with the native ones need a renderer whose output
// was measured against OSMesa's: SwiftShader; Firefox's and WebKit's software renderers
// here are other rasterisers with other rounding.
describe('the picture', () => {
    // The largest 4:3 rectangle centred in the window, as the demo's reshape sets it.
    const expected = (width, height) => {
        const w = width * 3 > height * 4 ? Math.floor(height * 4 / 3) : width;
        const h = width * 3 > height * 4 ? height : Math.floor(width * 3 / 4);
        const left = Math.floor((width - w) / 2), top = height - Math.floor((height - h) / 2) - h;
        return {left, top, right: left + w - 1, bottom: top + h - 1};
    };
    const boxNow = async (page) => {
        await page.evaluate(() => { window.__frames.box = null; window.__frames.wantBox = true; });
        await page.waitForFunction(() => window.__frames.box !== null, {timeout: 60000, polling: 100});
        return page.evaluate(() => window.__frames.box);
    };
    const assertCentred = (box, width, height) => {
        assert.equal(box.width, width);
        assert.equal(box.height, height);
        const want = expected(width, height);
        // The field reaches the picture's edges (within its gaps between rays) and nothing
        // is drawn outside it: the bars are black.
        for (const side of ['left', 'top', 'right', 'bottom'])
            assert.ok(Math.abs(box[side] - want[side]) <= 4,
                      `${side} of the lit area ${box[side]}, the picture's ${want[side]} (${width}x${height})`);
    };

    for (const [width, height] of [[1280, 720], [1920, 1080], [768, 1024]]) {
        test(`is 4:3, centred, with black bars in a ${width}x${height} window`, async () => {
            const {page, close} = await openPage(browser, {width, height});
            try {
                await ready(page, origin);
                await page.click('#start');
                await waitState(page, 'playing', 10);
                assertCentred(await boxNow(page), width, height);
                if (width === 768) {
                    await page.setViewport({width: 1000, height: 600, deviceScaleFactor: 1});
                    await waitFrames(page, (await framesShown(page)) + 2, 60);
                    assertCentred(await boxNow(page), 1000, 600);
                }
                await page.keyboard.press('x');
                await waitState(page, 'ready', 20);
            } finally {
                await close();
            }
        });
    }

    test("each scene's frame equals the native one at the same elapsed time", async () => {
        // Drawn in this order on both sides, so that each scene loads its assets as in the demo.
        const frames = ['orange:0', 'orange:2500', 'blue:1000', 'blue:4000', 'green:500', 'green:3000', 'end:0'];
        const folder = path.join(work, 'frames');
        fs.rmSync(folder, {recursive: true, force: true});
        fs.mkdirSync(folder);
        execFileSync(fixtures, ['frames', folder, ...frames], {cwd: dataFolder});
        const {page, log, close} = await openPage(browser);
        try {
            await page.goto(`${origin}/frames/`);
            const results = await page.evaluate(async (frames, dataFiles) => {
                const files = {};
                for (const name of dataFiles)
                    files[name] = new Uint8Array(await (await fetch('data/' + name)).arrayBuffer());
                const canvas = document.getElementById('canvas');
                await createFrames({canvas, preRun: [(module) => {
                    for (const name of dataFiles)
                        module.FS.writeFile('/' + name, files[name]);
                }]}).then((module) => { window.framesModule = module; });
                const gl = canvas.getContext('webgl');
                const results = [];
                for (const frame of frames) {
                    const [scene, ms] = frame.split(':');
                    window.framesModule._webDrawScene(['orange', 'blue', 'green', 'end'].indexOf(scene), Number(ms));
                    const web = new Uint8Array(640 * 480 * 4);
                    gl.readPixels(0, 0, 640, 480, gl.RGBA, gl.UNSIGNED_BYTE, web);
                    const ppm = new Uint8Array(await (await fetch(`work/frames/${scene}-${ms}.ppm`)).arrayBuffer());
                    const native = ppm.subarray(ppm.length - 640 * 480 * 3);
                    let sum = 0, far = 0, largest = 0;
                    for (let y = 0; y < 480; y++)
                        for (let x = 0; x < 640; x++)
                            for (let c = 0; c < 3; c++) {
                                const d = Math.abs(web[((479 - y) * 640 + x) * 4 + c] - native[(y * 640 + x) * 3 + c]);
                                sum += d;
                                far += d > 48 ? 1 : 0;
                                largest = Math.max(largest, d);
                            }
                    results.push({frame, mean: sum / (640 * 480 * 3), far: far / (640 * 480 * 3), largest});
                }
                return results;
            }, frames, dataFiles);
            console.log(results.map((r) => `${r.frame}: mean ${r.mean.toFixed(3)}, over 48 ${(100 * r.far).toFixed(3)} %, largest ${r.largest}`).join('\n'));
            for (const result of results) {
                assert.ok(result.mean < 1, `${result.frame}: mean difference ${result.mean}`);
                assert.ok(result.far < 0.005, `${result.frame}: ${result.far * 100} % of the values differ by more than 48`);
            }
            assert.deepEqual(log.problems, []);
        } finally {
            await close();
        }
    });
});

// The samples are caught by replacing MessagePort's postMessage before the page runs, which
// needs a script ahead of the page's own in a test of its own (puppeteer's
// evaluateOnNewDocument); the page's audio code is the same in every engine, and every engine
// is heard through the sound server in engines.test.mjs.
describe('the sound', () => {
    test("what the page hands to Web Audio equals libopenmpt's native render", async () => {
        const {page, close} = await openPage(browser);
        try {
            // Every block handed to the worklet is copied before it is sent.
            await page.evaluateOnNewDocument(() => {
                window.__blocks = [];
                const post = MessagePort.prototype.postMessage;
                MessagePort.prototype.postMessage = function(message, ...rest) {
                    if (message && message.left instanceof Float32Array)
                        window.__blocks.push([message.left.slice(), message.right.slice()]);
                    return post.call(this, message, ...rest);
                };
                const Node = window.AudioWorkletNode;
                window.AudioWorkletNode = class extends Node {
                    constructor(context, ...rest) {
                        super(context, ...rest);
                        window.__rate = context.sampleRate;
                    }
                };
            });
            await ready(page, origin, 'cues/');
            await page.click('#start');
            await waitState(page, 'playing', 10);
            const rate = await page.evaluate(() => window.__rate);
            const frames = 2 * rate;
            await page.waitForFunction((frames) => window.__blocks.reduce((n, b) => n + b[0].length, 0) >= frames,
                                       {timeout: 60000, polling: 100}, frames);
            await page.keyboard.press('x');
            await waitState(page, 'ready', 20);
            execFileSync(fixtures, ['render', cueModule, String(rate), String(frames), path.join(work, 'render.f32')]);
            const result = await page.evaluate(async (frames) => {
                const native = new Float32Array(await (await fetch('/frames/work/render.f32')).arrayBuffer());
                let at = 0, largest = 0, loud = 0;
                for (const [left, right] of window.__blocks)
                    for (let i = 0; i < left.length && at < frames; i++, at++) {
                        largest = Math.max(largest, Math.abs(left[i] - native[2 * at]), Math.abs(right[i] - native[2 * at + 1]));
                        loud = Math.max(loud, Math.abs(native[2 * at]));
                    }
                return {compared: at, largest, loud};
            }, frames);
            assert.equal(result.compared, frames);
            assert.ok(result.loud > 0.05, `the native render is nearly silent (${result.loud})`);
            assert.ok(result.largest <= 1e-6, `samples differ by up to ${result.largest}`);
        } finally {
            await close();
        }
    });
});

// No Web Audio is made by deleting it before the page runs (evaluateOnNewDocument), no
// WebGL by Chromium's own flags; the errors every engine gives are in engines.test.mjs.
describe('errors said in the page', () => {
    test('a data file that cannot be fetched', async () => {
        const {page, close} = await openPage(browser);
        try {
            await page.goto(`${origin}${encodeURI(base + 'missing/')}`);
            await waitState(page, 'error', 60);
            const text = await page.evaluate(() => document.getElementById('error-text').textContent);
            assert.match(text, /data\/cmap\.tga/);
            assert.match(text, /404/);
        } finally {
            await close();
        }
    });

    test('a module that is not one', async () => {
        const {page, close} = await openPage(browser);
        try {
            await ready(page, origin, 'broken/');
            await page.click('#start');
            await waitState(page, 'error', 30);
            const text = await page.evaluate(() => document.getElementById('error-text').textContent);
            assert.match(text, /orrery: cannot load marigold\.it: /);
        } finally {
            await close();
        }
    });

    test('sound that cannot start', async () => {
        const {page, close} = await openPage(browser);
        try {
            await page.evaluateOnNewDocument(() => {
                delete window.AudioContext;
                delete window.webkitAudioContext;
            });
            await ready(page, origin);
            await page.click('#start');
            await waitState(page, 'error', 30);
            assert.match(await page.evaluate(() => document.getElementById('error-text').textContent),
                         /The sound cannot start: this browser has no Web Audio/);
        } finally {
            await close();
        }
    });

    test('a browser without WebGL', async () => {
        const bare = await launch(['--disable-webgl', '--disable-3d-apis']);
        try {
            const {page, close} = await openPage(bare);
            await page.goto(`${origin}${encodeURI(base)}`);
            await waitState(page, 'error', 60);
            assert.match(await page.evaluate(() => document.getElementById('error-text').textContent), /WebGL/);
            await close();
        } finally {
            await bare.close();
        }
    });
});
