import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Attachment } from "@quorvale/proto";
import {
  barCount,
  barHeights,
  normaliseEnvelope,
  peaksFromSamples,
  peaksFromWindows,
  silentRanges,
  skipSilence,
  waveformFromOutline,
  waveformFromSamples,
  windowRms,
  type WindowOutline,
} from "./waveform";
import { clockText, dockClockText, documentKind, fileSizeText, rulerTicks, videoDurationText } from "./text";
import { resetStreamAddresses, streamAddress, type StreamDeps } from "./streamAddress";
import { resolveVideoSource, type VideoSourceDeps } from "./videoSource";
import { autoplayAddress, platformThumbnail, platformVideoId } from "./platformThumb";
import { loadWaveform, resetWaveforms, type WaveformDeps } from "./waveformLoad";

/** `seconds` of a 440 Hz tone at `level`, at 8 kHz. */
function tone(seconds: number, level: number): number[] {
  return Array.from({ length: Math.round(seconds * 8000) }, (_, i) => level * Math.sin((2 * Math.PI * 440 * i) / 8000));
}

/** The shell decoder's answer for the same samples, built the way the native side builds it. */
function outlineOf(samples: number[], rate: number): WindowOutline {
  const size = Math.round(rate / 20);
  const maxima: number[] = [];
  for (let i = 0; i < samples.length; i += size) maxima.push(Math.max(...samples.slice(i, i + size).map(Math.abs)));
  return { sampleRate: rate, windowSamples: size, frames: samples.length, maxima, rms: windowRms(samples, rate) };
}

describe("waveform outline", () => {
  it("finds silences of at least 0.8 s, so one second is skipped and half a second played", () => {
    const samples = [...tone(2, 0.8), ...tone(1, 0), ...tone(2, 0.8), ...tone(0.5, 0), ...tone(1, 0.8)];
    for (const w of [waveformFromSamples(samples, 8000), waveformFromOutline(outlineOf(samples, 8000))]) {
      expect(w.silences).toHaveLength(1);
      const [start, end] = w.silences[0]!;
      expect(start).toBeCloseTo(2, 5);
      expect(end).toBeCloseTo(3, 5);
      expect(skipSilence(2.4, w.silences)).toBeCloseTo(3, 5);
      expect(skipSilence(5.2, w.silences)).toBe(5.2); // inside the half-second gap: played
      expect(skipSilence(1.9, w.silences)).toBe(1.9);
    }
  });

  it("counts a silent run of exactly 0.8 s and ignores one window less", () => {
    const env = (n: number) => [1, ...new Array(n).fill(0.01), 1];
    expect(silentRanges(env(16), 0.05)).toEqual([[0.05, 0.05 * 17]]);
    expect(silentRanges(env(15), 0.05)).toEqual([]);
    // silence running to the end counts too
    expect(silentRanges([1, ...new Array(20).fill(0)], 0.05)).toHaveLength(1);
  });

  it("scales the envelope by its 95th percentile; an all-silent file has none", () => {
    const rms = Array.from({ length: 100 }, (_, i) => i + 1); // the 95th percentile value is 95
    const env = normaliseEnvelope(rms)!;
    expect(env[94]).toBe(1);
    expect(env[99]).toBeCloseTo(100 / 95);
    expect(normaliseEnvelope(new Array(50).fill(0))).toBeNull();
    expect(waveformFromSamples(new Array(8000).fill(0), 8000)).toMatchObject({ envelope: null, silences: [] });
  });

  it("gives 96 peaks scaled by the largest, the same from samples and from window maxima", () => {
    // loudness rising over 9.6 s: bucket b is at level (b + 1) / 96
    const samples: number[] = [];
    for (let b = 0; b < 96; b++) samples.push(...tone(0.1, (b + 1) / 96));
    const fromSamples = peaksFromSamples(samples);
    const fromWindows = peaksFromWindows(outlineOf(samples, 8000));
    expect(fromSamples).toHaveLength(96);
    expect(Math.max(...fromSamples)).toBe(1);
    for (let b = 0; b < 96; b++) {
      expect(fromSamples[b]).toBeCloseTo((b + 1) / 96, 2);
      // bucket edges rounded to 50 ms windows: a bucket may take in its neighbour's loudest window
      expect(Math.abs(fromWindows[b]! - fromSamples[b]!)).toBeLessThanOrEqual(1.5 / 96);
    }
    expect(peaksFromSamples(new Array(500).fill(0))).toEqual(new Array(96).fill(0));
    // a file shorter than 96 windows still fills every bucket
    expect(peaksFromWindows(outlineOf(tone(0.5, 0.5), 8000)).every((p) => p > 0.9)).toBe(true);
  });

  it("draws max(12, (width + 2) / 5) bars up to the placeholder count, at least 8 % high", () => {
    expect([barCount(20, 96), barCount(298, 96), barCount(2000, 96), barCount(2000, 48)]).toEqual([12, 60, 96, 48]);
    const peaks = Array.from({ length: 96 }, (_, i) => (i === 5 ? 1 : 0.01));
    const bars = barHeights(peaks, 12);
    expect(bars[0]).toBe(1); // the group holding the loud peak takes its maximum
    expect(bars[1]).toBe(0.08);
    expect(barHeights(null, 12)).toEqual(new Array(12).fill(0.35));
  });
});

