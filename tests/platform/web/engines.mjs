// The three browser engines the web edition is tried in, all from Debian's packages and each
// behind the same small tab (goto, click, press, evaluate, waitFor, problems): Chromium
// headless and Firefox ESR through puppeteer-core (CDP and WebDriver BiDi), WebKitGTK's
// MiniBrowser through WebKitWebDriver (classic WebDriver over HTTP, with node's fetch).
// Firefox and WebKit get an X server of the tests' own (Xvfb; headless Firefox has no WebGL
// here) and every engine the rig's PulseAudio server, whose sink can be recorded.
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {chromiumFlags, puppeteer, work} from './site.mjs';

const rig = fileURLToPath(new URL('../../rig/', import.meta.url));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---- The X server and the sound server.

// An Xvfb on the first free display; resolves to {display: ':N', stop}.
export async function startDisplay() {
    const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                         {stdio: ['ignore', 'ignore', 'pipe', 'pipe']});
    let errors = '';
    server.stderr.on('data', (data) => { errors += data; });
    const number = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`Xvfb did not start within 20 s: ${errors}`)), 20000);
        server.on('error', (error) => reject(new Error(`cannot start Xvfb: ${error.message}`)));
        server.on('exit', (status) => reject(new Error(`Xvfb exited at start (status ${status}): ${errors}`)));
        server.stdio[3].on('data', (data) => { clearTimeout(timer); resolve(String(data).trim()); });
    });
    server.removeAllListeners('exit');
    return {display: `:${number}`, stop: () => stopChild(server)};
}

async function stopChild(child) {
    if (child.exitCode !== null || child.signalCode !== null)
        return;
    const exited = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    // Bounded wait: 10 s, then it is killed.
    if (await Promise.race([exited.then(() => true), sleep(10000).then(() => false)]))
        return;
    child.kill('SIGKILL');
    await exited;
}

// A new folder for a sound server under the system's temporary folder: its socket's path
// must hold no space, which a server address cannot carry, wherever the clone lies.
export const soundFolder = () => fs.mkdtempSync(path.join(os.tmpdir(), 'orrery-sound-'));

// The rig's PulseAudio server in FOLDER (tests/rig/start-pulse.sh); clients reach it at
// `server`; stopping it removes the folder. Under CI a server that cannot start fails the
// test, as the script says.
export function startSound(folder) {
    execFileSync('sh', [path.join(rig, 'start-pulse.sh'), folder], {stdio: ['ignore', 'ignore', 'inherit']});
    return {
        server: `unix:${folder}/native`,
        stop: () => {
            execFileSync('sh', [path.join(rig, 'stop-pulse.sh'), folder], {stdio: 'ignore'});
            fs.rmSync(folder, {recursive: true, force: true});
        },
    };
}

// Records the sound server's sink for `seconds`; resolves to the loudest sample (0..1).
export async function loudestHeard(server, seconds) {
    const recorder = spawn('parec', ['-d', 'ears.monitor', '--raw', '--format=s16le', '--channels=2', '--rate=44100',
                                     '--latency-msec=20'],
                           {env: {...process.env, PULSE_SERVER: server}, stdio: ['ignore', 'pipe', 'inherit']});
    let loudest = 0, carry = Buffer.alloc(0);
    recorder.stdout.on('data', (data) => {
        const bytes = Buffer.concat([carry, data]);
        const whole = bytes.length & ~1;
        for (let i = 0; i < whole; i += 2)
            loudest = Math.max(loudest, Math.abs(bytes.readInt16LE(i)) / 32768);
        carry = bytes.subarray(whole);
    });
    await sleep(seconds * 1000);
    await stopChild(recorder);
    return loudest;
}

// ---- The engines.

// A home and runtime folder of the browser's own: as root, with no session, Firefox and
// WebKit want both to be writable and their own.
function homeFor(name) {
    const home = fs.mkdtempSync(path.join(work, `${name}-home-`));
    fs.chmodSync(home, 0o700);
    return {HOME: home, XDG_RUNTIME_DIR: home, XDG_CACHE_HOME: path.join(home, 'cache'),
            XDG_CONFIG_HOME: path.join(home, 'config')};
}

// A tab of puppeteer's: its page's console problems kept beside the observer's.
async function puppeteerTab(browser, engine) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    const logged = [];
    page.on('console', (message) => {
        if (message.type() === 'error' || /WebGL|GL_|INVALID/.test(message.text()))
            logged.push(`${message.type()}: ${message.text()}`);
    });
    page.on('pageerror', (error) => logged.push(`uncaught: ${error.message}`));
    await page.setViewport({width: 640, height: 480, deviceScaleFactor: 1});
    await page.bringToFront();
    return {
        engine,
        page,
        goto: (url) => page.goto(url),
        click: (selector) => page.click(selector),
        press: (key) => page.keyboard.press(key),
        evaluate: (routine, ...args) => page.evaluate(routine, ...args),
        logged: () => logged,
        close: () => context.close(),
    };
}

// Headless Chromium as the other tests launch it, but with its sound on (puppeteer mutes it
// by default) and going to the sound server.
const chromium = {
    name: 'chromium',
    async launch(sound) {
        const browser = await puppeteer.launch({
            executablePath: '/usr/bin/chromium', headless: true, args: chromiumFlags, ignoreDefaultArgs: ['--mute-audio'],
            userDataDir: fs.mkdtempSync(path.join(work, 'profile-')),
            env: {...process.env, ...homeFor('chromium'), PULSE_SERVER: sound},
        });
        return {open: () => puppeteerTab(browser, 'chromium'), close: () => browser.close()};
    },
};

