// A voice memo in the real shell against the stand-in: its voice note in the object pane, whose time chips
// seek the recording in WebKitGTK, and whose mark button, pressed twice at one moment, adds and then
// removes one mark on the server; edited in the pane, the paragraphs that came from the recording carry
// time chips that play it from their stretch's start.
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import path from "node:path";
import { tmpdir } from "node:os";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import type { RunningServer } from "@quorvale/server";
import { OUT_DIR, makeProfile, openInPane, signInWithPassword, startDriverSession, waitFor, type DriverSession, type Profile } from "../src/harness";

const USER = "vera";
const PASSWORD = "vera-password";

/** Mono PCM16 WAV of `seconds` of a quiet tone. */
function wav(seconds: number, rate = 8000): Buffer {
  const frames = seconds * rate;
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
  for (let i = 0; i < frames; i++) out.writeInt16LE(Math.round(Math.sin(i / 10) * 3000), 44 + i * 2);
  return out;
}

const SENTENCES = [
  { text: "We met the supplier today.", start: 0, end: 3 },
  { text: "Prices go up in March.", start: 3.2, end: 6 },
  { text: "Next we compare two other offers.", start: 11, end: 15 },
  { text: "Finally the budget needs a review.", start: 24, end: 28 },
];
const TEXT = "We met the supplier today. Prices go up in March.\n\nNext we compare two other offers.\n\nFinally the budget needs a review.";

let server: RunningServer;
let serverDir: string;
let token = "";
let profile: Profile;
let app: DriverSession;
let memoName = "";
let audioName = "";
// A second voice memo, edited in the pane: a title line the recording never said, then the transcript.
const EDITED_TEXT = `Supplier call\n\n${TEXT}`;
let editedName = "";

async function call<T>(method: string, body: unknown): Promise<T> {
  const res = await fetch(`${server.url}/memos.api.v1.${method}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method}: ${res.status} ${await res.text()}`);
  return (await res.json()) as T;
}

beforeAll(async () => {
  const { startServer } = await import("@quorvale/server");
  serverDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-voice-memo-"));
  server = await startServer({ dataDir: serverDir, port: 0, log: () => {} });
  await fetch(`${server.url}/memos.api.v1.UserService/CreateUser`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ user: { username: USER, password: PASSWORD } }),
  });
  const signIn = await fetch(`${server.url}/memos.api.v1.AuthService/SignIn`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ passwordCredentials: { username: USER, password: PASSWORD } }),
  });
  token = ((await signIn.json()) as { accessToken: string }).accessToken;
  const voiceMemo = async (content: string) => {
    const form = new FormData();
    form.append("file", new Blob([new Uint8Array(wav(30))], { type: "audio/wav" }), "rec.wav");
    const up = await fetch(`${server.url}/upload/attachment`, { method: "POST", headers: { Authorization: `Bearer ${token}` }, body: form });
    const audio = ((await up.json()) as { name: string }).name;
    await call("AttachmentService/UpdateAttachment", { attachment: { name: audio, voiceTimeline: JSON.stringify({ sentences: SENTENCES }) }, updateMask: "voiceTimeline" });
    const { name } = await call<{ name: string }>("MemoService/CreateMemo", { memo: { content, visibility: "PRIVATE" } });
    await call("MemoService/SetMemoAttachments", { name, attachments: [{ name: audio }] });
    return { name, audio };
  };
  ({ name: memoName, audio: audioName } = await voiceMemo(TEXT));
  ({ name: editedName } = await voiceMemo(EDITED_TEXT));

  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url } });
  await app.driver.manage().window().setRect({ width: 1280, height: 1000 });
  await signInWithPassword(app, { username: USER, password: PASSWORD }, { english: true });
}, 180_000);

afterAll(async () => {
  await app?.close();
  profile?.dispose();
  await server?.close();
  if (serverDir) rmSync(serverDir, { recursive: true, force: true });
});

const js = <T>(body: string, ...args: unknown[]) => app.driver.executeScript<T>(body, ...args);