describe("player texts", () => {
  it("places the dock's ruler ticks every 20 s past 90 s, else every 10 s", () => {
    expect(rulerTicks(95).map((t) => t.at)).toEqual([0, 20, 40, 60, 80]);
    expect(rulerTicks(90).map((t) => t.at)).toEqual([0, 10, 20, 30, 40, 50, 60, 70, 80, 90]);
    expect(rulerTicks(95)[4]!.label).toBe("00:01:20");
    expect(rulerTicks(Infinity)).toEqual([]);
  });

  it.each([
    [clockText(null), "--:--"],
    [clockText(65.9), "1:05"],
    [clockText(Infinity), "--:--"],
    [dockClockText(187.25), "03:07.25"],
    [videoDurationText(59), "0:59"],
    [videoDurationText(3725), "1:02:05"],
    [fileSizeText(0), "0 B"],
    [fileSizeText(1023), "1023 B"],
    [fileSizeText(1536), "1.5 KB"],
    [fileSizeText(5 * 1024 ** 3), "5.0 GB"],
  ])("%s is %s", (got, want) => expect(got).toBe(want));

  it.each([
    ["application/octet-stream", "data.json", "text"],
    ["", "notes.MD", "markdown"],
    ["text/plain", "page.htm", "html"],
    ["text/plain", "readme", null],
    ["application/pdf", "paper.pdf", null],
    ["text/csv", "x.bin", "text"],
    ["application/x-yaml", "a", "text"],
    ["text/html; charset=utf-8", "a", "html"],
  ])("a %s file named %s previews as %s", (type, name, kind) => {
    expect(documentKind(type, name)).toBe(kind);
  });
});

