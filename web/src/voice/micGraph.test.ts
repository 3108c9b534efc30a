// The shared audio graph of a microphone stream (one context for the meter and the taps) and the
// worklet's batched posts, on fakes of the platform's audio types.
import { readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { MicGraph, PCM_TAP_MODULE } from "./micGraph";
import { PcmRealtimeStreamer, PcmSegmenter, type TapPlatform } from "./pcmTap";

class FakeNode {
  connected: unknown[] = [];
  connect(to: unknown) {
    this.connected.push(to);
    return to;
  }
  disconnect() {
    this.connected = [];
  }
}

interface World {
  contexts: FakeContext[];
  nodes: FakeWorkletNode[];
  failModule: boolean;
}

class FakeContext {
  sampleRate = 16_000;
  closed = 0;
  modules: string[] = [];
  destination = new FakeNode();
  sources: FakeNode[] = [];
  constructor(private readonly world: World) {
    world.contexts.push(this);
  }
  resume() {
    return Promise.resolve();
  }
  close() {
    this.closed += 1;
    return Promise.resolve();
  }
  createMediaStreamSource() {
    const s = new FakeNode();
    this.sources.push(s);
    return s;
  }
  createAnalyser() {
    return Object.assign(new FakeNode(), { fftSize: 2048 });
  }
  createGain() {
    return Object.assign(new FakeNode(), { gain: { value: 1 } });
  }
  audioWorklet = {
    addModule: async (url: string) => {
      this.modules.push(url);
      if (this.world.failModule) throw new Error("module refused");
    },
  };
}

class FakeWorkletNode extends FakeNode {
  port = {
    onmessage: null as ((e: { data: unknown }) => void) | null,
    closed: false,
    close() {
      this.closed = true;
    },
  };
  constructor(world: World, ctx: FakeContext, name: string) {
    super();
    if (name !== "pcm-tap") throw new Error(`unknown processor ${name}`);
    world.nodes.push(this);
  }
  post(block: Float32Array) {
    this.port.onmessage?.({ data: block });
  }
}

function world() {
  const w: World = { contexts: [], nodes: [], failModule: false };
  const platform: TapPlatform = {
    AudioContext: class extends FakeContext {
      constructor() {
        super(w);
      }
    } as unknown as new () => AudioContext,
    AudioWorkletNode: class extends FakeWorkletNode {
      constructor(ctx: FakeContext, name: string) {
        super(w, ctx, name);
      }
    } as unknown as typeof AudioWorkletNode,
    now: () => 0,
    setInterval: () => 0,
    clearInterval: () => undefined,
  };
  return { w, platform };
}

const stream = () => ({ id: Math.random() }) as unknown as MediaStream;
const open: MicGraph[] = [];
afterEach(() => {
  for (const g of open.splice(0)) g.release();
});

describe("shared microphone graph", () => {
  it("runs the meter and both taps of a stream on one context and one worklet, closed by the last user", async () => {
    const { w, platform } = world();
    const mic = stream();
    const meter = MicGraph.acquire(mic, platform);
    meter.analyserNode();
    const frames: Uint8Array[] = [];
    const segments: number[] = [];
    const streamer = new PcmRealtimeStreamer((f) => frames.push(f), { platform });
    const segmenter = new PcmSegmenter((_, seq) => segments.push(seq), { platform });
    await streamer.start(mic);
    await segmenter.start(mic);
    expect(w.contexts.length).toBe(1);
    expect(w.nodes.length).toBe(1);
    expect(w.contexts[0]!.modules).toEqual([PCM_TAP_MODULE]);
    // One source feeds the analyser and the worklet; the worklet reaches the output through a silent gain.
    expect(w.contexts[0]!.sources.length).toBe(1);
    expect(w.contexts[0]!.sources[0]!.connected.length).toBe(2);
    const gain = w.nodes[0]!.connected[0] as FakeNode & { gain: { value: number } };
    expect(gain.gain.value).toBe(0);
    expect(gain.connected).toEqual([w.contexts[0]!.destination]);

    w.nodes[0]!.post(new Float32Array(1_600).fill(0.5));
    streamer.flush();
    segmenter.flush();
    expect(frames.map((f) => f.length)).toEqual([3_200]);
    expect(segments).toEqual([1]);

    // The streamer leaves (the socket failed): the segmenter keeps getting blocks on the same context.
    streamer.stop();
    expect(w.contexts[0]!.closed).toBe(0);
    w.nodes[0]!.post(new Float32Array(800));
    streamer.flush();
    segmenter.flush();
    expect(frames.length).toBe(1);
    expect(segments).toEqual([1, 2]);

    segmenter.stop();
    expect(w.contexts[0]!.closed).toBe(0);
    meter.release();
    expect(w.contexts[0]!.closed).toBe(1);
    expect(w.nodes[0]!.port.closed).toBe(true);
    meter.release();
    expect(w.contexts[0]!.closed).toBe(1);

    // A later user of the same stream gets a fresh graph; another stream always has its own.
    const again = MicGraph.acquire(mic, platform);
    const other = MicGraph.acquire(stream(), platform);
    open.push(again, other);
    expect(w.contexts.length).toBe(3);
    expect(again.ctx).not.toBe(other.ctx);
  });

  it("rejects a tap whose worklet cannot load, leaving the meter's context open", async () => {
    const { w, platform } = world();
    w.failModule = true;
    const mic = stream();
    const meter = MicGraph.acquire(mic, platform);
    open.push(meter);
    const tap = new PcmRealtimeStreamer(() => undefined, { platform });
    await expect(tap.start(mic)).rejects.toThrow("module refused");
    expect(w.contexts.length).toBe(1);
    expect(w.contexts[0]!.closed).toBe(0);
    // Alone on its stream, a failed tap closes the context it built.
    const lone = new PcmSegmenter(() => undefined, { platform });
    await expect(lone.start(stream())).rejects.toThrow("module refused");
    expect(w.contexts[1]!.closed).toBe(1);
  });

  it("drops a tap stopped while its worklet loads", async () => {
    const { w, platform } = world();
    const mic = stream();
    const tap = new PcmRealtimeStreamer(() => undefined, { platform });
    const started = tap.start(mic);
    tap.stop();
    await started.catch(() => undefined);
    // No worklet is built on a closed graph, and the context is closed once.
    expect(w.nodes.length).toBe(0);
    expect(w.contexts[0]!.closed).toBe(1);
  });
});

/** Runs the worklet file against a stand-in of the worklet scope at `rate`; answers its posts. */
function runWorklet(rate: number, blocks: Float32Array[]): { data: Float32Array; transferred: boolean }[] {
  const source = readFileSync(path.join(__dirname, "../../public/voice/pcm-tap.js"), "utf8");
  const posts: { data: Float32Array; transferred: boolean }[] = [];
  let Processor: (new () => { process(inputs: Float32Array[][]): boolean }) | undefined;
  class AudioWorkletProcessor {
    port = {
      postMessage: (data: Float32Array, transfer?: ArrayBuffer[]) => posts.push({ data: data.slice(), transferred: !!transfer?.includes(data.buffer as ArrayBuffer) }),
    };
  }
  new Function("AudioWorkletProcessor", "registerProcessor", "sampleRate", source)(
    AudioWorkletProcessor,
    (name: string, p: typeof Processor) => {
      expect(name).toBe("pcm-tap");
      Processor = p;
    },
    rate,
  );
  const proc = new Processor!();
  for (const b of blocks) expect(proc.process(b.length ? [[b]] : [[]])).toBe(true);
  return posts;
}

describe("pcm-tap worklet", () => {
  it("posts every sample once, in order, in whole batches of about 20 ms", () => {
    for (const [rate, batch] of [
      [48_000, 1_024],
      [44_100, 896],
      [16_000, 384],
    ] as const) {
      const blocks = Array.from({ length: 40 }, (_, b) => Float32Array.from({ length: 128 }, (_, i) => (b * 128 + i) / 10_000));
      // A render call without input posts nothing and keeps the node alive.
      blocks.splice(5, 0, new Float32Array(0));
      const posts = runWorklet(rate, blocks);
      expect(posts.length, String(rate)).toBe(Math.floor((40 * 128) / batch));
      expect(posts.every((p) => p.data.length === batch && p.transferred)).toBe(true);
      const joined = posts.flatMap((p) => Array.from(p.data));
      expect(joined).toEqual(Array.from({ length: joined.length }, (_, i) => Math.fround(i / 10_000)));
    }
  });
});
