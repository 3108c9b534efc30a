// The "pcm-tap" audio worklet: copies the first input's first channel to the page, in batches of about
// 20 ms (every message crosses to the page, and in the engine through another process, so one per
// 128-frame block cost more than the audio work). Each batch's buffer is handed over, not copied.
// Served as a file of the page's own origin: the shell's web view refuses worklet modules from blob
// addresses under its custom scheme.
const BLOCK = 128;

/** Frames per message: 20 ms at the context's rate, in whole render blocks. */
function batchFrames(rate) {
  return Math.max(BLOCK, Math.ceil((rate * 0.02) / BLOCK) * BLOCK);
}

class PcmTap extends AudioWorkletProcessor {
  constructor() {
    super();
    this.size = batchFrames(sampleRate);
    this.buf = new Float32Array(this.size);
    this.at = 0;
  }

  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (!channel) return true;
    let from = 0;
    while (from < channel.length) {
      const n = Math.min(channel.length - from, this.size - this.at);
      this.buf.set(from === 0 && n === channel.length ? channel : channel.subarray(from, from + n), this.at);
      this.at += n;
      from += n;
      if (this.at === this.size) {
        this.port.postMessage(this.buf, [this.buf.buffer]);
        this.buf = new Float32Array(this.size);
        this.at = 0;
      }
    }
    return true;
  }
}
registerProcessor("pcm-tap", PcmTap);
