// The voice pane in the real shell against the stand-in's recogniser. The test build's mock microphone
// plays a steady tone, which the recogniser hears as one word a second: words appear live, a mark, Space
// stops, and the saved memo opens in the pane with its transcript and its recording; the socket's
// failures fall back to the whole take or to segments.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Memo } from "@quorvale/proto";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn, type Account } from "../../web/tests/sync/testing/profile";
import { OUT_DIR, makeProfile, runInPage, signInWithPassword, startDriverSession, waitFor, waitForExit, warmUpAudio, type DriverSession, type Profile, closeAll } from "../src/harness";

let server: RunningServer;
let dataDir: string;
let account: Account;
let profile: Profile;
let app: DriverSession;
const serverLog: string[] = [];

const pane = "[data-testid=voice-pane]";
const paneText = () => app.driver.executeScript<string>(`return document.querySelector("${pane} [data-testid=voice-transcript]")?.textContent ?? ""`);
const phase = () => app.driver.executeScript<string | null>(`return document.querySelector("${pane}")?.getAttribute("data-phase") ?? null`);

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-voice-"));
  server = await startServer({ dataDir, port: 0, log: (line) => void serverLog.push(line), ai: {} });
  account = await createAccount(server.url);
  profile = makeProfile();
  // No sound server here: the engine plays Web Audio into a fake sink that keeps real time.
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url, GST_PLUGIN_FEATURE_RANK: "fakeaudiosink:MAX" } });
  await app.driver.manage().setTimeouts({ script: 60_000 });
  await signInWithPassword(app, account, { english: true });
  await warmUpAudio(app);
}, 180_000);

afterAll(() => closeAll({ app, profile, server, dataDir }));

const memoCard = "[data-testid=object-pane] [data-memo-name]";
const seconds = async () => {
  const t = await app.driver.executeScript<string>(`return document.querySelector("${pane} [data-testid=voice-status]")?.textContent ?? ""`);
  const m = /(\d+):(\d\d):(\d\d)/.exec(t);
  return m ? Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]) : 0;
};

/** Opens the voice pane as the quick-voice entry does (or through the list's "+" menu) and waits for the recording. */
async function startTake(fromMenu = false): Promise<void> {
  if (fromMenu) {
    await app.find("[data-testid=new-memo-button]", 30_000);
    // The list may still be settling: click until the menu stays open.
    await waitFor(
      async () => {
        if (!(await app.driver.executeScript<boolean>("return !!document.querySelector('[data-testid=new-memo-voice]')")))
          await app.driver.executeScript("document.querySelector('[data-testid=new-memo-button]').click()");
        await new Promise((r) => setTimeout(r, 300));
        return app.driver.executeScript<boolean>("return !!document.querySelector('[data-testid=new-memo-voice]')");
      },
      30_000,
      "the new-memo menu",
    );
    await (await app.find("[data-testid=new-memo-voice]")).click();
  } else await app.driver.executeScript(`window.dispatchEvent(new CustomEvent("desktop-new-memo", { detail: { voice: true } }))`);
  await app.find(pane, 30_000);
  await waitFor(async () => (await phase()) === "recording", 20_000, "the recording");
}

/** Stops with Space and answers the memo that opens in the pane. */
async function stopAndOpen(): Promise<Memo> {
  await (await app.find(pane)).sendKeys(" ");
  const name = await waitFor(async () => {
    const el = (await app.driver.findElements({ css: memoCard }))[0];
    const n = el ? await el.getAttribute("data-memo-name") : null;
    return n;
  }, 60_000, "the saved memo in the pane");
  const token = await signIn(server.url, account);
  return (await directClient(server.url, token).getMemo({ name })) as Memo;
}

