// The page's audio worklet: plays the blocks of planar float stereo that the player hands
// over, in order, silence when none is there, and tells the page how many frames it has
// played and at which time of the audio context.
class OrreryStream extends AudioWorkletProcessor {
    constructor() {
        super();
        this.blocks = [];
        this.offset = 0; // frames of the first block already played
        this.played = 0;
        this.quanta = 0;
        this.stopped = false;
        this.port.onmessage = (event) => {
            if (event.data === 'stop')
                this.stopped = true;
            else
                this.blocks.push(event.data);
        };
    }

    process(inputs, outputs) {
        if (this.stopped)
            return false;
        const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
        const before = this.played;
        let done = 0;
        while (done < left.length && this.blocks.length > 0) {
            const block = this.blocks[0];
            const take = Math.min(left.length - done, block.left.length - this.offset);
            left.set(block.left.subarray(this.offset, this.offset + take), done);
            right.set(block.right.subarray(this.offset, this.offset + take), done);
            done += take;
            this.offset += take;
            if (this.offset >= block.left.length) {
                this.blocks.shift();
                this.offset = 0;
            }
        }
        left.fill(0, done);
        right.fill(0, done);
        this.played += done;
        // About every 12 ms at 44.1 kHz, and at once when the queue runs dry.
        if (++this.quanta % 4 === 0 || done < left.length)
            this.port.postMessage({played: before, time: currentTime, dry: done < left.length});
        return true;
    }
}

registerProcessor('orrery-stream', OrreryStream);
