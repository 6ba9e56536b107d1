// The page's audio output for the demo's player: an audio context made at the start
// gesture (browsers allow sound only after one), and an audio worklet that plays the
// blocks the player renders. It says how far ahead of the worklet the player is and which
// frame is being heard now, from the context's output timestamp.
'use strict';

class OrreryAudio {
    constructor() {
        this.context = null;
        this.ready = false;
        this.error = '';
        this.node = null;
        this.timer = 0;
        this.queued = 0; // frames handed over since the start
        this.last = null; // the worklet's last report
        this.dryRuns = 0;
    }

    // Within the start gesture: makes (or resumes) the context and loads the worklet,
    // within `seconds`: a browser without a sound output may never settle either. A
    // context that did not start is dropped, so that the next try makes a new one.
    async prepare(seconds = 3) {
        let timer = 0;
        const limit = new Promise((resolve, reject) => {
            timer = setTimeout(() => reject(new Error('the browser did not start it within ' + seconds +
                                                      ' s (is there a sound output?)')), seconds * 1000);
        });
        try {
            await Promise.race([this.begin(), limit]);
            this.error = '';
            return true;
        } catch (failure) {
            this.error = failure && failure.message ? failure.message : String(failure);
            this.drop();
            return false;
        } finally {
            clearTimeout(timer);
        }
    }

    async begin() {
        if (!this.context) {
            const Context = window.AudioContext || window.webkitAudioContext;
            if (!Context)
                throw new Error('this browser has no Web Audio');
            this.context = new Context({latencyHint: 'playback'});
            this.ready = false;
        }
        const context = this.context;
        if (this.ready) {
            await context.resume();
            return;
        }
        if (!context.audioWorklet)
            throw new Error('this browser has no audio worklets (or the page is not served securely)');
        await Promise.all([context.resume(), context.audioWorklet.addModule('worklet.js')]);
        if (context !== this.context)
            throw new Error('the audio context was dropped meanwhile');
        this.ready = true;
    }

    drop() {
        this.stop();
        const context = this.context;
        if (context)
            Promise.resolve().then(() => context.close()).catch(() => {});
        this.context = null;
        this.ready = false;
    }

    open() { return this.ready ? this.context.sampleRate : 0; }

    // Starts a new stream; `pump` renders on until enough is queued, from a timer of its
    // own, so that slow frames never starve the sound.
    start(pump) {
        this.stop();
        this.queued = 0;
        this.last = null;
        this.dryRuns = 0;
        this.node = new AudioWorkletNode(this.context, 'orrery-stream',
                                         {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
        this.node.port.onmessage = (event) => {
            this.last = event.data;
            if (event.data.dry && this.queued > 0)
                this.dryRuns++;
        };
        this.node.connect(this.context.destination);
        this.timer = setInterval(pump, 40);
    }

    queue(left, right) {
        if (!this.node)
            return;
        this.queued += left.length; // before the transfer empties the arrays
        this.node.port.postMessage({left: left, right: right}, [left.buffer, right.buffer]);
    }

    // Frames the worklet has played by now, by the context's clock.
    played() {
        if (!this.last)
            return 0;
        const since = (this.context.currentTime - this.last.time) * this.context.sampleRate;
        return Math.min(this.queued, this.last.played + Math.max(0, since));
    }

    ahead() { return this.queued - this.played(); }

    // The frame reaching the listener now: the worklet's count carried on to the time
    // the output is playing, which lags the context's time by the output's latency.
    heard() {
        if (!this.last)
            return 0;
        const context = this.context;
        let now = 0;
        if (context.getOutputTimestamp)
            now = context.getOutputTimestamp().contextTime || 0;
        if (!(now > 0))
            now = context.currentTime - (context.outputLatency || context.baseLatency || 0);
        const frame = this.last.played + (now - this.last.time) * context.sampleRate;
        return Math.max(0, Math.min(this.queued, frame));
    }

    stop() {
        if (this.timer)
            clearInterval(this.timer);
        this.timer = 0;
        if (this.node) {
            // The port's listener goes with the port, closed, so that nothing keeps the
            // node of a finished run.
            this.node.port.postMessage('stop');
            this.node.port.onmessage = null;
            this.node.port.close();
            this.node.disconnect();
            this.node = null;
        }
    }

    // The context stays for the next run; the player is done with it.
    close() { this.stop(); }
}