describe("stream addresses", () => {
  let now = 1_000_000;
  const reply = (body: unknown, ok = true) => Promise.resolve(new Response(JSON.stringify(body), { status: ok ? 200 : 403 }));
  const deps = (post: StreamDeps["post"]): StreamDeps => ({ post, apiBase: "http://api.test", nowSeconds: () => now });
  beforeEach(() => resetStreamAddresses());

  it("reuses an address until a minute before it expires; concurrent asks share one request", async () => {
    const post = vi.fn(() => reply({ url: "/file/stream/abc", expiresAt: now + 70 }));
    const [a, b] = await Promise.all([streamAddress("attachments/v1", "v.mp4", deps(post)), streamAddress("attachments/v1", "v.mp4", deps(post))]);
    expect(a).toBe("http://api.test/file/stream/abc");
    expect(b).toBe(a);
    expect(post).toHaveBeenCalledTimes(1);
    expect(post.mock.calls[0]).toEqual(["http://api.test/file/attachments/v1/stream-token", expect.objectContaining({ method: "POST", body: "{}" })]);
    expect(await streamAddress("attachments/v1", "v.mp4", deps(post))).toBe(a); // 70 s left: reused
    now += 20; // 50 s left: asked again
    post.mockImplementation(() => reply({ url: "https://cdn.test/s2" }));
    expect(await streamAddress("attachments/v1", "v.mp4", deps(post))).toBe("https://cdn.test/s2");
    expect(post).toHaveBeenCalledTimes(2);
    // an expiry written as a time stamp counts the same
    post.mockImplementation(() => reply({ url: "/file/stream/ts", expiresAt: new Date((now + 50) * 1000).toISOString() }));
    expect(await streamAddress("attachments/v2", "w.mp4", deps(post))).toBe("http://api.test/file/stream/ts");
    expect(await streamAddress("attachments/v2", "w.mp4", deps(post))).toBe("http://api.test/file/stream/ts");
    expect(post).toHaveBeenCalledTimes(4); // 50 s left at once: asked again
    post.mockImplementation(() => reply({ url: "https://cdn.test/s2" }));
    // without an expiry the address lives 300 s
    now += 200;
    expect(await streamAddress("attachments/v1", "v.mp4", deps(post))).toBe("https://cdn.test/s2");
    expect(post).toHaveBeenCalledTimes(4);
  });

  it("gives nothing for a refusal, a reply without an address or a network failure", async () => {
    expect(await streamAddress("attachments/a", "a.mp4", deps(() => reply({ error: "no" }, false)))).toBeNull();
    expect(await streamAddress("attachments/b", "b.mp4", deps(() => reply({ expiresAt: now + 999 })))).toBeNull();
    expect(await streamAddress("attachments/c", "c.mp4", deps(() => Promise.reject(new Error("offline"))))).toBeNull();
  });
});

describe("video sources", () => {
  const video = { name: "attachments/v", filename: "v.mp4", type: "video/mp4", externalLink: "" } as Attachment;
  const base = (over: Partial<VideoSourceDeps>): VideoSourceDeps => ({
    inShell: () => true,
    online: () => true,
    cachedOriginal: () => null,
    storedOriginal: async () => null,
    stream: async () => "stream:",
    downloadOriginal: async () => "downloaded:",
    fileAddress: () => "file:",
    ...over,
  });

  it.each<[string, Partial<VideoSourceDeps>, Partial<Attachment>, string | null]>([
    ["an external link first", {}, { externalLink: "https://cdn.test/v.mp4" }, "https://cdn.test/v.mp4"],
    ["a cached original in the shell", { cachedOriginal: () => "cached:" }, {}, "cached:"],
    ["the stored original in the shell", { storedOriginal: async () => "stored:" }, {}, "stored:"],
    ["a stream address when online", {}, {}, "stream:"],
    ["the downloaded original when no stream is given", { stream: async () => null }, {}, "downloaded:"],
    ["nothing in the shell offline without a copy", { online: () => false }, {}, null],
    ["the plain file address outside the shell", { inShell: () => false, stream: async () => null }, {}, "file:"],
    ["no cached copy asked outside the shell", { inShell: () => false, cachedOriginal: () => "cached:", online: () => false }, {}, "file:"],
  ])("takes %s", async (_what, over, fields, want) => {
    expect(await resolveVideoSource({ ...video, ...fields } as Attachment, base(over))).toBe(want);
  });
});

