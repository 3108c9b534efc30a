// The fake speech recogniser, the live speech-to-text socket with its per-session scripts, whole-file
// transcription and deferred transcription of an uploaded recording.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { Recogniser, transcribeBytes, WORDS, type SttScript } from "../src/ai/stt.js";
import { signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

const RATE = 16_000;

/** Audio as a list of [seconds, voiced]: voiced spans are a 0.3 tone, the others silence. */
function audio(spans: [number, boolean][]): Float32Array {
  const total = spans.reduce((n, [s]) => n + Math.round(s * RATE), 0);
  const out = new Float32Array(total);
  let at = 0;
  for (const [s, voiced] of spans) {
    const n = Math.round(s * RATE);
    if (voiced) for (let i = 0; i < n; i++) out[at + i] = 0.3 * Math.sin((2 * Math.PI * 220 * i) / RATE);
    at += n;
  }
  return out;
}

function pcm(samples: Float32Array): Buffer {
  const b = Buffer.alloc(samples.length * 2);
  for (let i = 0; i < samples.length; i++) b.writeInt16LE(Math.round(Math.max(-1, Math.min(1, samples[i]!)) * 32_767), i * 2);
  return b;
}

function wav(samples: Float32Array): Buffer {
  const data = pcm(samples);
  const h = Buffer.alloc(44);
  h.write("RIFF", 0);
  h.writeUInt32LE(36 + data.length, 4);
  h.write("WAVE", 8);
  h.write("fmt ", 12);
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20);
  h.writeUInt16LE(1, 22);
  h.writeUInt32LE(RATE, 24);
  h.writeUInt32LE(RATE * 2, 28);
  h.writeUInt16LE(2, 32);
  h.writeUInt16LE(16, 34);
  h.write("data", 36);
  h.writeUInt32LE(data.length, 40);
  return Buffer.concat([h, data]);
}

describe("recogniser", () => {
  it("gives a word per voiced second and ends a sentence after 700 ms of silence", () => {
    const cases: { spans: [number, boolean][]; events: [string, boolean][] }[] = [
      { spans: [[0.9, true]], events: [] },
      {
        spans: [
          [2.5, true],
          [0.6, false],
        ],
        events: [
          ["alpha", false],
          ["alpha bravo", false],
        ],
      },
      {
        spans: [
          [1, true],
          [0.7, false],
          [0.5, true],
          [0.3, false],
          [0.5, true],
          [1, false],
        ],
        events: [
          ["alpha", false],
          ["alpha.", true],
          ["bravo", false],
          ["bravo.", true],
        ],
      },
      // Silence before any speech ends nothing.
      { spans: [[3, false]], events: [] },
    ];
    for (const { spans, events } of cases) {
      const r = new Recogniser();
      const samples = audio(spans);
      // Fed in uneven pieces: the windows must not depend on how the stream is cut.
      const got: [string, boolean][] = [];
      for (let i = 0; i < samples.length; i += 1_234) for (const e of r.feed(samples.subarray(i, i + 1_234))) got.push([e.text, e.isFinal]);
      expect(got, JSON.stringify(spans)).toEqual(events);
    }
  });

  it("closes the open sentence at the end and transcribes files", () => {
    const r = new Recogniser(["Scripted one."]);
    r.feed(audio([[2, true]]));
    expect(r.finish()).toEqual([{ text: "Scripted one.", isFinal: true }]);
    const spoken = audio([
      [1, true],
      [1, false],
      [2, true],
    ]);
    expect(transcribeBytes(wav(spoken))).toBe("alpha. bravo charlie.");
    expect(transcribeBytes(Buffer.alloc(24_000, 1))).toBe("alpha bravo charlie.");
    expect(transcribeBytes(Buffer.alloc(10, 1))).toBe("alpha.");
  });
});

let server: TestServer;
let alice: Session;
beforeAll(async () => {
  server = await startTestServer({ ai: {} });
  alice = await signUp(server.url, "speaker");
});
afterAll(() => server.stop());

const wsUrl = (token?: string) => `${server.url.replace("http:", "ws:")}/api/v1/ai/stt/realtime${token ? `?access_token=${token}` : ""}`;

interface Conversation {
  messages: Record<string, unknown>[];
  closed: Promise<{ code: number }>;
  ws: WebSocket;
}

function open(url: string, headers: Record<string, string> = {}): Promise<Conversation> {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, { headers });
    const messages: Record<string, unknown>[] = [];
    const closed = new Promise<{ code: number }>((r) => ws.on("close", (code) => r({ code })));
    ws.on("message", (d, binary) => {
      if (!binary) messages.push(JSON.parse(d.toString()) as Record<string, unknown>);
    });
    ws.on("open", () => resolve({ messages, closed, ws }));
    ws.on("error", reject);
  });
}