describe("voice pane", () => {
  it("shows words live, marks, stops with Space and opens the saved memo with its recording", async () => {
    await startTake();
    await waitFor(async () => (await paneText()).includes("alpha"), 20_000, "the first live word").catch(async (e) => {
      throw new Error(`${e}; sessions ${JSON.stringify(server.testing.stt.sessions)}; pane ${await app.driver.executeScript("return document.querySelector('[data-testid=voice-pane]')?.innerText")}`);
    });
    await waitFor(async () => (await seconds()) >= 2, 10_000, "two seconds");
    await (await app.find(pane)).sendKeys("m");
    await app.find("[data-testid=voice-mark-label]", 5_000);
    await waitFor(async () => (await paneText()).includes("charlie"), 20_000, "more words");
    await app.screenshot(path.join(OUT_DIR, "voice-pane-recording.png"));
    const memo = await stopAndOpen();
    expect(memo.content).toMatch(/^alpha bravo charlie( [a-z]+)*\.$/);
    const [audio] = memo.attachments;
    expect(audio?.type).toBe("audio/mp4");
    const timeline = JSON.parse(audio!.voiceTimeline) as { sentences: { text: string }[] };
    expect(timeline.sentences.map((s) => s.text).join(" ")).toBe(memo.content);
    expect(audio!.voiceMarks).toHaveLength(1);
    expect(audio!.voiceMarks[0]).toBeGreaterThanOrEqual(2);
    const left = await runInPage(
      app,
      `const count = await new Promise((r) => { const q = indexedDB.open("quorvale-pending-recordings", 1); q.onsuccess = () => { const db = q.result; const g = db.transaction("recordings").objectStore("recordings").count(); g.onsuccess = () => { r(g.result); db.close(); }; }; });
       return [localStorage.getItem("quorvale.dictation-draft.v1"), count];`,
    );
    expect(left.ok).toEqual([null, 0]);
  });

  it("transcribes the whole take with its session id when the socket never says ready", async () => {
    server.testing.stt.next({ noReady: true });
    const before = server.testing.transcription.requests.length;
    await startTake();
    await waitFor(async () => (await seconds()) >= 3, 15_000, "three seconds");
    const sessionsBefore = server.testing.stt.sessions.length;
    const memo = await stopAndOpen();
    const session = server.testing.stt.sessions[sessionsBefore - 1]!.id;
    const finals = server.testing.transcription.requests.slice(before).filter((r) => r.mode === "final");
    expect(finals.map((r) => [r.session, /^voice-.*\.m4a$/.test(r.filename)])).toEqual([[session, true]]);
    // The stand-in transcribes a compressed take by its length: one word per 8,000 bytes.
    expect(memo.content).toMatch(/^alpha( [a-z]+)*\.$/);
  });

  it("falls back to segments after an error mid-take, carrying the live text", async () => {
    server.testing.stt.next({ errorAfterFrames: 10 });
    const before = server.testing.transcription.requests.length;
    const sessionsBefore = server.testing.stt.sessions.length;
    await startTake();
    const segments = () => server.testing.transcription.requests.slice(before).filter((r) => r.mode === "segment");
    await waitFor(async () => segments().length >= 2, 30_000, "two segments");
    const session = server.testing.stt.sessions[sessionsBefore]!.id;
    expect(segments().slice(0, 2).map((r) => [r.filename, r.seq, r.session])).toEqual([
      ["seg-1.wav", "1", session],
      ["seg-2.wav", "2", session],
    ]);
    await waitFor(async () => (await paneText()).includes("alpha"), 10_000, "the segments' live text");
    await stopAndOpen();
  });

  it("starts from the \"+\" menu and starts a new paragraph for a sentence after four seconds of silence", async () => {
    // The mock microphone's tone never pauses: the test silences its track for a while (a disabled track
    // gives silence to every reader of the stream).
    await runInPage(
      app,
      `const md = navigator.mediaDevices;
       if (!window.__voiceGum) {
         window.__voiceGum = md.getUserMedia.bind(md);
         md.getUserMedia = async (c) => { const s = await window.__voiceGum(c); window.__voiceStream = s; return s; };
       }`,
    );
    const mute = (on: boolean) => app.driver.executeScript(`window.__voiceStream.getAudioTracks().forEach((t) => (t.enabled = ${!on}))`);
    // This take starts from the "+" menu's voice entry.
    await startTake(true);
    await waitFor(async () => (await paneText()).includes("bravo"), 40_000, "two words").catch(async (e) => {
      throw new Error(`${e}; sessions ${JSON.stringify(server.testing.stt.sessions)}; pane ${await app.driver.executeScript("return document.querySelector('[data-testid=voice-pane]')?.innerText")}`);
    });
    await mute(true);
    const quiet = await seconds();
    await waitFor(async () => (await seconds()) >= quiet + 5, 15_000, "five seconds of silence");
    const words = async () => ((await paneText()).match(/[a-z]+/g) ?? []).length;
    const heard = await words();
    await mute(false);
    await waitFor(async () => (await words()) >= heard + 2, 20_000, "two words after the pause");
    const memo = await stopAndOpen();
    // The sentence before the pause is a paragraph of its own (a busy machine may break the tone later too).
    const [first, second] = memo.content.split("\n\n");
    expect(first).toMatch(/^alpha bravo( [a-z]+)*\.$/);
    expect(second).toMatch(/^[a-z]+( [a-z]+)*\.$/);
  });

  it("keeps the token out of the shell's output and log files, the page's console and the stand-in's log", async () => {
    // Every console line of the page from here on (the probe line shows the wrapper holds).
    const wrapped = await runInPage(
      app,
      `window.__voiceConsole = [];
       for (const k of ["log", "info", "warn", "error", "debug"]) {
         const f = console[k];
         console[k] = function (...a) { window.__voiceConsole.push(a.map((x) => { try { return typeof x === "string" ? x : JSON.stringify(x); } catch { return String(x); } }).join(" ")); return f.apply(this, a); };
       }
       console.info("voice-console-probe");
       return window.__voiceConsole.slice();`,
    );
    expect(wrapped.ok).toEqual(["voice-console-probe"]);
    const outputBefore = app.output().length;
    const logBefore = serverLog.length;
    const sessionsBefore = server.testing.stt.sessions.length;
    await startTake();
    await waitFor(async () => (await paneText()).includes("bravo"), 40_000, "two words");
    await stopAndOpen();
    expect(server.testing.stt.sessions.length).toBe(sessionsBefore + 1);
    const token = await app.driver.executeScript<string | null>(`return localStorage.getItem("memos_access_token")`);
    expect(token?.length).toBeGreaterThan(10);
    const logFiles = (function walk(dir: string): string[] {
      return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
        const p = path.join(dir, e.name);
        return e.isDirectory() ? walk(p) : e.name.endsWith(".log") ? readFileSync(p, "utf8").split("\n") : [];
      });
    })(profile.root);
    const sources: [string, string[]][] = [
      ["page console", await app.driver.executeScript<string[]>("return window.__voiceConsole.slice()")],
      ["shell output", app.output().slice(outputBefore)],
      ["shell log files", logFiles],
      ["stand-in log", serverLog.slice(logBefore)],
    ];
    for (const [where, lines] of sources) expect(lines.filter((l) => l.includes(token!) || l.includes("access_token=")), where).toEqual([]);
  });

  it("restores a take cut by a kill as its audio with the transcript owed, and saves only when asked", async () => {
    const token = await signIn(server.url, account);
    const client = directClient(server.url, token);
    const memoCount = async () => ((await client.listMemos({ pageSize: 1000 })) as { memos: Memo[] }).memos.length;
    const before = await memoCount();
    await startTake();
    await waitFor(async () => (await paneText()).includes("alpha"), 30_000, "the first live word").catch(async (e) => {
      throw new Error(`${e}; sessions ${JSON.stringify(server.testing.stt.sessions)}; pane ${await app.driver.executeScript("return document.querySelector('[data-testid=voice-pane]')?.innerText")}`);
    });
    // The running take's audio is written every 5 s: past two writes, then the process dies mid-take.
    await waitFor(async () => (await seconds()) >= 11, 20_000, "eleven seconds");
    const pid = (await app.invoke("qv_test_pid")).ok as number;
    process.kill(pid, "SIGKILL");
    await waitForExit(pid);
    await app.close();
    app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url, GST_PLUGIN_FEATURE_RANK: "fakeaudiosink:MAX" } });
    await app.driver.manage().setTimeouts({ script: 60_000 });
    // The sidebar's card shows the note's words on a line of their own and leads back to it.
    await app.find("[data-testid=voice-live-card] [data-testid=voice-live-line]", 60_000);
    const line = await app.driver.executeScript<{ text: string; width: number }>(
      `const el = document.querySelector("[data-testid=voice-live-card] [data-testid=voice-live-line]"); return { text: el.textContent, width: el.getBoundingClientRect().width };`,
    );
    expect(line.text).toMatch(/^alpha/);
    expect(line.width).toBeGreaterThan(120);
    await (await app.find("[data-testid=voice-live-card] button")).click();
    await app.find(`${pane} [data-testid=voice-receipt]`, 30_000);
    expect(await phase()).toBe("stopped");
    // The cut take's seconds count in the note's length.
    expect(await seconds()).toBeGreaterThanOrEqual(5);
    await app.screenshot(path.join(OUT_DIR, "voice-pane-restored.png"));
    // Nothing is saved by itself.
    await new Promise((r) => setTimeout(r, 3_000));
    expect(await memoCount()).toBe(before);
    const deferredBefore = server.testing.transcription.deferred.length;
    await (await app.find(`${pane} [data-testid=voice-receipt-save]`)).click();
    const name = await waitFor(async () => {
      const el = (await app.driver.findElements({ css: memoCard }))[0];
      return el ? await el.getAttribute("data-memo-name") : null;
    }, 60_000, "the saved memo in the pane");
    const memo = (await client.getMemo({ name })) as Memo;
    expect(memo.attachments.map((a) => a.type)).toEqual(["audio/mp4"]);
    const audio = memo.attachments[0]!;
    // The transcript is owed: the upload asks for it later, and it lands in the memo's text.
    await waitFor(async () => server.testing.transcription.deferred.slice(deferredBefore).includes(audio.name) || null, 30_000, "the deferred transcription");
    await waitFor(async () => /[a-z]/.test(((await client.getMemo({ name })) as Memo).content) || null, 30_000, "the owed transcript in the memo");
    // What a user gets from a take cut mid-way: the stored audio as it was written before the kill.
    const res = await fetch(`${server.url}/file/${audio.name}/${encodeURIComponent(audio.filename)}`, { headers: { Authorization: `Bearer ${token}` } });
    expect(res.status).toBe(200);
    const bytes = new Uint8Array(await res.arrayBuffer());
    expect(bytes.length).toBeGreaterThan(8_000);
    const file = path.join(dataDir, "cut-take.m4a");
    writeFileSync(file, bytes);
    // It decodes: the recorder's fragmented mp4 stands without its end, up to the last written fragment.
    const pcm = path.join(dataDir, "cut-take.pcm");
    const decoded = spawnSync(
      "gst-launch-1.0",
      ["-q", "filesrc", `location=${file}`, "!", "decodebin", "!", "audioconvert", "!", "audioresample", "!", "audio/x-raw,format=S16LE,channels=1,rate=16000", "!", "filesink", `location=${pcm}`],
      { timeout: 30_000, encoding: "utf8" },
    );
    expect(decoded.status, decoded.stderr).toBe(0);
    const decodedSeconds = readFileSync(pcm).length / 32_000;
    expect(decodedSeconds).toBeGreaterThanOrEqual(5);
    expect(decodedSeconds).toBeLessThanOrEqual(audio.voiceDurationSeconds + 6);
  });
});
