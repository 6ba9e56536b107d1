// The web edition in each engine the tests use (tests/platform/web/engines.mjs: Chromium
// headless, Firefox ESR and WebKitGTK's MiniBrowser on an Xvfb): the renderer its WebGL
// reports, click → first frame of the real page over several runs, and the page's frames
// per second while playing (the observer's readback off). Prints "web engine ..." lines for
// scripts/bench. Environment as for tests/platform/web (WEB_ROOT, WEB_FIXTURES, WEB_DATA,
// WEB_WORK, WEB_MODULES); arguments: the runs per engine and the seconds counted.
import os from 'node:os';
import path from 'node:path';

import {engines, soundFolder, startDisplay, startSound, waitFor, waitTabState} from '../tests/platform/web/engines.mjs';
import {base, startSite} from '../tests/platform/web/site.mjs';

const runs = Number(process.argv[2] || 5), seconds = Number(process.argv[3] || 5);
const quantile = (values, q) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : 0;
};
const load = () => os.loadavg().map((value) => value.toFixed(2)).join(' ');

const site = await startSite(), display = await startDisplay(), sound = startSound(soundFolder());
try {
    for (const engine of engines) {
        const loadBefore = load();
        const browser = await engine.launch(sound.server, display.display);
        try {
            const tab = await browser.open();
            await tab.goto(`${site.origin}${encodeURI(base)}`);
            await waitTabState(tab, 'ready', 90);
            const renderer = await tab.evaluate(() => {
                const gl = document.createElement('canvas').getContext('webgl');
                const info = gl.getExtension('WEBGL_debug_renderer_info');
                return info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
            });
            await tab.evaluate(() => { window.__frames.inspecting = false; });
            let fps = 0;
            for (let run = 0; run < runs; run++) {
                await tab.click('#start');
                await waitFor(tab, 60, 'the first frame', (run) => window.__frames.firstFrames.length > run, run);
                if (run === runs - 1) {
                    // Counted from a second in, past the start's own frames.
                    await new Promise((resolve) => setTimeout(resolve, 1000));
                    const from = await tab.evaluate(() => [window.__frames.ticks, performance.now()]);
                    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
                    const to = await tab.evaluate(() => [window.__frames.ticks, performance.now()]);
                    fps = (to[0] - from[0]) / ((to[1] - from[1]) / 1000);
                }
                await tab.press('x');
                await waitTabState(tab, 'ready', 30);
            }
            const first = await tab.evaluate(() => window.__frames.firstFrames);
            await tab.close();
            console.log(`web engine ${engine.name} runs=${first.length} first_ms=${first[0].toFixed(0)} ` +
                        `median_ms=${quantile(first, 0.5).toFixed(0)} max_ms=${Math.max(...first).toFixed(0)} ` +
                        `fps=${fps.toFixed(1)} seconds=${seconds} load_before=${loadBefore.replaceAll(' ', ',')} ` +
                        `load_after=${load().replaceAll(' ', ',')} renderer=${renderer.replaceAll(' ', '_')}`);
        } finally {
            await browser.close();
        }
    }
} finally {
    sound.stop();
    await display.stop();
    await site.stop();
}
