// The "pcm-tap" audio worklet: copies each rendered block of the first input's first channel to the
// page. Served as a file of the page's own origin: the shell's web view refuses worklet modules from
// blob addresses under its custom scheme.
class PcmTap extends AudioWorkletProcessor {
  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (channel) this.port.postMessage(new Float32Array(channel));
    return true;
  }
}
registerProcessor("pcm-tap", PcmTap);
