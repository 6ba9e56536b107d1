// The web edition's benchmark, in Debian's headless chromium (SwiftShader's WebGL) driven
// by puppeteer-core: per scene, frames per second at a 640x480 canvas and our own work per
// frame (the scene routine through the web GL layer: wasm and JavaScript, not the
// browser's drawing); the real page's frames; click to first frame; the folder's size.
// Prints "web ..." lines for scripts/bench. Environment as for tests/platform/web: WEB_ROOT,
// WEB_FRAMES, WEB_DATA, WEB_MODULES; the seconds per scene as the first argument.
import fs from 'node:fs';
import http from 'node:http';
import {createRequire} from 'node:module';
import path from 'node:path';
import zlib from 'node:zlib';

const root = process.env.WEB_ROOT, framesBuild = process.env.WEB_FRAMES, dataFolder = process.env.WEB_DATA;
const puppeteer = createRequire(path.join(process.env.WEB_MODULES, 'package.json'))('puppeteer-core');
const seconds = Number(process.argv[2] || 5);
const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm'};
const framesPage = `<!DOCTYPE html><html><head><meta charset="utf-8"><link rel="icon" href="data:,">
<style>body{margin:0;background:#000}#canvas{display:block;width:640px;height:480px}</style></head>
<body><canvas id="canvas"></canvas><script src="web_frames.js"></script></body></html>`;

const server = http.createServer((request, response) => {
    const url = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    let file = null, body = null;
    if (url === '/frames/')
        body = Buffer.from(framesPage);
    else if (url.startsWith('/frames/data/'))
        file = path.join(dataFolder, url.slice('/frames/data/'.length));
    else if (url.startsWith('/frames/'))
        file = path.join(framesBuild, url.slice('/frames/'.length));
    else if (url.startsWith('/orrery/'))
        file = path.join(root, url.slice('/orrery/'.length) || 'index.html');
    if (file && fs.existsSync(file) && fs.statSync(file).isFile())
        body = fs.readFileSync(file);
    if (!body) {
        response.writeHead(404);
        response.end();
        return;
    }
    response.writeHead(200, {'Content-Type': types[path.extname(file || 'index.html')] || 'application/octet-stream',
                             'Content-Length': body.length});
    response.end(body);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium', headless: true,
    args: ['--headless=new', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
           '--ignore-gpu-blocklist', '--autoplay-policy=no-user-gesture-required', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
});

const quantile = (values, q) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : 0;
};
const fixed = (value) => value.toFixed(3);

try {
    // The folder as a host serves it, each file gzip-compressed.
    let raw = 0, gzipped = 0;
    const walk = (folder) => {
        for (const entry of fs.readdirSync(folder, {withFileTypes: true})) {
            const file = path.join(folder, entry.name);
            if (entry.isDirectory()) {
                walk(file);
            } else {
                const bytes = fs.readFileSync(file);
                raw += bytes.length;
                gzipped += zlib.gzipSync(bytes, {level: 9}).length;
            }
        }
    };
    walk(root);
    const wasmGzip = zlib.gzipSync(fs.readFileSync(path.join(root, 'orrery.wasm')), {level: 9}).length;
    console.log(`web size bytes=${raw} gzip_bytes=${gzipped} wasm_gzip_bytes=${wasmGzip}`);

    // Each scene drawn frame after frame from the animation frames, for `seconds`.
    const page = await browser.newPage();
    await page.setViewport({width: 640, height: 480, deviceScaleFactor: 1});
    await page.goto(`${origin}/frames/`);
    const scenes = await page.evaluate(async (seconds) => {
        const names = ['cmap.tga', 'color2.tga', 'tesilmap.tga', 'tesilmapc.tga', 'marigold.it'];
        const files = {};
        for (const name of names)
            files[name] = new Uint8Array(await (await fetch('data/' + name)).arrayBuffer());
        const module = await createFrames({canvas: document.getElementById('canvas'), preRun: [(m) => {
            for (const name of names)
                m.FS.writeFile('/' + name, files[name]);
        }]});
        const gl = document.getElementById('canvas').getContext('webgl');
        const info = gl.getExtension('WEBGL_debug_renderer_info');
        const renderer = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
        const results = [];
        for (const [index, scene] of ['orange', 'blue', 'green'].entries()) {
            const work = [], gaps = [];
            await new Promise((done) => {
                let start = -1, last = -1;
                const frame = (time) => {
                    if (start < 0)
                        start = time;
                    if (last >= 0)
                        gaps.push(time - last);
                    last = time;
                    const before = performance.now();
                    module._webDrawScene(index, Math.round(time - start));
                    work.push(performance.now() - before);
                    if (time - start < seconds * 1000)
                        requestAnimationFrame(frame);
                    else
                        done();
                };
                requestAnimationFrame(frame);
            });
            // The first frame loads the scene's assets: not counted.
            work.shift();
            results.push({scene, frames: gaps.length, ms: gaps.reduce((a, b) => a + b, 0), work, gaps, renderer});
        }
        return results;
    }, seconds);
    for (const s of scenes) {
        const fps = s.frames / (s.ms / 1000);
        console.log(`web frames scene=${s.scene} frames=${s.frames} fps=${fps.toFixed(1)} ` +
                    `median_frame_ms=${fixed(quantile(s.gaps, 0.5))} work_median_ms=${fixed(quantile(s.work, 0.5))} ` +
                    `work_p95_ms=${fixed(quantile(s.work, 0.95))} work_max_ms=${fixed(Math.max(...s.work))}`);
    }
    console.log(`web renderer ${scenes[0].renderer}`);
    await page.close();

    // The real page: click to the end of the first frame's callback, five runs (the first
    // also starts the audio and loads its worklet); the page's own frames and work.
    const demo = await browser.newPage();
    await demo.setViewport({width: 640, height: 480, deviceScaleFactor: 1});
    await demo.evaluateOnNewDocument(() => {
        window.__bench = {click: 0, first: [], frames: 0};
        window.addEventListener('click', (event) => { window.__bench.click = performance.now(); }, true);
        const original = window.requestAnimationFrame.bind(window);
        window.requestAnimationFrame = (callback) => original((time) => {
            callback(time);
            const bench = window.__bench;
            if (document.body.dataset.state === 'playing' && bench.click > 0) {
                bench.first.push(performance.now() - bench.click);
                bench.click = 0;
            }
        });
    });
    await demo.goto(`${origin}/orrery/`);
    await demo.waitForFunction(() => document.body.dataset.state === 'ready', {timeout: 60000});
    for (let run = 0; run < 5; run++) {
        await demo.click('#start');
        await demo.waitForFunction((run) => window.__bench.first.length > run, {timeout: 30000}, run);
        if (run === 4)
            await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
        await demo.keyboard.press('x');
        await demo.waitForFunction(() => document.body.dataset.state === 'ready', {timeout: 30000});
    }
    const first = await demo.evaluate(() => window.__bench.first);
    console.log(`web startup runs=${first.length} first_ms=${first[0].toFixed(0)} median_ms=${quantile(first, 0.5).toFixed(0)} ` +
                `max_ms=${Math.max(...first).toFixed(0)}`);
} finally {
    await browser.close();
    server.close();
}
