// One audio graph per microphone stream, shared by the PCM taps and the level meter. In the engine every
// audio context runs a rendering thread and a media pipeline of its own; a take with a tap and a meter on
// separate contexts paid for that twice.
import { audioContextType } from "./audio";

/** Same-origin static file of the build; never a blob address (refused under the shell's scheme). */
export const PCM_TAP_MODULE = "/voice/pcm-tap.js";

export interface GraphPlatform {
  AudioContext?: new () => AudioContext;
  AudioWorkletNode?: typeof AudioWorkletNode;
}

export function defaultGraphPlatform(): GraphPlatform {
  return {
    AudioContext: audioContextType(),
    AudioWorkletNode: typeof AudioWorkletNode === "undefined" ? undefined : AudioWorkletNode,
  };
}

type BlockListener = (block: Float32Array) => void;

const graphs = new Map<MediaStream, MicGraph>();

export class MicGraph {
  readonly ctx: AudioContext;
  private readonly source: MediaStreamAudioSourceNode;
  private analyser: AnalyserNode | null = null;
  private node: AudioWorkletNode | null = null;
  private gain: GainNode | null = null;
  private tap: Promise<void> | null = null;
  private readonly listeners = new Set<BlockListener>();
  private users = 1;
  private closed = false;

  private constructor(
    private readonly stream: MediaStream,
    private readonly platform: GraphPlatform,
  ) {
    const Ctor = platform.AudioContext;
    if (!Ctor) throw new Error("audio context unavailable");
    const ctx = new Ctor();
    void ctx.resume().catch(() => undefined);
    try {
      this.source = ctx.createMediaStreamSource(stream);
    } catch (e) {
      void ctx.close().catch(() => undefined);
      throw e;
    }
    this.ctx = ctx;
  }

  /** The stream's graph, built on first use; every call is paired with one `release()`. */
  static acquire(stream: MediaStream, platform: GraphPlatform = defaultGraphPlatform()): MicGraph {
    const open = graphs.get(stream);
    if (open) {
      open.users += 1;
      return open;
    }
    const graph = new MicGraph(stream, platform);
    graphs.set(stream, graph);
    return graph;
  }

  /** The meter's analyser (FFT size 512) on the shared source. */
  analyserNode(): AnalyserNode {
    if (!this.analyser) {
      const a = this.ctx.createAnalyser();
      a.fftSize = 512;
      this.source.connect(a);
      this.analyser = a;
    }
    return this.analyser;
  }

  /**
   * Delivers the worklet's sample blocks to `listener` from now on; resolves with the function that
   * stops it, rejects when the worklet cannot be loaded or connected.
   */
  async listen(listener: BlockListener): Promise<() => void> {
    if (!this.platform.AudioWorkletNode) throw new Error("audio worklet unavailable");
    this.tap ??= this.buildTap();
    try {
      await this.tap;
    } catch (e) {
      this.tap = null;
      throw e;
    }
    if (this.closed) throw new Error("audio graph closed");
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  private async buildTap(): Promise<void> {
    await this.ctx.audioWorklet.addModule(PCM_TAP_MODULE);
    if (this.closed) throw new Error("audio graph closed");
    const node = new this.platform.AudioWorkletNode!(this.ctx, "pcm-tap");
    node.port.onmessage = (e: MessageEvent) => {
      const block = e.data;
      if (!(block instanceof Float32Array)) return;
      for (const l of this.listeners) l(block);
    };
    const gain = this.ctx.createGain();
    gain.gain.value = 0;
    // Pulled by the output without making a sound.
    this.source.connect(node);
    node.connect(gain);
    gain.connect(this.ctx.destination);
    this.node = node;
    this.gain = gain;
  }

  /** The last user's release takes the graph down and closes its context. */
  release(): void {
    if (this.closed || --this.users > 0) return;
    this.closed = true;
    if (graphs.get(this.stream) === this) graphs.delete(this.stream);
    this.listeners.clear();
    try {
      if (this.node) {
        this.node.port.onmessage = null;
        this.node.port.close();
      }
      this.node?.disconnect();
      this.gain?.disconnect();
      this.analyser?.disconnect();
      this.source.disconnect();
    } catch {
      // parts of a half-built graph
    }
    this.node = this.gain = this.analyser = null;
    void this.ctx.close().catch(() => undefined);
  }
}
