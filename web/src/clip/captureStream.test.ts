import { describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import {
  CaptureLinkClipResponseSchema,
  CaptureMode,
  CaptureProgress_Stage,
  MemoSchema,
  type CaptureLinkClipRequest,
  type CaptureLinkClipResponse,
} from "@quorvale/proto";
import { ClipCaptureStream, newClipMemoId, type ClipStreamDeps } from "./captureStream";

type Event = CaptureLinkClipResponse["event"];
const msg = (event: Event) => create(CaptureLinkClipResponseSchema, { event });
const progress = (stage: CaptureProgress_Stage) => msg({ case: "progress", value: { stage } as never });
const preview = (title: string) => msg({ case: "preview", value: { title } as never });
const result = (withMemo: boolean) =>
  msg({ case: "result", value: { memo: withMemo ? create(MemoSchema, { name: "memos/m1" }) : undefined, warnings: [] } as never });
const error = (code: string, maxRunes = 0, retryable = false) => msg({ case: "error", value: { code, message: "", maxRunes, retryable } as never });

/** A server stream the test feeds by hand. */
class FakeStream {
  private queue: (CaptureLinkClipResponse | "end" | Error)[] = [];
  private wake: (() => void) | null = null;
  push(m: CaptureLinkClipResponse | "end" | Error) {
    this.queue.push(m);
    this.wake?.();
  }
  async *iterate(signal: AbortSignal): AsyncGenerator<CaptureLinkClipResponse> {
    for (;;) {
      while (!this.queue.length) {
        if (signal.aborted) throw new Error("aborted");
        await new Promise<void>((r) => {
          this.wake = r;
          signal.addEventListener("abort", () => r(), { once: true });
        });
      }
      const next = this.queue.shift()!;
      if (next === "end") return;
      if (next instanceof Error) throw next;
      yield next;
    }
  }
}

function setup() {
  const requests: CaptureLinkClipRequest[] = [];
  const streams: FakeStream[] = [];
  const calls: string[] = [];
  let invalidated = 0;
  let timerFn: (() => void) | null = null;
  let ids = 0;
  const deps: ClipStreamDeps = {
    captureLinkClip(request, { signal }) {
      requests.push(request);
      const s = new FakeStream();
      streams.push(s);
      return s.iterate(signal);
    },
    invalidateLists: () => void invalidated++,
    randomId: () => `id${++ids}`,
    setTimer: (fn) => ((timerFn = fn), 1),
    clearTimer: () => void (timerFn = null),
  };
  const stream = new ClipCaptureStream(deps, {
    onResult: (memo) => void calls.push(`result ${memo.name}`),
    onPreview: (p) => void calls.push(`preview ${p.title}`),
    onError: (code, extra) => void calls.push(`error ${code} ${JSON.stringify(extra)}`),
  });
  const tick = () => new Promise((r) => setTimeout(r, 0));
  return { stream, requests, streams, calls, tick, invalidated: () => invalidated, fireTimer: () => timerFn?.() };
}

describe("the link clip capture stream", () => {
  it("keeps one memo id for a preview and its save, a new one for another address, mode or selection", async () => {
    const t = setup();
    const run = async (req: Parameters<typeof t.stream.capture>[0], answer: CaptureLinkClipResponse) => {
      const done = t.stream.capture(req);
      await t.tick();
      t.streams.at(-1)!.push(answer);
      await done;
    };
    await run({ url: "https://a.example/x", preview: true }, preview("A"));
    await run({ url: "https://a.example/x" }, result(true));
    await run({ url: "https://a.example/y", preview: true }, preview("B"));
    await run({ url: "https://a.example/y", mode: "selection", selectionHtml: "<p>s</p>" }, result(true));
    await run({ url: "https://a.example/y", mode: "selection", selectionHtml: "<p>s</p>" }, error("x"));
    await run({ url: "https://a.example/z", memoId: "given" }, result(true));
    await run({ url: "https://a.example/z" }, result(true));
    expect(t.requests.map((r) => r.memoId)).toEqual(["id1", "id1", "id2", "id3", "id3", "given", "given"]);
    expect(t.requests[0]).toMatchObject({ url: "https://a.example/x", mode: CaptureMode.PAGE, preview: true, clientHtml: "", selectionHtml: "", allowLinkOnly: false });
    expect(t.requests[3]!.mode).toBe(CaptureMode.SELECTION);
  });

  it("maps every way a stream ends to one callback", async () => {
    const cases: { answers: (CaptureLinkClipResponse | "end" | Error)[]; expected: string; invalidated: number }[] = [
      { answers: [progress(CaptureProgress_Stage.FETCHING), preview("T")], expected: "preview T", invalidated: 0 },
      { answers: [result(true)], expected: "result memos/m1", invalidated: 1 },
      { answers: [result(false)], expected: "error content_empty {}", invalidated: 0 },
      { answers: [error("content_too_long", 500)], expected: 'error content_too_long {"maxRunes":500}', invalidated: 0 },
      { answers: [error("login_required", 0, true)], expected: 'error login_required {"retryable":true}', invalidated: 0 },
      { answers: [progress(CaptureProgress_Stage.SAVING), "end"], expected: 'error stream_closed {"retryable":true}', invalidated: 0 },
      { answers: [new Error("network down")], expected: 'error network down {"retryable":true}', invalidated: 0 },
    ];
    for (const c of cases) {
      const t = setup();
      const done = t.stream.capture({ url: "https://a.example/" });
      await t.tick();
      for (const a of c.answers) t.streams[0]!.push(a);
      await done;
      expect(t.calls).toEqual([c.expected]);
      expect(t.invalidated()).toBe(c.invalidated);
      expect(t.stream.snapshot()).toEqual({ busy: false, stage: CaptureProgress_Stage.STAGE_UNSPECIFIED });
    }
  });

  it("follows the stages, refuses an overlapping capture and times out from the start", async () => {
    const t = setup();
    const done = t.stream.capture({ url: "https://a.example/" });
    expect(t.stream.snapshot()).toEqual({ busy: true, stage: CaptureProgress_Stage.VALIDATING });
    await t.tick();
    await t.stream.capture({ url: "https://b.example/" }); // ignored: one in flight
    expect(t.requests).toHaveLength(1);
    t.streams[0]!.push(progress(CaptureProgress_Stage.EXTRACTING));
    await t.tick();
    expect(t.stream.snapshot().stage).toBe(CaptureProgress_Stage.EXTRACTING);
    t.fireTimer();
    expect(t.calls).toEqual(['error capture_timeout {"retryable":true}']);
    expect(t.stream.snapshot().busy).toBe(false);
    // Messages after the time-out are ignored.
    t.streams[0]!.push(result(true));
    await done;
    expect(t.calls).toHaveLength(1);
    expect(t.invalidated()).toBe(0);
  });

  it("cancel ends a capture silently and a later capture runs", async () => {
    const t = setup();
    const first = t.stream.capture({ url: "https://a.example/" });
    await t.tick();
    t.stream.cancel();
    expect(t.stream.snapshot().busy).toBe(false);
    t.streams[0]!.push(result(true));
    await first;
    expect(t.calls).toEqual([]);
    const second = t.stream.capture({ url: "https://a.example/" });
    await t.tick();
    t.streams[1]!.push(preview("again"));
    await second;
    expect(t.calls).toEqual(["preview again"]);
    expect(t.requests[1]!.memoId).toBe(t.requests[0]!.memoId);
  });

  it("makes 32-digit version-4 memo ids", () => {
    for (let i = 0; i < 20; i++) expect(newClipMemoId()).toMatch(/^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$/);
    const saved = globalThis.crypto.randomUUID;
    try {
      (globalThis.crypto as { randomUUID?: unknown }).randomUUID = undefined;
      for (let i = 0; i < 20; i++) expect(newClipMemoId()).toMatch(/^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$/);
    } finally {
      (globalThis.crypto as { randomUUID?: unknown }).randomUUID = saved;
    }
  });
});