describe("voice memo in the object pane", () => {
  it("seeks the recording from a time chip and saves a mark pressed twice as added then removed", async () => {
    await app.find("[data-memo-name]", 60_000);
    const card = await openInPane(app, memoName, 60_000);
    const note = `${card} [data-testid=voice-note]`;
    await app.find(`${note} [data-testid=voice-paper-time-chip]`, 30_000);
    expect(await js<string[]>(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, `${note} [data-testid=voice-paper-time-chip]`)).toEqual(["0:00", "0:11", "0:24"]);
    const audio = `${note} [data-voice-memo] audio`;
    await waitFor(async () => ((await js<number>(`return document.querySelector(arguments[0])?.duration || 0`, audio)) > 29 ? true : undefined), 60_000, "the recording's length");
    await js(`document.querySelectorAll(arguments[0])[1].click()`, `${note} [data-testid=voice-paper-time-chip]`);
    await waitFor(async () => (Math.abs((await js<number>(`return document.querySelector(arguments[0]).currentTime`, audio)) - 11) < 0.5 ? true : undefined), 10_000, "the seek to 0:11");
    mkdirSync(OUT_DIR, { recursive: true });
    writeFileSync(path.join(OUT_DIR, "voice-memo-pane.png"), await app.driver.takeScreenshot(), "base64");

    // Two presses at the same moment, well within half a second of each other.
    const mark = `${note} [data-voice-memo] button[aria-label="Mark"]`;
    const between = await app.driver.executeAsyncScript<number>(
      `const [button, chips, done] = arguments; const b = document.querySelector(button);
       b.click();
       setTimeout(() => { const n = document.querySelectorAll(chips).length; b.click(); done(n); }, 150);`,
      mark,
      `${note} [data-testid=voice-paper-mark]`,
    );
    // one mark shown between the presses
    expect(between).toBe(1);
    const marksOnServer = async () => (await call<{ voiceMarks?: number[] }>("AttachmentService/GetAttachment", { name: audioName })).voiceMarks ?? [];
    // the first save lands a mark at 0:11, the second takes it away again
    await waitFor(async () => ((await marksOnServer()).length === 0 && (await js<number>(`return document.querySelectorAll(arguments[0]).length`, `${note} [data-testid=voice-paper-mark]`)) === 0 ? true : undefined), 20_000, "the marks saved");
    expect(await marksOnServer()).toEqual([]);
  });

  it("in the editor, the paragraphs from the recording get time chips that play it from their stretch's start", async () => {
    const card = await openInPane(app, editedName, 60_000);
    // a click on the transcript's text starts editing
    await app.find(`${card} [data-testid=voice-note] .voice-note-transcript [data-testid=voice-paper-time-chip]`, 30_000);
    await js(
      `const w = document.createTreeWalker(document.querySelector(arguments[0]), NodeFilter.SHOW_TEXT);
       while (w.nextNode() && !w.currentNode.data.includes("Next we compare"));
       w.currentNode.parentElement.click();`,
      `${card} .voice-note-transcript`,
    );
    const editor = "[data-testid=object-pane] [data-testid=memo-composer]:not([data-loading]) .cm-content";
    await app.find(`${editor} [data-testid=voice-anchor]`, 30_000);
    const chips = () =>
      js<Array<{ time: string; text: string; before: string }>>(
        `return [...document.querySelectorAll(arguments[0])].map((c) => { const w = c.closest(".cm-voice-anchor"); return { time: w.dataset.voiceTime, text: c.textContent, before: w.nextElementSibling ? w.nextElementSibling.textContent : "" }; });`,
        `${editor} [data-testid=voice-anchor]`,
      );
    // the title line came from no speech: no chip before it
    expect(await chips()).toEqual([
      { time: "0", text: "0:00", before: "We met the supplier today. Prices go up in March." },
      { time: "11", text: "0:11", before: "Next we compare two other offers." },
      { time: "24", text: "0:24", before: "Finally the budget needs a review." },
    ]);
    const playing = `return [...document.querySelectorAll("[data-testid=object-pane] audio")].filter((a) => !a.paused).map((a) => a.currentTime);`;
    await waitFor(async () => ((await js<number>(`return Math.max(0, ...[...document.querySelectorAll("[data-testid=object-pane] audio")].map((a) => a.duration || 0))`)) > 29 ? true : undefined), 60_000, "the recording's length");
    // a press of the user's (media may start only on one)
    await (await app.driver.findElements(By.css(`${editor} [data-testid=voice-anchor]`)))[2]!.click();
    const at = await waitFor(async () => {
      const times = await js<number[]>(playing);
      return times.length === 1 && times[0]! >= 24 ? times[0]! : undefined;
    }, 20_000, "the recording playing from 0:24").catch(async (e) => {
      const audio = await js(`return [...document.querySelectorAll("[data-testid=object-pane] audio")].map((a) => ({ paused: a.paused, t: a.currentTime, d: a.duration, slot: a.closest(".cm-audio-slot") ? "editor" : a.closest(".voice-note-dock") ? "dock" : "other" }))`);
      throw new Error(`${e}; players ${JSON.stringify(audio)}`);
    });
    expect(at).toBeLessThan(27);
    // the chip of the stretch being played is the active one
    await app.find(`${editor} .cm-voice-anchor[data-voice-time="24"][data-active]`, 10_000);
    expect(await js<number>(`return document.querySelectorAll(arguments[0]).length`, `${editor} .cm-voice-anchor[data-active]`)).toBe(1);
    writeFileSync(path.join(OUT_DIR, "voice-memo-editor-chips.png"), await app.driver.takeScreenshot(), "base64");
    await js(`document.querySelectorAll("[data-testid=object-pane] audio").forEach((a) => a.pause())`);
  });

  it("deletes the recording from the dock's menu after asking; the memo on the server loses it and its marker", async () => {
    const card = await openInPane(app, memoName, 60_000);
    const dock = `${card} [data-testid=voice-note] .voice-note-dock`;
    await (await app.find(`${dock} button[aria-label="More options"]`, 30_000)).click();
    await (await app.find(`${dock} [role=menuitem]:last-child`)).click();
    const dialog = await app.find("[role=alertdialog]");
    expect(await dialog.getText()).toContain("Delete this recording?");
    await js(`[...document.querySelectorAll("[role=alertdialog] button")].find((b) => b.textContent === "Delete").click()`);
    const onServer = () => call<{ content: string; attachments?: Array<{ name: string }> }>("MemoService/GetMemo", { name: memoName });
    await waitFor(async () => (((await onServer()).attachments ?? []).length === 0 ? true : undefined), 30_000, "the memo without its recording on the server");
    const memo = await onServer();
    // the composer never ran here: the text is the memo's own, without an audio marker
    expect(memo.content).toBe(TEXT);
    // the pane shows the memo as plain text now
    await waitFor(async () => ((await js<number>(`return document.querySelectorAll(arguments[0]).length`, `${card} [data-testid=voice-note]`)) === 0 ? true : undefined), 20_000, "the voice note gone");
    writeFileSync(path.join(OUT_DIR, "voice-memo-deleted.png"), await app.driver.takeScreenshot(), "base64");
  });
});