describe("platform videos", () => {
  it("names the video by bvid or av + aid, and asks the server once per key", async () => {
    expect(platformVideoId("https://player.bilibili.com/player.html?bvid=BV1xx")).toBe("BV1xx");
    expect(platformVideoId("https://player.bilibili.com/player.html?aid=42")).toBe("av42");
    expect(platformVideoId("not a url")).toBeNull();
    const get = vi.fn(async () => new Response(JSON.stringify({ url: "https://img.test/t.jpg" })));
    const [a, b] = await Promise.all([platformThumbnail("bilibili", "BVonce", get, "http://api.test"), platformThumbnail("bilibili", "BVonce", get, "http://api.test")]);
    expect(a).toBe("https://img.test/t.jpg");
    expect(b).toBe(a);
    expect(await platformThumbnail("bilibili", "BVonce", get, "http://api.test")).toBe(a);
    expect(get).toHaveBeenCalledTimes(1);
    expect(get.mock.calls[0]).toEqual(["http://api.test/api/v1/video-thumbnail?provider=bilibili&id=BVonce"]);
    expect(await platformThumbnail("bilibili", "BVbad", async () => new Response("{}"), "http://api.test")).toBeNull();
  });

  it("adds autoplay on the player host only, and never twice", () => {
    expect(autoplayAddress("https://player.bilibili.com/player.html?bvid=B", "player.bilibili.com")).toBe("https://player.bilibili.com/player.html?bvid=B&autoplay=true");
    expect(autoplayAddress("https://player.bilibili.com/player.html?bvid=B&autoplay=0", "player.bilibili.com")).toContain("autoplay=0");
    expect(autoplayAddress("https://other.test/p?bvid=B", "player.bilibili.com")).not.toContain("autoplay");
  });
});

describe("waveform jobs", () => {
  beforeEach(() => resetWaveforms());
  const outline: WindowOutline = { sampleRate: 8000, windowSamples: 400, frames: 800, maxima: [0.5, 1], rms: [0.5, 1] };

  it("run at most two at a time, in order, and share one job per attachment", async () => {
    let running = 0;
    let most = 0;
    const order: string[] = [];
    const release: Array<() => void> = [];
    const deps: WaveformDeps = {
      native: (path) => {
        order.push(path);
        running++;
        most = Math.max(most, running);
        return new Promise((resolve) => release.push(() => (running--, resolve(outline))));
      },
      page: () => Promise.reject(new Error("unused")),
    };
    const jobs = ["a", "b", "c", "d"].map((n) => loadWaveform(`attachments/${n}`, { storedPath: n }, deps)!);
    expect(loadWaveform("attachments/a", { storedPath: "a" }, deps)).toBe(jobs[0]);
    await Promise.resolve();
    expect(order).toEqual(["a", "b"]);
    while (release.length) {
      release.shift()!();
      await new Promise((r) => setTimeout(r, 0));
    }
    await Promise.all(jobs);
    expect(order).toEqual(["a", "b", "c", "d"]);
    expect(most).toBe(2);
    expect((await jobs[0]).peaks[95]).toBe(1);
  });

  it("prefers the stored file, forgets failures, and computes nothing without a source", async () => {
    const page = vi.fn<WaveformDeps["page"]>().mockRejectedValueOnce(new Error("undecodable")).mockResolvedValue(waveformFromOutline(outline));
    const native = vi.fn(async () => outline);
    expect(loadWaveform("attachments/x", {}, { native, page })).toBeNull();
    await expect(loadWaveform("attachments/x", { analysisUrl: "blob:x" }, { native, page })).rejects.toThrow("undecodable");
    await expect(loadWaveform("attachments/x", { analysisUrl: "blob:x" }, { native, page })).resolves.toMatchObject({ peaks: expect.any(Array) });
    expect(page).toHaveBeenCalledTimes(2);
    await loadWaveform("attachments/y", { analysisUrl: "blob:y", storedPath: "attachments/1_y.m4a" }, { native, page });
    expect(native).toHaveBeenCalledWith("attachments/1_y.m4a");
  });
});