const until = async (check: () => boolean, what: string) => {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 10));
  if (!check()) throw new Error(`timed out waiting for ${what}`);
};

/** A take: start, the audio in 100 ms frames, finish; answers the messages once "done", "error" or a close came. */
async function take(script: SttScript | null, samples: Float32Array, session = "take-1") {
  if (script) server.testing.stt.next(script);
  const c = await open(wsUrl(alice.accessToken));
  c.ws.send(JSON.stringify({ type: "start", session }));
  const bytes = pcm(samples);
  for (let at = 0; at < bytes.length && c.ws.readyState === WebSocket.OPEN; at += 3_200) c.ws.send(bytes.subarray(at, at + 3_200));
  if (c.ws.readyState === WebSocket.OPEN) c.ws.send(JSON.stringify({ type: "finish" }));
  let closed = false;
  void c.closed.then(() => (closed = true));
  await until(() => closed || c.messages.some((m) => m.type === "done" || m.type === "error"), "the end of the take");
  c.ws.close();
  return { messages: c.messages, closed };
}

describe("live socket", () => {
  const speech = audio([
    [2, true],
    [1, false],
    [1, true],
  ]);

  it("answers ready, partials and a done that joins the sentences", async () => {
    const { messages } = await take(null, speech);
    expect(messages).toEqual([
      { type: "ready" },
      { type: "partial", text: "alpha", isFinal: false },
      { type: "partial", text: "alpha bravo", isFinal: false },
      { type: "partial", text: "alpha bravo.", isFinal: true },
      { type: "partial", text: "charlie", isFinal: false },
      { type: "partial", text: "charlie.", isFinal: true },
      { type: "done", text: "alpha bravo. charlie." },
    ]);
    expect(server.testing.stt.sessions.at(-1)).toMatchObject({ id: "take-1", frames: 40 });
  });

  it("follows a session's script", async () => {
    const cases: { script: SttScript; check: (r: Awaited<ReturnType<typeof take>>) => void }[] = [
      { script: { noReady: true }, check: (r) => expect(r.messages.some((m) => m.type === "ready")).toBe(false) },
      {
        script: { errorAfterFrames: 5 },
        check: (r) => {
          expect(r.messages.at(-1)).toEqual({ type: "error", code: "upstream" });
          expect(r.messages.some((m) => m.type === "done")).toBe(false);
        },
      },
      {
        script: { cutAfterFrames: 3 },
        check: (r) => {
          expect(r.closed).toBe(true);
          expect(r.messages).toEqual([{ type: "ready" }]);
        },
      },
      { script: { emptyDone: true }, check: (r) => expect(r.messages.at(-1)).toEqual({ type: "done" }) },
      { script: { hallucination: true }, check: (r) => expect(r.messages.at(-1)).toEqual({ type: "done", text: "Thank you for watching!" }) },
      {
        script: { sentences: ["First one.", "Second one."] },
        check: (r) =>
          expect(r.messages.filter((m) => m.isFinal === true || m.type === "done").map((m) => m.text)).toEqual([
            "First one.",
            "Second one.",
            "First one. Second one.",
          ]),
      },
    ];
    for (const { script, check } of cases) check(await take(script, speech, JSON.stringify(script)));
  });

  it("accepts a repeated start, pause and resume on one connection", async () => {
    const c = await open(wsUrl(alice.accessToken));
    c.ws.send(JSON.stringify({ type: "start", session: "leg" }));
    const frames = (seconds: number) => {
      const bytes = pcm(audio([[seconds, true]]));
      for (let at = 0; at < bytes.length; at += 3_200) c.ws.send(bytes.subarray(at, at + 3_200));
    };
    frames(1);
    c.ws.send(JSON.stringify({ type: "pause" }));
    frames(3); // not heard while paused
    c.ws.send(JSON.stringify({ type: "resume" }));
    c.ws.send(JSON.stringify({ type: "start", session: "leg" }));
    frames(1);
    c.ws.send(JSON.stringify({ type: "finish" }));
    await until(() => c.messages.some((m) => m.type === "done"), "done");
    expect(c.messages.filter((m) => m.type === "ready").length).toBe(2);
    expect(c.messages.at(-1)).toEqual({ type: "done", text: "alpha bravo." });
    c.ws.close();
  });

  it("takes the token from the query or the authorization header, refuses others, and logs no token", async () => {
    const viaHeader = await open(wsUrl(), { Authorization: `Bearer ${alice.accessToken}` });
    viaHeader.ws.close();
    for (const url of [wsUrl(), wsUrl("not-a-token")]) {
      const refused = await new Promise<number>((resolve) => {
        const ws = new WebSocket(url);
        ws.on("unexpected-response", (_req, res) => resolve(res.statusCode ?? 0));
        ws.on("open", () => resolve(101));
        ws.on("error", () => undefined);
      });
      expect(refused, url).toBe(401);
    }
    const wrongPath = await new Promise<number>((resolve) => {
      const ws = new WebSocket(`${server.url.replace("http:", "ws:")}/api/v1/ai/stt/other?access_token=${alice.accessToken}`);
      ws.on("unexpected-response", (_req, res) => resolve(res.statusCode ?? 0));
      ws.on("error", () => undefined);
    });
    expect(wrongPath).toBe(404);
    expect(server.logs.some((l) => l.includes("refused a connection"))).toBe(true);
    expect(server.logs.filter((l) => l.includes(alice.accessToken) || l.includes("not-a-token"))).toEqual([]);
  });

  it("closes a connection whose message is over 64 KB", async () => {
    const c = await open(wsUrl(alice.accessToken));
    c.ws.send(Buffer.alloc(64 * 1024 + 1));
    expect((await c.closed).code).toBe(1009);
  });
});

