// The web edition in every engine from Debian's packages: Chromium headless, Firefox ESR and
// WebKitGTK's MiniBrowser (engines.mjs), each the same checks: it loads, a click starts it,
// every scene shows at its cue and its sound reaches the sound server, a key ends it, the
// quit cue brings the start screen back, and failures are said in the page. What only
// Chromium is checked for is in web.test.mjs, each check saying why there alone.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {after, before, describe, test} from 'node:test';

import {engines, loudestHeard, problemsIn, soundFolder, startDisplay, startSound, tabState, waitFor,
        waitTabState} from './engines.mjs';
import {base, startSite} from './site.mjs';

let site, display, sound;

before(async () => {
    site = await startSite();
    display = await startDisplay();
    sound = startSound(soundFolder());
});

after(async () => {
    if (sound)
        sound.stop();
    if (display)
        await display.stop();
    if (site)
        await site.stop();
});

const pageAt = (variant = '') => `${site.origin}${encodeURI(base + variant)}`;
const framesShown = (tab) => tab.evaluate(() => window.__frames.count);
// Loading compiles the WebAssembly and fetches 1.5 MiB: bounded generously for software
// renderers on a busy machine.
const ready = async (tab, variant) => {
    await tab.goto(pageAt(variant));
    await waitTabState(tab, 'ready', 90);
};
const pageText = (tab, id) => tab.evaluate((id) => document.getElementById(id).textContent, id);

// Each test in a tab of its own, closed whatever happens. Firefox ESR here now and then
// stops answering for minutes right after a page's sound starts, and its sound never starts
// again in that process (in about one run in ten of its checks on this busy two-core
// machine; the same page plays on in the other engines, and in Firefox every other time).
// A check that finds Firefox not answering is run once more in a Firefox launched anew; a
// second time fails it.
const hung = (error) => /timed out/.test(String(error && error.message));
const inTab = (session, check) => async () => {
    for (let tries = 1;; tries++) {
        const tab = await session.browser.open();
        try {
            await check(tab);
            await tab.close();
            return;
        } catch (error) {
            if (session.engine.name !== 'firefox' || !hung(error) || tries === 2) {
                await tab.close().catch(() => {});
                throw error;
            }
            console.log(`firefox stopped answering (${error.message}); launched anew and tried again`);
            session.browser.kill();
            session.browser = await session.engine.launch(sound.server, display.display);
        }
    }
};

for (const engine of engines) {
    describe(`in ${engine.name}`, () => {
        const session = {engine, browser: null};
        before(async () => {
            session.browser = await engine.launch(sound.server, display.display);
        });
        after(async () => {
            if (session.browser)
                await session.browser.close();
        });

        test('loads with no error and waits for a start', inTab(session, async (tab) => {
            await ready(tab);
            assert.equal(await tab.evaluate(() => document.getElementById('progress').value), 1);
            assert.equal(await tab.evaluate(() => getComputedStyle(document.getElementById('start')).display), 'flex');
            assert.deepEqual(await problemsIn(tab), []);
        }));

        test('a click plays every scene at its cue with its sound, and the quit cue brings the start screen back',
             inTab(session, async (tab) => {
                 await ready(tab, 'cues/');
                 await tab.click('#start');
                 await waitTabState(tab, 'playing', 30);
                 // The sink recorded for 3 s from the start: the cue module is loud from its
                 // first row on.
                 const heard = loudestHeard(sound.server, 3);
                 await waitTabState(tab, 'ready', 120);
                 const scenes = (await tab.evaluate(() => window.__frames.scenes)).filter((s) => s !== 'black');
                 assert.deepEqual(scenes, ['orange', 'blue', 'green', 'end']);
                 assert.match(await pageText(tab, 'start-text'), /watch again/);
                 const loudest = await heard;
                 assert.ok(loudest > 0.01, `the sound server heard nothing louder than ${loudest}`);
                 assert.deepEqual(await problemsIn(tab), []);
             }));

        test('a key ends it mid-run, and it plays again after', inTab(session, async (tab) => {
            await ready(tab);
            for (const [start, key] of [['click', 'q'], ['key', ' ']]) {
                const shown = await framesShown(tab);
                if (start === 'click')
                    await tab.click('#start');
                else
                    await tab.press('Enter');
                await waitTabState(tab, 'playing', 30);
                await waitFor(tab, 60, 'five frames on', (count) => window.__frames.count >= count, shown + 5);
                assert.equal(await tabState(tab), 'playing');
                await tab.press(key);
                await waitTabState(tab, 'ready', 20);
            }
            assert.deepEqual(await problemsIn(tab), []);
        }));

        test('says in the page that a data file cannot be fetched', inTab(session, async (tab) => {
            await tab.goto(pageAt('missing/'));
            await waitTabState(tab, 'error', 90);
            const text = await pageText(tab, 'error-text');
            assert.match(text, /data\/cmap\.tga/);
            assert.match(text, /404/);
        }));

        test('says in the page that the module is not one', inTab(session, async (tab) => {
            await ready(tab, 'broken/');
            await tab.click('#start');
            await waitTabState(tab, 'error', 30);
            assert.match(await pageText(tab, 'error-text'), /orrery: cannot load marigold\.it: /);
        }));
    });
}

// Firefox with no sound server: its AudioContext never starts (resume() never settles), so
// the page's own time limit must say so, and a second click must not be a dead one. Firefox
// ESR keeps a sound output that failed to open for the life of its process (measured here:
// with the server up afterwards, new contexts, a navigation and a new tab all stay
// suspended), so after a server comes up the second click says it again rather than plays;
// a Firefox started with the server up plays (the checks above).
describe('in firefox with no sound server', () => {
    const firefox = engines.find((engine) => engine.name === 'firefox');
    const folder = soundFolder();
    let browser, later;
    before(async () => {
        fs.rmSync(folder, {recursive: true, force: true});
        browser = await firefox.launch(`unix:${folder}/native`, display.display);
    });
    after(async () => {
        if (browser)
            await browser.close();
        if (later)
            later.stop();
    });

    test('the page says the sound cannot start, and says it again on another click', async () => {
        const tab = await browser.open();
        try {
            await ready(tab);
            await tab.click('#start');
            await waitFor(tab, 5, 'the message', () => /The sound cannot start: /.test(document.body.innerText));
            later = startSound(folder);
            // The screen shown now, whichever of the start or the error screen says it.
            const shown = await tab.evaluate(() => ['start', 'error'].find(
                (id) => getComputedStyle(document.getElementById(id)).display !== 'none'));
            assert.ok(shown, 'neither the start nor the error screen is shown');
            // The message taken away, so that only the second click's can bring it back.
            await tab.evaluate(() => { document.getElementById('error-text').textContent = ''; });
            await tab.click(`#${shown}`);
            await waitFor(tab, 30, 'playing or the message again', () => document.body.dataset.state === 'playing' ||
                          /The sound cannot start: /.test(document.body.innerText));
            if (await tabState(tab) === 'playing') {
                await tab.press('q');
                await waitTabState(tab, 'ready', 20);
            }
            assert.deepEqual(await problemsIn(tab), []);
        } finally {
            await tab.close();
        }
    });
});
