// The web edition in a real browser: Debian's chromium, headless, WebGL through
// SwiftShader, driven by puppeteer-core; the page served from 127.0.0.1 under a sub-path
// by a server of the test's own. scripts/test runs it with node's test runner and says
// where things are: WEB_ROOT (build/web), WEB_FRAMES (the web_frames build), WEB_FIXTURES
// (the native web_fixtures), WEB_DATA (data/), WEB_WORK (a scratch folder) and
// WEB_MODULES (the node_modules that the lock file pinned).
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import {createRequire} from 'node:module';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

const env = (name) => {
    const value = process.env[name];
    assert.ok(value, `${name} is not set (scripts/test sets it)`);
    return value;
};
const root = env('WEB_ROOT');
const framesBuild = env('WEB_FRAMES');
const fixtures = env('WEB_FIXTURES');
const dataFolder = env('WEB_DATA');
const work = env('WEB_WORK');
const puppeteer = createRequire(path.join(env('WEB_MODULES'), 'package.json'))('puppeteer-core');

const chromiumFlags = ['--headless=new', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
                       '--ignore-gpu-blocklist', '--autoplay-policy=no-user-gesture-required',
                       '--disable-background-networking', '--disable-component-update', '--disable-sync',
                       '--no-first-run', '--disable-quic', '--disable-features=Translate,MediaRouter'];
const observer = fs.readFileSync(new URL('observer.js', import.meta.url), 'utf8');
// The page sits at a sub-path with a space in it, as on a host's folder.
const base = '/demo site/orrery/';
const dataFiles = ['cmap.tga', 'color2.tga', 'tesilmap.tga', 'tesilmapc.tga', 'marigold.it'];

// ---- The server: the page's folder at several paths, some with a data file swapped.

fs.mkdirSync(work, {recursive: true});
const cueModule = path.join(work, 'cues.it');
// 18 orders of 0.72 s: the scenes change at 2.9 s, 7.2 s and 10.1 s, the quit cue at 12.2 s.
execFileSync(fixtures, ['module', '6', cueModule]);
const variants = {
    '': {},
    'cues/': {'data/marigold.it': fs.readFileSync(cueModule)},
    'missing/': {'data/cmap.tga': null},
    'broken/': {'data/marigold.it': Buffer.from('this is not a tracker module, only some text\n'.repeat(40))},
};
const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.ppm': 'image/x-portable-pixmap'};
const framesPage = `<!DOCTYPE html><html><head><meta charset="utf-8"><link rel="icon" href="data:,">
<style>body{margin:0;background:#000}#canvas{display:block;width:640px;height:480px}</style></head>
<body data-state="frames"><canvas id="canvas"></canvas><script src="web_frames.js"></script></body></html>`;

function send(response, status, body, file) {
    response.writeHead(status, {'Content-Type': types[path.extname(file || '')] || 'application/octet-stream',
                                'Content-Length': body.length, 'Cache-Control': 'no-store'});
    response.end(body);
}

function serve(request, response) {
    const url = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const fileIn = (folder, name) => {
        const file = path.join(folder, name);
        return file.startsWith(folder) && fs.existsSync(file) && fs.statSync(file).isFile() ? file : null;
    };
    if (url.startsWith('/frames/')) {
        const name = url.slice('/frames/'.length) || 'index.html';
        if (name === 'index.html')
            return send(response, 200, Buffer.from(framesPage), name);
        const file = name.startsWith('data/') ? fileIn(dataFolder, name.slice(5)) :
            name.startsWith('work/') ? fileIn(work, name.slice(5)) : fileIn(framesBuild, name);
        return file ? send(response, 200, fs.readFileSync(file), file) : send(response, 404, Buffer.from('not found'));
    }
    if (!url.startsWith(base))
        return send(response, 404, Buffer.from('not found'));
    let rest = url.slice(base.length);
    const variant = Object.keys(variants).filter((v) => v && rest.startsWith(v))[0] || '';
    rest = rest.slice(variant.length) || 'index.html';
    if (rest in variants[variant]) {
        const swapped = variants[variant][rest];
        return swapped ? send(response, 200, swapped, rest) : send(response, 404, Buffer.from('not found'));
    }
    const file = fileIn(root, rest);
    return file ? send(response, 200, fs.readFileSync(file), file) : send(response, 404, Buffer.from('not found'));
}

let server, origin, browser;

before(async () => {
    server = http.createServer(serve);
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    origin = `http://127.0.0.1:${server.address().port}`;
    browser = await launch([]);
});

after(async () => {
    if (browser)
        await browser.close();
    if (server)
        await new Promise((resolve) => server.close(resolve));
});

