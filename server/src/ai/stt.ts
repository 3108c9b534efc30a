// The fake speech recogniser and the live speech-to-text socket. The recogniser is deterministic: each
// second of voiced audio (100 ms windows whose RMS is over a threshold) gives the next word of a fixed
// list, and 700 ms of silence after speech ends the sentence. Tests script single sessions (no "ready",
// an error after n frames, a cut socket, an empty or hallucinated "done", sentences of their own).
import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer, type RawData, type WebSocket } from "ws";

export const STT_PATH = "/api/v1/ai/stt/realtime";
export const SAMPLE_RATE = 16_000;
const WINDOW = SAMPLE_RATE / 10; // 100 ms
const VOICED_RMS = 0.02;
const WORD_MS = 1_000;
const SENTENCE_END_SILENCE_MS = 700;
export const MAX_MESSAGE_BYTES = 64 * 1024;
export const MAX_SESSION_MS = 10 * 60 * 1000;

export const WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet", "kilo", "lima"];

export interface SttScript {
  /** Never answer "ready". */
  noReady?: boolean;
  /** Send "error" (code "upstream") after this many audio frames. */
  errorAfterFrames?: number;
  /** Cut the socket (no close frame) after this many audio frames. */
  cutAfterFrames?: number;
  /** "done" carries no text. */
  emptyDone?: boolean;
  /** "done" carries a recogniser hallucination instead of the text. */
  hallucination?: boolean;
  /** Finished sentences take these texts in turn instead of the word list. */
  sentences?: string[];
}

export interface RecogniserEvent {
  text: string;
  isFinal: boolean;
}

/** Turns 16 kHz mono PCM into words and sentences; `finish` closes an open sentence. */
export class Recogniser {
  private pending = new Float32Array(0);
  private voicedMs = 0;
  private silenceMs = 0;
  private words: string[] = [];
  private wordIndex = 0;
  readonly sentences: string[] = [];

  constructor(private readonly scripted: string[] = []) {}

  /** Float samples in [-1, 1]; returns the events this audio produced. */
  feed(samples: Float32Array): RecogniserEvent[] {
    const all = new Float32Array(this.pending.length + samples.length);
    all.set(this.pending);
    all.set(samples, this.pending.length);
    const events: RecogniserEvent[] = [];
    let at = 0;
    for (; at + WINDOW <= all.length; at += WINDOW) {
      let sum = 0;
      for (let i = at; i < at + WINDOW; i++) sum += all[i]! * all[i]!;
      const voiced = Math.sqrt(sum / WINDOW) > VOICED_RMS;
      if (voiced) {
        this.silenceMs = 0;
        this.voicedMs += 100;
        if (this.voicedMs >= WORD_MS) {
          this.voicedMs -= WORD_MS;
          this.words.push(WORDS[this.wordIndex++ % WORDS.length]!);
          events.push({ text: this.words.join(" "), isFinal: false });
        }
      } else if (this.words.length > 0) {
        this.silenceMs += 100;
        if (this.silenceMs >= SENTENCE_END_SILENCE_MS) events.push(this.close());
      }
    }
    this.pending = all.slice(at);
    return events;
  }

  /** Pauses break no sentence: only the audio between counts. */
  finish(): RecogniserEvent[] {
    return this.words.length > 0 ? [this.close()] : [];
  }

  text(): string {
    return this.sentences.join(" ");
  }

  private close(): RecogniserEvent {
    const scripted = this.scripted[this.sentences.length];
    const text = scripted ?? `${this.words.join(" ")}.`;
    this.sentences.push(text);
    this.words = [];
    this.voicedMs = 0;
    this.silenceMs = 0;
    return { text, isFinal: true };
  }
}

export function pcm16ToFloat(bytes: Uint8Array): Float32Array {
  const n = Math.floor(bytes.length / 2);
  const view = new DataView(bytes.buffer, bytes.byteOffset, n * 2);
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) out[i] = view.getInt16(i * 2, true) / 32_768;
  return out;
}

/** The PCM of a 16-bit mono WAV file (any rate is taken as it is; the client always sends 16 kHz). */
export function wavSamples(bytes: Uint8Array): Float32Array | null {
  const text = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
  if (bytes.length < 12 || text(0) !== "RIFF" || text(8) !== "WAVE") return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
  let at = 12;
  let bits = 16;
  while (at + 8 <= bytes.length) {
    const id = text(at);
    const size = view.getUint32(at + 4, true);
    if (id === "fmt " && at + 24 <= bytes.length) bits = view.getUint16(at + 22, true);
    if (id === "data") {
      if (bits !== 16) return null;
      return pcm16ToFloat(bytes.subarray(at + 8, Math.min(bytes.length, at + 8 + size)));
    }
    at += 8 + size + (size % 2);
  }
  return null;
}

/** The whole-file transcription: WAV through the recogniser, anything else one word per 8,000 bytes. */
export function transcribeBytes(bytes: Uint8Array, scripted: string[] = []): string {
  const samples = wavSamples(bytes);
  if (samples) {
    const r = new Recogniser(scripted);
    r.feed(samples);
    r.finish();
    return r.text();
  }
  const n = Math.max(1, Math.floor(bytes.length / 8_000));
  return `${Array.from({ length: n }, (_, i) => WORDS[i % WORDS.length]).join(" ")}.`;
}

