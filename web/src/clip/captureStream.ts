// One link clip capture at a time over the server's stream: the memo id a preview and its save (or a
// retry) share, the time-out from the start, the stage shown, and exactly one callback per capture.
import { create } from "@bufbuild/protobuf";
import {
  CaptureLinkClipRequestSchema,
  CaptureMode,
  CaptureProgress_Stage,
  type CaptureLinkClipRequest,
  type CaptureLinkClipResponse,
  type CapturePreview,
  type CaptureResult,
  type Memo,
} from "@quorvale/proto";

export type ClipMode = "page" | "selection" | "link";

export interface ClipCaptureRequest {
  url: string;
  mode?: ClipMode;
  selectionHtml?: string;
  clientHtml?: string;
  preview?: boolean;
  note?: string;
  tags?: string[];
  memoId?: string;
}

export interface ClipErrorExtra {
  maxRunes?: number;
  retryable?: boolean;
}

export interface ClipCallbacks {
  onResult(memo: Memo, result: CaptureResult): void;
  onPreview?(preview: CapturePreview): void;
  onError(code: string, extra: ClipErrorExtra): void;
}

export interface ClipStreamDeps {
  captureLinkClip(request: CaptureLinkClipRequest, options: { signal: AbortSignal }): AsyncIterable<CaptureLinkClipResponse>;
  invalidateLists(): void;
  randomId?: () => string;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export const DEFAULT_CLIP_TIMEOUT_MS = 240_000;

const MODES: Record<ClipMode, CaptureMode> = { page: CaptureMode.PAGE, selection: CaptureMode.SELECTION, link: CaptureMode.LINK };

function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** A memo id: a random version-4 UUID's 32 hexadecimal digits. */
export function newClipMemoId(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === "function") return c.randomUUID().replace(/-/g, "");
  const bytes = new Uint8Array(16);
  for (let i = 0; i < 16; i++) bytes[i] = Math.floor(Math.random() * 256);
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  return hex(bytes);
}

export interface ClipStreamState {
  busy: boolean;
  stage: CaptureProgress_Stage;
}

export class ClipCaptureStream {
  private generation = 0;
  private inFlight: AbortController | null = null;
  private timer: unknown = null;
  private remembered: { key: string; memoId: string } | null = null;
  private state: ClipStreamState = { busy: false, stage: CaptureProgress_Stage.STAGE_UNSPECIFIED };
  private listeners = new Set<() => void>();

  constructor(
    private readonly deps: ClipStreamDeps,
    /** The latest callbacks and time-out: the caller may replace them on every render. */
    public callbacks: ClipCallbacks,
    public timeoutMs = DEFAULT_CLIP_TIMEOUT_MS,
  ) {}

  snapshot = (): ClipStreamState => this.state;
  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private set(next: ClipStreamState): void {
    if (next.busy === this.state.busy && next.stage === this.state.stage) return;
    this.state = next;
    for (const fn of this.listeners) fn();
  }

  private clearTimer(): void {
    if (this.timer !== null) (this.deps.clearTimer ?? clearTimeout)(this.timer as ReturnType<typeof setTimeout>);
    this.timer = null;
  }

  private memoIdFor(req: ClipCaptureRequest): string {
    const key = `${req.mode ?? "page"}:${req.url}:${req.selectionHtml ?? ""}`;
    if (req.memoId) {
      this.remembered = { key, memoId: req.memoId };
      return req.memoId;
    }
    if (this.remembered?.key === key) return this.remembered.memoId;
    const memoId = (this.deps.randomId ?? newClipMemoId)();
    this.remembered = { key, memoId };
    return memoId;
  }

  capture = async (req: ClipCaptureRequest): Promise<void> => {
    if (this.inFlight) return;
    const request = create(CaptureLinkClipRequestSchema, {
      url: req.url,
      memoId: this.memoIdFor(req),
      mode: MODES[req.mode ?? "page"],
      selectionHtml: req.selectionHtml ?? "",
      clientHtml: req.clientHtml ?? "",
      preview: req.preview ?? false,
      note: req.note ?? "",
      tags: req.tags ?? [],
    });
    const gen = ++this.generation;
    const abort = new AbortController();
    this.inFlight = abort;
    this.set({ busy: true, stage: CaptureProgress_Stage.VALIDATING });
    this.clearTimer();
    this.timer = (this.deps.setTimer ?? setTimeout)(() => {
      if (gen !== this.generation) return;
      this.generation++;
      abort.abort();
      this.inFlight = null;
      this.timer = null;
      this.set({ busy: false, stage: CaptureProgress_Stage.STAGE_UNSPECIFIED });
      this.callbacks.onError("capture_timeout", { retryable: true });
    }, this.timeoutMs);
    const stale = () => abort.signal.aborted || gen !== this.generation;
    try {
      let ended = false;
      for await (const message of this.deps.captureLinkClip(request, { signal: abort.signal })) {
        if (stale()) return;
        const event = message.event;
        if (event.case === "progress") {
          this.set({ busy: true, stage: event.value.stage });
          continue;
        }
        if (event.case === "preview") {
          this.inFlight = null;
          this.callbacks.onPreview?.(event.value);
          ended = true;
        } else if (event.case === "result") {
          this.inFlight = null;
          if (event.value.memo) {
            this.callbacks.onResult(event.value.memo, event.value);
            this.deps.invalidateLists();
          } else {
            this.callbacks.onError("content_empty", {});
          }
          ended = true;
        } else if (event.case === "error") {
          this.inFlight = null;
          const extra: ClipErrorExtra = {};
          if (event.value.maxRunes) extra.maxRunes = event.value.maxRunes;
          if (event.value.retryable) extra.retryable = true;
          this.callbacks.onError(event.value.code, extra);
          ended = true;
        }
        if (ended) break;
      }
      if (!ended && !stale()) this.callbacks.onError("stream_closed", { retryable: true });
    } catch (e) {
      if (!stale()) this.callbacks.onError(e instanceof Error ? e.message : "", { retryable: true });
    } finally {
      if (gen === this.generation) {
        this.clearTimer();
        this.inFlight = null;
        this.set({ busy: false, stage: CaptureProgress_Stage.STAGE_UNSPECIFIED });
      }
    }
  };

  cancel = (): void => {
    this.generation++;
    this.clearTimer();
    this.inFlight?.abort();
    this.inFlight = null;
    this.set({ busy: false, stage: CaptureProgress_Stage.STAGE_UNSPECIFIED });
  };
}