async function transcribe(file: Blob, name: string, fields: Record<string, string>) {
  const form = new FormData();
  form.append("file", file, name);
  for (const [k, v] of Object.entries(fields)) form.append(k, v);
  const res = await fetch(`${server.url}/api/v1/ai/transcribe`, { method: "POST", headers: { Authorization: `Bearer ${alice.accessToken}` }, body: form });
  return { status: res.status, json: (await res.json()) as Record<string, unknown> };
}

describe("transcription over HTTP", () => {
  it("transcribes WAV through the recogniser and other files by length, and notes the fields", async () => {
    const spoken = wav(audio([[3, true]]));
    const seg = await transcribe(new Blob([spoken]), "seg-1.wav", { mode: "segment", session: "s-1", seq: "1", context: "before" });
    expect(seg).toEqual({ status: 200, json: { text: `${WORDS.slice(0, 3).join(" ")}.` } });
    const whole = await transcribe(new Blob([Buffer.alloc(16_000, 7)]), "voice.webm", { mode: "final", session: "s-1" });
    expect(whole.json.text).toBe("alpha bravo.");
    expect(server.testing.transcription.requests.slice(-2)).toEqual([
      { filename: "seg-1.wav", mode: "segment", session: "s-1", seq: "1", context: "before", bytes: spoken.length },
      { filename: "voice.webm", mode: "final", session: "s-1", seq: "", context: "", bytes: 16_000 },
    ]);
  });

  it("answers a scripted reply, and refuses a body without a file", async () => {
    server.testing.ai.next("/api/v1/ai/transcribe", { status: 503, body: { code: "upstream", message: "busy" } });
    expect((await transcribe(new Blob([Buffer.alloc(10)]), "a.webm", {})).status).toBe(503);
    const form = new FormData();
    form.append("mode", "final");
    const res = await fetch(`${server.url}/api/v1/ai/transcribe`, { method: "POST", headers: { Authorization: `Bearer ${alice.accessToken}` }, body: form });
    expect(res.status).toBe(400);
  });

  it("appends a deferred transcription to the memo once the recording is attached", async () => {
    const content = wav(audio([[2, true]]));
    const a = await alice.attachments.createAttachment({
      attachment: { filename: "voice.wav", type: "audio/wav", size: BigInt(content.length), content },
    });
    const defer = async (attachment: string) =>
      fetch(`${server.url}/api/v1/ai/transcribe/defer`, {
        method: "POST",
        headers: { Authorization: `Bearer ${alice.accessToken}`, "Content-Type": "application/json" },
        body: JSON.stringify({ attachment }),
      });
    expect((await defer(a.name)).status).toBe(200);
    expect((await defer("attachments/nope")).status).toBe(404);
    const bob = await signUp(server.url, "listener");
    const foreign = await fetch(`${server.url}/api/v1/ai/transcribe/defer`, {
      method: "POST",
      headers: { Authorization: `Bearer ${bob.accessToken}`, "Content-Type": "application/json" },
      body: JSON.stringify({ attachment: a.name }),
    });
    expect(foreign.status).toBe(404);
    // Queued until the recording belongs to a memo.
    await new Promise((r) => setTimeout(r, 400));
    const memo = await alice.memos.createMemo({ memo: { content: "Spoken note", attachments: [{ name: a.name }] } });
    let text = "";
    for (let i = 0; i < 100 && text !== "Spoken note\n\nalpha bravo."; i++) {
      await new Promise((r) => setTimeout(r, 50));
      text = (await alice.memos.getMemo({ name: memo.name })).content;
    }
    expect(text).toBe("Spoken note\n\nalpha bravo.");
    const [att] = (await alice.memos.getMemo({ name: memo.name })).attachments;
    expect([att?.voiceTranscript, att?.voiceTranscriptPending]).toEqual(["alpha bravo.", false]);
  });
});