export const HALLUCINATION = "Thank you for watching!";

export interface SttOptions {
  /** The user of a token, or null when it is not valid. */
  authenticate(token: string): number | null;
  log(line: string): void;
  pingIntervalMs?: number;
  maxSessionMs?: number;
}

/** The socket endpoint on the HTTP server's upgrade; the token is read from the handshake, never logged. */
export class SttEndpoint {
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: MAX_MESSAGE_BYTES });
  private scripts: SttScript[] = [];
  private readonly sockets = new Set<WebSocket>();
  /** Sessions seen, in order: the ids their "start" messages carried (tests read them). */
  readonly sessions: { id: string; frames: number; text: string }[] = [];
  /** Per session (same order), when each audio frame arrived and how many samples it carried (benchmarks read it). */
  readonly arrivals: { at: number; samples: number }[][] = [];

  constructor(private readonly opts: SttOptions) {}

  /** The next session (connection) follows this script. */
  next(script: SttScript): void {
    this.scripts.push(script);
  }

  clear(): void {
    this.scripts = [];
  }

  /** Handles the upgrade when it is this endpoint's; returns false for any other path. */
  upgrade(req: IncomingMessage, socket: Duplex, head: Buffer): boolean {
    const url = new URL(req.url ?? "/", "http://x");
    if (url.pathname !== STT_PATH) return false;
    const bearer = /^Bearer\s+(\S+)\s*$/i.exec(req.headers.authorization ?? "")?.[1];
    const token = bearer ?? url.searchParams.get("access_token") ?? "";
    const user = token ? this.opts.authenticate(token) : null;
    if (user === null) {
      socket.end("HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
      // The path only: the query carries the token.
      this.opts.log(`[stt] refused a connection to ${STT_PATH}: no valid token`);
      return true;
    }
    this.wss.handleUpgrade(req, socket, head, (ws) => this.serve(ws));
    return true;
  }

  closeAll(): void {
    for (const s of this.sockets) s.terminate();
    this.sockets.clear();
  }

  private serve(ws: WebSocket): void {
    this.sockets.add(ws);
    const script = this.scripts.shift() ?? {};
    const rec = new Recogniser(script.sentences);
    const record = { id: "", frames: 0, text: "" };
    this.sessions.push(record);
    const arrivals: { at: number; samples: number }[] = [];
    this.arrivals.push(arrivals);
    let paused = false;
    let finished = false;
    const send = (o: object) => {
      if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(o));
    };
    const emit = (events: RecogniserEvent[]) => {
      for (const e of events) send({ type: "partial", text: e.text, isFinal: e.isFinal });
    };
    let alive = true;
    const ping = setInterval(() => {
      if (!alive) {
        ws.terminate();
        return;
      }
      alive = false;
      ws.ping();
    }, this.opts.pingIntervalMs ?? 20_000);
    ws.on("pong", () => (alive = true));
    const limit = setTimeout(() => {
      send({ type: "error", code: "timeout" });
      ws.close(1000);
    }, this.opts.maxSessionMs ?? MAX_SESSION_MS);
    const end = () => {
      clearInterval(ping);
      clearTimeout(limit);
      this.sockets.delete(ws);
    };
    ws.on("close", end);
    ws.on("error", end);
    ws.on("message", (data: RawData, isBinary: boolean) => {
      if (finished) return;
      if (isBinary) {
        record.frames += 1;
        const bytes = Buffer.isBuffer(data) ? data.length : Array.isArray(data) ? data.reduce((n, b) => n + b.length, 0) : data.byteLength;
        arrivals.push({ at: performance.now(), samples: bytes >> 1 });
        if (script.cutAfterFrames !== undefined && record.frames >= script.cutAfterFrames) {
          ws.terminate();
          return;
        }
        if (script.errorAfterFrames !== undefined && record.frames >= script.errorAfterFrames) {
          send({ type: "error", code: "upstream" });
          finished = true;
          return;
        }
        if (paused) return;
        const buf = Buffer.isBuffer(data) ? data : Buffer.concat(data as Buffer[]);
        emit(rec.feed(pcm16ToFloat(new Uint8Array(buf.buffer, buf.byteOffset, buf.length))));
        return;
      }
      let m: { type?: unknown; session?: unknown };
      try {
        m = JSON.parse(data.toString()) as typeof m;
      } catch {
        return;
      }
      switch (m.type) {
        case "start":
          // A repeated start (a new leg of the same take) is accepted like the first.
          if (typeof m.session === "string") record.id = m.session;
          if (!script.noReady) send({ type: "ready" });
          break;
        case "pause":
          paused = true;
          break;
        case "resume":
          paused = false;
          break;
        case "finish": {
          emit(rec.finish());
          record.text = rec.text();
          const text = script.emptyDone ? undefined : script.hallucination ? HALLUCINATION : record.text;
          send(text === undefined ? { type: "done" } : { type: "done", text });
          finished = true;
          break;
        }
      }
    });
  }
}