// Firefox with a window (headless it has no WebGL here); sound starts without a gesture
// as in Chromium's tests, and WebGL is taken even on a software renderer, in the page's own
// process (with WebGL in a process of its own, Firefox's default, the hang that
// engines.test.mjs works around came more often here: 4 runs of its Firefox checks in 12,
// against 1 in 15).
const firefox = {
    name: 'firefox',
    async launch(sound, display) {
        const browser = await puppeteer.launch({
            browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: false,
            // A call the browser never answers fails within a minute rather than three.
            protocolTimeout: 60000,
            userDataDir: fs.mkdtempSync(path.join(work, 'firefox-profile-')),
            env: {...process.env, ...homeFor('firefox'), DISPLAY: display, PULSE_SERVER: sound},
            extraPrefsFirefox: {'webgl.force-enabled': true, 'webgl.out-of-process': false,
                                'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0,
                                'media.autoplay.block-webaudio': false},
        });
        return {open: () => puppeteerTab(browser, 'firefox'), close: () => browser.close(),
                kill: () => browser.process().kill('SIGKILL')};
    },
};

// A free port on 127.0.0.1 for WebKitWebDriver (taken by it a moment later).
async function freePort() {
    const probe = net.createServer();
    await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
    const port = probe.address().port;
    await new Promise((resolve) => probe.close(resolve));
    return port;
}

// WebDriver's key values for the keys the tests press.
const webDriverKeys = {Enter: '\uE007'};
const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

// WebKitGTK's MiniBrowser through WebKitWebDriver, one session per tab (classic WebDriver
// has no second context in one session). Classic WebDriver sees no console: the page's own
// errors come from the observer alone.
const webkit = {
    name: 'webkit',
    async launch(sound, display) {
        const port = await freePort();
        const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
            stdio: ['ignore', 'ignore', 'inherit'],
            env: {...process.env, ...homeFor('webkit'), DISPLAY: display, PULSE_SERVER: sound},
        });
        const address = `http://127.0.0.1:${port}`;
        const call = async (method, where, body) => {
            const response = await fetch(address + where, {
                method, headers: {'Content-Type': 'application/json'},
                body: body === undefined ? undefined : JSON.stringify(body),
            });
            const answer = await response.json();
            if (!response.ok)
                throw new Error(`WebDriver ${method} ${where}: ${answer.value.error}: ${answer.value.message}`);
            return answer.value;
        };
        // Bounded wait: about 20 s for the driver to answer.
        for (let tries = 0;; tries++) {
            try {
                await call('GET', '/status');
                break;
            } catch (error) {
                if (tries >= 100 || driver.exitCode !== null)
                    throw new Error(`WebKitWebDriver did not answer on ${address}: ${error.message}`);
                await sleep(200);
            }
        }
        const open = async () => {
            const session = await call('POST', '/session', {capabilities: {alwaysMatch: {'webkitgtk:browserOptions': {
                binary: '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', args: ['--automation']}}}});
            const at = `/session/${session.sessionId}`;
            await call('POST', `${at}/window/rect`, {width: 640, height: 480});
            // Every routine runs as an asynchronous script, so that it may return a promise.
            const evaluate = async (routine, ...args) => {
                const answer = await call('POST', `${at}/execute/async`, {args, script: `
                    const done = arguments[arguments.length - 1];
                    Promise.resolve().then(() => (${routine}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
                        .then((value) => done({value: value === undefined ? null : value}),
                              (error) => done({error: String(error && error.stack || error)}));`});
                if (answer.error)
                    throw new Error(`in the page: ${answer.error}`);
                return answer.value;
            };
            return {
                engine: 'webkit',
                goto: (url) => call('POST', `${at}/url`, {url}),
                async click(selector) {
                    const found = await call('POST', `${at}/element`, {using: 'css selector', value: selector});
                    await call('POST', `${at}/element/${found[elementKey]}/click`, {});
                },
                async press(key) {
                    const value = webDriverKeys[key] || key;
                    await call('POST', `${at}/actions`, {actions: [{type: 'key', id: 'keys', actions: [
                        {type: 'keyDown', value}, {type: 'keyUp', value}]}]});
                    await call('DELETE', `${at}/actions`);
                },
                evaluate,
                logged: () => [],
                close: () => call('DELETE', at),
            };
        };
        return {open, close: () => stopChild(driver)};
    },
};

export const engines = [chromium, firefox, webkit];

// ---- What the tests ask of a tab, the same in every engine.

// Polls `routine` in the page every 100 ms until it answers truthy; bounded by `seconds`.
export async function waitFor(tab, seconds, what, routine, ...args) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
        const answer = await tab.evaluate(routine, ...args);
        if (answer)
            return answer;
        if (Date.now() > end) {
            const now = await tab.evaluate(() => ({state: document.body.dataset.state,
                                                   error: (document.getElementById('error-text') || {}).textContent}));
            throw new Error(`${tab.engine}: not ${what} within ${seconds} s (state ${now.state}` +
                            `${now.error ? ', ' + now.error : ''})`);
        }
        await sleep(100);
    }
}

export const tabState = (tab) => tab.evaluate(() => document.body.dataset.state);
export const waitTabState = (tab, wanted, seconds) =>
    waitFor(tab, seconds, wanted, (wanted) => document.body.dataset.state === wanted, wanted);
// The page's own errors (the observer's) and, where the engine reports them, its console's.
export const problemsIn = async (tab) => (await tab.evaluate(() => window.__frames.problems)).concat(tab.logged());
