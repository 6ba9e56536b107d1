// Put by the test site into the page before the page's own scripts, the same in every
// engine: after each animation frame of the demo, reads the canvas back and keeps which
// scene it shows (by the mean colour of the picture) and, when asked, the box of its lit
// pixels; keeps the page's errors (console.error, uncaught errors and rejections); and, for
// the benchmarks, the time from each click or key to the end of the first frame that
// follows (ms) and a count of animation frames (readback off when `inspecting` is false).
(function() {
    if (window.__frames)
        return;
    const frames = {count: 0, scenes: [], box: null, wantBox: false, problems: [], inspecting: true, ticks: 0,
                    firstFrames: [], startedAt: 0};
    window.__frames = frames;
    const text = (value) => (value && value.message ? value.message : String(value));
    const error = console.error.bind(console);
    console.error = (...parts) => {
        frames.problems.push('error: ' + parts.map(text).join(' '));
        error(...parts);
    };
    window.addEventListener('error', (event) => frames.problems.push('uncaught: ' + event.message));
    window.addEventListener('unhandledrejection', (event) => frames.problems.push('uncaught: ' + text(event.reason)));
    // The scene by the picture's mean colour: the fields are orange, blue and green, the
    // end picture is red above blue above green; near black is no picture yet.
    const sceneOf = (r, g, b) => {
        if (r + g + b < 6)
            return 'black';
        if (g >= r && g >= b)
            return 'green';
        if (b >= r)
            return 'blue';
        return g > b ? 'orange' : 'end';
    };
    const inspect = () => {
        const canvas = document.getElementById('canvas');
        if (!canvas || document.body.dataset.state !== 'playing')
            return;
        const gl = canvas.getContext('webgl');
        if (gl.isContextLost()) // no picture to read: nothing is shown
            return;
        const width = gl.drawingBufferWidth, height = gl.drawingBufferHeight;
        const pixels = new Uint8Array(width * height * 4);
        gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
        frames.count++;
        let r = 0, g = 0, b = 0, n = 0;
        for (let i = 0; i < pixels.length; i += 4 * 7) {
            r += pixels[i];
            g += pixels[i + 1];
            b += pixels[i + 2];
            n++;
        }
        const scene = sceneOf(r / n, g / n, b / n);
        if (frames.scenes[frames.scenes.length - 1] !== scene)
            frames.scenes.push(scene);
        if (!frames.wantBox)
            return;
        let left = width, right = -1, top = height, bottom = -1;
        for (let y = 0; y < height; y++)
            for (let x = 0; x < width; x++) {
                const i = (y * width + x) * 4;
                if (pixels[i] + pixels[i + 1] + pixels[i + 2] > 24) {
                    left = Math.min(left, x);
                    right = Math.max(right, x);
                    top = Math.min(top, height - 1 - y);
                    bottom = Math.max(bottom, height - 1 - y);
                }
            }
        frames.box = {width: width, height: height, left: left, top: top, right: right, bottom: bottom};
        frames.wantBox = false;
    };
    const started = () => {
        if (document.body.dataset.state === 'ready')
            frames.startedAt = performance.now();
    };
    window.addEventListener('click', started, true);
    window.addEventListener('keyup', started, true);
    const original = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => original((time) => {
        callback(time);
        frames.ticks++;
        if (frames.startedAt > 0 && document.body.dataset.state === 'playing') {
            frames.firstFrames.push(performance.now() - frames.startedAt);
            frames.startedAt = 0;
        }
        if (frames.inspecting)
            inspect();
    });
})();
