// Media in the real shell: the native waveform of stored recordings.
import { afterEach, describe, expect, it } from "vitest";
import path from "node:path";
import { mkdirSync, writeFileSync } from "node:fs";
import { makeProfile, startDriverSession, type DriverSession } from "../src/harness";

const APP_ID = "com.quorvale.desktop";

const cleanups: Array<() => Promise<void> | void> = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()!();
});

/** A mono PCM16 WAV: `loud` seconds of a full-scale square wave, then `quiet` seconds of silence. */
function wav(rate: number, loud: number, quiet: number): Buffer {
  const frames = Math.round((loud + quiet) * rate);
  const out = Buffer.alloc(44 + frames * 2);
  out.write("RIFF", 0);
  out.writeUInt32LE(36 + frames * 2, 4);
  out.write("WAVEfmt ", 8);
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(1, 22);
  out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate * 2, 28);
  out.writeUInt16LE(2, 32);
  out.writeUInt16LE(16, 34);
  out.write("data", 36);
  out.writeUInt32LE(frames * 2, 40);
  for (let i = 0; i < frames; i++) out.writeInt16LE(i < loud * rate ? (i % 2 ? 32767 : -32767) : 0, 44 + i * 2);
  return out;
}

describe("native waveform", () => {
  it("outlines a stored recording in 50 ms windows and refuses paths outside the data directory", async () => {
    const profile = makeProfile();
    cleanups.push(() => profile.dispose());
    const dataDir = path.join(profile.env.XDG_DATA_HOME, APP_ID);
    mkdirSync(path.join(dataDir, "attachments"), { recursive: true });
    writeFileSync(path.join(dataDir, "attachments", "L1_voice.wav"), wav(16_000, 2, 1));
    writeFileSync(path.join(profile.root, "outside.wav"), wav(16_000, 1, 0));
    const s: DriverSession = await startDriverSession(profile);
    cleanups.push(() => s.close());
    await s.find("#root > *", 60_000);

    const res = await s.invoke("audio_waveform", { path: "attachments/L1_voice.wav" });
    expect(res.err).toBeUndefined();
    const outline = res.ok as { sampleRate: number; windowSamples: number; frames: number; maxima: number[]; rms: number[] };
    expect(outline.sampleRate).toBe(16_000);
    expect(outline.windowSamples).toBe(800);
    expect(outline.frames).toBe(48_000);
    expect(outline.maxima).toHaveLength(60);
    expect(outline.maxima.slice(0, 40).every((m) => m > 0.99)).toBe(true);
    expect(outline.rms.slice(40).every((r) => r === 0)).toBe(true);

    for (const bad of ["../outside.wav", path.join(profile.root, "outside.wav"), "attachments/../../outside.wav", "attachments/none.wav"]) {
      const refused = await s.invoke("audio_waveform", { path: bad });
      expect(refused.err, bad).toMatch(/^forbidden path/);
    }
  });
});
