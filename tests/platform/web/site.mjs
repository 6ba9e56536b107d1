// The web edition's test site, shared by the browser tests: the page's folder served from
// 127.0.0.1 under a sub-path (some variants with a data file swapped; the observer put into
// every index.html, so that it reaches every engine alike), the browser launched
// as the tests launch it, and pages opened with their console watched. scripts/test says
// where things are: WEB_ROOT (build/web), WEB_FRAMES (the web_frames build), WEB_FIXTURES
// (the native web_fixtures), WEB_DATA (data/), WEB_WORK (a scratch folder) and
// WEB_MODULES (the node_modules that the lock file pinned).
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import {createRequire} from 'node:module';
import path from 'node:path';

export const env = (name) => {
    const value = process.env[name];
    assert.ok(value, `${name} is not set (scripts/test sets it)`);
    return value;
};
export const root = env('WEB_ROOT');
export const framesBuild = env('WEB_FRAMES');
export const fixtures = env('WEB_FIXTURES');
export const dataFolder = env('WEB_DATA');
export const work = env('WEB_WORK');
export const puppeteer = createRequire(path.join(env('WEB_MODULES'), 'package.json'))('puppeteer-core');

export const chromiumFlags = ['--headless=new', '--no-sandbox', '--use-angle=swiftshader',
                              '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist', '--autoplay-policy=no-user-gesture-required',
                              '--disable-background-networking', '--disable-component-update',
                              '--disable-sync', '--no-first-run', '--disable-quic', '--disable-features=Translate,MediaRouter'];
export const observer = fs.readFileSync(new URL('observer.js', import.meta.url), 'utf8');
// The page sits at a sub-path with a space in it, as on a host's folder.
export const base = '/demo site/orrery/';
export const dataFiles = ['cmap.tga', 'color2.tga', 'tesilmap.tga', 'tesilmapc.tga', 'marigold.it'];

// ---- The server: the page's folder at several paths, some with a data file swapped.

fs.mkdirSync(work, {recursive: true});
export const cueModule = path.join(work, 'cues.it');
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

export function serve(request, response) {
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
    // The observer goes first into the page's head, before the page's own scripts.
    if (file && rest === 'index.html')
        return send(response, 200, Buffer.from(fs.readFileSync(file, 'utf8').replace('<head>', () => `<head>\n<script>${observer}</script>`)), file);
    return file ? send(response, 200, fs.readFileSync(file), file) : send(response, 404, Buffer.from('not found'));
}

// Starts the server; resolves to its origin ("http://127.0.0.1:PORT") and a routine that
// stops it.
export async function startSite() {
    const server = http.createServer(serve);
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {origin: `http://127.0.0.1:${server.address().port}`,
            stop: () => new Promise((resolve) => server.close(resolve))};
}

export async function launch(extraFlags) {
    return puppeteer.launch({executablePath: '/usr/bin/chromium', headless: true, args: chromiumFlags.concat(extraFlags),
                             userDataDir: fs.mkdtempSync(path.join(work, 'profile-'))});
}

// A page in a context of its own, its console's errors and warnings and its requests kept.
export async function openPage(into, size = {width: 640, height: 480}) {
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
    return {page, log, close: () => context.close()};
}

export const state = (page) => page.evaluate(() => document.body.dataset.state);
export const waitState = (page, wanted, seconds) => page.waitForFunction(
    (wanted) => document.body.dataset.state === wanted, {timeout: seconds * 1000, polling: 100}, wanted);
export const framesShown = (page) => page.evaluate(() => window.__frames.count);
export const waitFrames = (page, count, seconds) => page.waitForFunction(
    (count) => window.__frames.count >= count, {timeout: seconds * 1000, polling: 100}, count);

export async function ready(page, origin, variant = '') {
    await page.goto(`${origin}${encodeURI(base + variant)}`);
    await waitState(page, 'ready', 60);
}