async function launch(extraFlags) {
    return puppeteer.launch({executablePath: '/usr/bin/chromium', headless: true, args: chromiumFlags.concat(extraFlags),
                             userDataDir: fs.mkdtempSync(path.join(work, 'profile-'))});
}

// A page in a context of its own, its console's errors and warnings and its requests kept.
async function openPage(size = {width: 640, height: 480}, into = browser) {
    const context = await into.createBrowserContext();
    const page = await context.newPage();
    const log = {problems: [], requests: []};
    page.on('console', (message) => {
        if (message.type() === 'error' || /WebGL|GL_|INVALID/.test(message.text()))
            log.problems.push(`${message.type()}: ${message.text()}`);
    });
    page.on('pageerror', (error) => log.problems.push(`uncaught: ${error.message}`));
    page.on('request', (request) => log.requests.push(request.url()));
    await page.setViewport({...size, deviceScaleFactor: 1});
    await page.evaluateOnNewDocument(observer);
    return {page, log, close: () => context.close()};
}

const state = (page) => page.evaluate(() => document.body.dataset.state);
const waitState = (page, wanted, seconds) => page.waitForFunction(
    (wanted) => document.body.dataset.state === wanted, {timeout: seconds * 1000, polling: 100}, wanted);
const framesShown = (page) => page.evaluate(() => window.__frames.count);
const waitFrames = (page, count, seconds) => page.waitForFunction(
    (count) => window.__frames.count >= count, {timeout: seconds * 1000, polling: 100}, count);

async function ready(page, variant = '') {
    await page.goto(`${origin}${encodeURI(base + variant)}`);
    await waitState(page, 'ready', 60);
}

describe('the page', () => {
    test('loads with no console error, relative URLs only, and waits for a start', async () => {
        const {page, log, close} = await openPage();
        try {
            await ready(page);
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

    test('a click plays every scene at its cue, and the quit cue brings the start screen back', async () => {
        const {page, log, close} = await openPage();
        try {
            await ready(page, 'cues/');
            await page.click('#start');
            await waitState(page, 'playing', 10);
            assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('canvas')).cursor), 'none');
            await waitState(page, 'ready', 90);
            const scenes = (await page.evaluate(() => window.__frames.scenes)).filter((s) => s !== 'black');
            assert.deepEqual(scenes, ['orange', 'blue', 'green', 'end']);
            assert.match(await page.evaluate(() => document.getElementById('start-text').textContent), /watch again/);
            assert.deepEqual(log.problems, []);
        } finally {
            await close();
        }
    });

    test('a key ends it mid-run, and it plays again after', async () => {
        const {page, log, close} = await openPage();
        try {
            await ready(page);
            for (const [start, key] of [['click', 'q'], ['key', ' ']]) {
                const before = await framesShown(page);
                if (start === 'click')
                    await page.click('#start');
                else
                    await page.keyboard.press('Enter');
                await waitState(page, 'playing', 10);
                await waitFrames(page, before + 5, 60);
                assert.equal(await state(page), 'playing');
                await page.keyboard.press(key);
                await waitState(page, 'ready', 20);
            }
            assert.deepEqual(log.problems, []);
        } finally {
            await close();
        }
    });
});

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
            const {page, close} = await openPage({width, height});
            try {
                await ready(page);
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
        const {page, log, close} = await openPage();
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

describe('the sound', () => {
    test("what the page hands to Web Audio equals libopenmpt's native render", async () => {
        const {page, close} = await openPage();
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
            await ready(page, 'cues/');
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

describe('errors said in the page', () => {
    test('a data file that cannot be fetched', async () => {
        const {page, close} = await openPage();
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
        const {page, close} = await openPage();
        try {
            await ready(page, 'broken/');
            await page.click('#start');
            await waitState(page, 'error', 30);
            const text = await page.evaluate(() => document.getElementById('error-text').textContent);
            assert.match(text, /orrery: cannot load marigold\.it: /);
        } finally {
            await close();
        }
    });

    test('sound that cannot start', async () => {
        const {page, close} = await openPage();
        try {
            await page.evaluateOnNewDocument(() => {
                delete window.AudioContext;
                delete window.webkitAudioContext;
            });
            await ready(page);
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
            const {page, close} = await openPage(undefined, bare);
            await page.goto(`${origin}${encodeURI(base)}`);
            await waitState(page, 'error', 60);
            assert.match(await page.evaluate(() => document.getElementById('error-text').textContent), /WebGL/);
            await close();
        } finally {
            await bare.close();
        }
    });
});
