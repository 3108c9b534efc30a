// Voice in the real shell: the keep-alive commands, and which recorder types the engine records with
// the system's media plugins and the test build's mock microphone.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { makeProfile, runInPage, startDriverSession, type DriverSession, type Profile } from "../src/harness";

let profile: Profile;
let app: DriverSession;

beforeAll(async () => {
  profile = makeProfile();
  app = await startDriverSession(profile);
  await app.find("#root > *", 60_000);
}, 120_000);

afterAll(async () => {
  await app?.close();
  profile?.dispose();
});

describe("keep-alive commands", () => {
  it("answer null, check their arguments and refuse a misspelt name", async () => {
    const cases: [string, Record<string, unknown>, { ok?: unknown; err?: string }][] = [
      ["start_keep_alive", { title: "Recording", text: "Recording continues while the screen is locked" }, { ok: null }],
      ["update_keep_alive", { title: "Finishing transcription", text: "later" }, { ok: null }],
      ["stop_keep_alive", {}, { ok: null }],
      ["start_keep_alive", { text: "t" }, { err: "invalid args `title` for command `start_keep_alive`: command start_keep_alive missing required key title" }],
      ["stop_keep_alives", {}, { err: "Command plugin:quorvale-voice|stop_keep_alives not allowed by ACL" }],
    ];
    for (const [cmd, args, want] of cases) expect(await app.invoke(`plugin:quorvale-voice|${cmd}`, args), cmd).toEqual(want);
  });
});

describe("recorder types", () => {
  it("records with the first type the engine supports", async () => {
    const r = await runInPage(
      app,
      `const types = ["audio/webm;codecs=opus", "audio/webm", "audio/ogg;codecs=opus", "audio/mp4"];
       const out = {};
       const stream = await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: true, noiseSuppression: true, sampleRate: 44100 } });
       for (const t of types) {
         if (!MediaRecorder.isTypeSupported(t)) { out[t] = "unsupported"; continue; }
         const rec = new MediaRecorder(stream, { mimeType: t, audioBitsPerSecond: 64000 });
         const chunks = [];
         rec.ondataavailable = (e) => e.data.size && chunks.push(e.data);
         const stopped = new Promise((r) => (rec.onstop = r));
         rec.start(500);
         await new Promise((r) => setTimeout(r, 1500));
         rec.stop();
         await stopped;
         out[t] = new Blob(chunks).size;
       }
       stream.getTracks().forEach((t) => t.stop());
       out.worklet = typeof AudioWorkletNode;
       return out;`,
    );
    console.log("[voice] recorder types:", JSON.stringify(r));
    expect(r.err).toBeUndefined();
    expect(r.ok.worklet).toBe("function");
    // The session picks the first supported type of the list: it must record (about 8 KB a second).
    const types = ["audio/webm;codecs=opus", "audio/webm", "audio/ogg;codecs=opus", "audio/mp4"];
    const first = types.find((t) => r.ok[t] !== "unsupported");
    expect(first).toBeDefined();
    expect(r.ok[first!]).toBeGreaterThan(4_096);
  });
});
