// Media in the real shell: the native waveform of stored recordings; against the stand-in, a video on a
// stream address and the attachments page (month groups, download limits, unused attachments, offline).
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import path from "node:path";
import { tmpdir } from "node:os";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import Database from "better-sqlite3";
import type { RunningServer } from "@quorvale/server";
import {
  OUT_DIR,
  REPO_ROOT,
  allWindowsOf,
  makeProfile,
  openInPane,
  paintedWindowStats,
  signInWithPassword,
  startDriverSession,
  switchToWindow,
  waitFor,
  windowName,
  type DriverSession,
} from "../src/harness";
import { ForwardingProxy } from "../src/proxy";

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

// ---------------------------------------------------------------- against the stand-in

const USER = "mira";
const PASSWORD = "mira-password";
// A 2 x 2 PNG: small, but a real picture for the stand-in's thumbnails.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR42mPgqjgBRAwQCgAhLgUpt9aQegAAAABJRU5ErkJggg==",
  "base64",
);
const MARCH = Date.UTC(2024, 2, 15) / 1000;
const MAY = Date.UTC(2024, 4, 15) / 1000;

describe("attachments page and video against the stand-in", () => {
  let server: RunningServer;
  let serverDir: string;
  let proxy: ForwardingProxy;
  let token = "";
  let otherToken = "";
  const ids = { gallery: [] as string[], shared: "", video: "", unused: [] as string[], docs: [] as string[] };
  /** Thumbnail requests through the proxy: when each started and ended. */
  const thumbs: Array<{ uid: string; start: number; end?: number }> = [];
  let holdThumbs = false;
  let videoMemo = "";

  async function call<T>(method: string, body: unknown, bearer = token): Promise<T> {
    const res = await fetch(`${server.url}/memos.api.v1.${method}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${bearer}` },
      body: JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`${method}: ${res.status} ${await res.text()}`);
    return (await res.json()) as T;
  }
  async function upload(filename: string, type: string, bytes: Buffer): Promise<string> {
    const form = new FormData();
    form.append("file", new Blob([new Uint8Array(bytes)], { type }), filename);
    const res = await fetch(`${server.url}/upload/attachment`, { method: "POST", headers: { Authorization: `Bearer ${token}` }, body: form });
    if (!res.ok) throw new Error(`upload: ${res.status}`);
    return ((await res.json()) as { name: string }).name.replace(/^attachments\//, "");
  }
  async function memoWith(content: string, uids: string[], archived = false): Promise<string> {
    const { name } = await call<{ name: string }>("MemoService/CreateMemo", { memo: { content, visibility: "PRIVATE" } });
    await call("MemoService/SetMemoAttachments", { name, attachments: uids.map((u) => ({ name: `attachments/${u}` })) });
    if (archived) await call("MemoService/UpdateMemo", { memo: { name, state: "ARCHIVED" }, updateMask: "state" });
    return name;
  }

  beforeAll(async () => {
    const { startServer } = await import("@quorvale/server");
    serverDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-media-"));
    server = await startServer({ dataDir: serverDir, port: 0, log: () => {} });
    const signUp = async (username: string, password: string) => {
      await fetch(`${server.url}/memos.api.v1.UserService/CreateUser`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ user: { username, password } }),
      });
      const res = await fetch(`${server.url}/memos.api.v1.AuthService/SignIn`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ passwordCredentials: { username, password } }),
      });
      return ((await res.json()) as { accessToken: string }).accessToken;
    };
    token = await signUp(USER, PASSWORD);
    otherToken = await signUp("otto", "otto-password");
    // Seven pictures of an archived memo (not on the home list) in March; one picture and the video of a
    // listed memo in May; fifty documents so that the first page leaves more; three attachments of no memo.
    for (let i = 0; i < 7; i++) ids.gallery.push(await upload(`g${i}.png`, "image/png", PNG));
    await memoWith("Gallery", ids.gallery, true);
    ids.shared = await upload("shared.png", "image/png", PNG);
    ids.video = await upload("bars.webm", "video/webm", readFileSync(path.join(REPO_ROOT, "e2e/fixtures/media/bars.webm")));
    videoMemo = await memoWith(`Video day\n\n<!--video:attachments/${ids.video}-->`, [ids.shared, ids.video]);
    for (let i = 0; i < 50; i++) ids.docs.push(await upload(`note-${i}.txt`, "text/plain", Buffer.from(`note ${i}`)));
    await memoWith("Documents", ids.docs, true);
    for (let i = 0; i < 3; i++) ids.unused.push(await upload(`stray-${i}.txt`, "text/plain", Buffer.from(`stray ${i}`)));
    const db = new Database(path.join(serverDir, "standin.db"));
    const at = db.prepare("UPDATE attachment SET create_time = ? WHERE uid = ?");
    // the gallery newer than the documents, so that its seven tiles are on the first page
    ids.docs.forEach((u, i) => at.run(MARCH + i, u));
    ids.gallery.forEach((u, i) => at.run(MARCH + 100 + i, u));
    [ids.shared, ids.video].forEach((u, i) => at.run(MAY + i, u));
    ids.unused.forEach((u, i) => at.run(MAY + 1000 + i, u));
    db.close();

    proxy = new ForwardingProxy(server.url, {
      onRequest: (req) => {
        const m = /^\/file\/attachments\/([^/]+)\/[^/?]+\?thumbnail=256/.exec(req.url ?? "");
        if (!m) return;
        const entry: (typeof thumbs)[number] = { uid: m[1]!, start: performance.now() };
        thumbs.push(entry);
        return { end: () => void (entry.end = performance.now()) };
      },
      // Picture downloads are held long enough that the page's limit on them shows.
      holdMs: (req) => (holdThumbs && /\?thumbnail=256/.test(req.url ?? "") ? 700 : 0),
    });
    await proxy.start();
  }, 180_000);

  afterAll(async () => {
    await proxy?.stop();
    await server?.close();
    if (serverDir) rmSync(serverDir, { recursive: true, force: true });
  });

  async function signedIn(): Promise<DriverSession> {
    const profile = makeProfile();
    cleanups.push(() => profile.dispose());
    const s = await startDriverSession(profile, { env: { QV_TEST_API_BASE: proxy.base } });
    cleanups.push(() => s.close());
    await s.driver.manage().window().setRect({ width: 1280, height: 1000 });
    await signInWithPassword(s, { username: USER, password: PASSWORD }, { english: true });
    return s;
  }
  const js = <T>(s: DriverSession, body: string, ...args: unknown[]) => s.driver.executeScript<T>(body, ...args);

  it("plays a video through a stream token and refuses another user's file and stream", async () => {
    const s = await signedIn();
    // inline media are drawn on full-text surfaces: the memo's own window
    const main = await s.driver.getWindowHandle();
    await s.find("[data-memo-name]", 60_000);
    const opened = (await s.invoke("open_note_window", { name: videoMemo })) as { ok?: { label: string; title: string }; err?: string };
    expect(opened.err).toBeUndefined();
    await switchToWindow(s, main, opened.ok!.label);
    // the window's content renders once more when the memo arrives: click what stands then
    await waitFor(
      async () => {
        try {
          await (await s.find('[data-video-state="idle"] button', 60_000)).click();
          return true;
        } catch {
          return (await js<boolean>(s, "return !!document.querySelector('[data-video-state=ready], [data-video-state=loading]')")) || undefined;
        }
      },
      60_000,
      "the poster clicked",
    );
    const video = await s.find('[data-video-state="ready"] video', 30_000);
    expect(await video.getAttribute("src")).toMatch(new RegExp(`/file/attachments/${ids.video}/stream\\?token=[A-Za-z0-9_-]+$`));
    await waitFor(async () => ((await js<number>(s, "return arguments[0].currentTime", video)) > 0.5 ? true : undefined), 30_000, "the video playing");
    await js(s, "arguments[0].pause(); arguments[0].scrollIntoView({ block: 'center' })", video);
    const pid = ((await s.invoke("qv_test_pid")) as { ok: number }).ok;
    const win = await waitFor(
      () =>
        allWindowsOf(pid).find((id) => {
          try {
            // the window is named after the memo once the page has it
            return [opened.ok!.title, "Video day"].includes(windowName(id));
          } catch {
            return false;
          }
        }),
      10_000,
      "the note window",
    );
    const shot = await paintedWindowStats(win, path.join(OUT_DIR, "media-video.png"));
    expect(shot.colours).toBeGreaterThan(20);

    // The stream address opens this video for its holder only: not another attachment, not after another user asks.
    const src = (await video.getAttribute("src"))!;
    const streamed = await fetch(src.replace(/^http:\/\/127\.0\.0\.1:\d+/, server.url));
    expect(streamed.status).toBe(200);
    expect((await streamed.arrayBuffer()).byteLength).toBe(readFileSync(path.join(REPO_ROOT, "e2e/fixtures/media/bars.webm")).length);
    const other = src.replace(ids.video, ids.shared).replace(/^http:\/\/127\.0\.0\.1:\d+/, server.url);
    expect((await fetch(other)).status).toBe(404);
    const asOther = { headers: { Authorization: `Bearer ${otherToken}` } };
    expect((await fetch(`${server.url}/file/attachments/${ids.video}/bars.webm`, asOther)).status).toBe(404);
    const tokenForOther = await fetch(`${server.url}/file/attachments/${ids.video}/stream-token`, { method: "POST", ...asOther, body: "{}" });
    expect(tokenForOther.status).toBe(404);
  });

  it("groups the page by month, loads more, deletes unused attachments, and lists everything offline", async () => {
    const s = await signedIn();
    // the listed memo's picture, shown on its card first (in the object pane: list rows are digests): the
    // page's tile reuses that download and its address
    await s.find("[data-memo-name]", 60_000);
    await openInPane(s, videoMemo, 60_000);
    await waitFor(async () => (thumbs.some((t) => t.uid === ids.shared && t.end) ? true : undefined), 60_000, "the card's thumbnail");
    const cardSrc = await waitFor(
      () => js<string | null>(s, `return document.querySelector('[data-testid=object-pane] [data-attachments-block] img')?.getAttribute('src') ?? null`).then((v) => v || undefined),
      30_000,
      "the card's picture",
    );
    holdThumbs = true;
    thumbs.length = 0;
    await js(s, "location.hash = '#/attachments'");
    await s.find("[data-testid=page-attachments] section[data-month]", 60_000);
    expect(await js<string[]>(s, "return [...document.querySelectorAll('section[data-month]')].map((e) => e.dataset.month)")).toEqual(["2024-05", "2024-03"]);
    expect(await js<string>(s, "return document.querySelector('section[data-month] h2').textContent")).toBe("May 2024");
    expect(Number(await js<string>(s, "return document.querySelector('[data-testid=page-attachments]').dataset.unusedCount"))).toBe(3);

    // Seven tiles: six downloads at once, the seventh only after one of them ended.
    await waitFor(async () => (thumbs.filter((t) => t.end).length >= 7 ? true : undefined), 60_000, "the seven thumbnails");
    const gallery = thumbs.filter((t) => ids.gallery.includes(t.uid)).sort((a, b) => a.start - b.start);
    expect(gallery).toHaveLength(7);
    const firstEnd = Math.min(...gallery.slice(0, 6).map((t) => t.end!));
    expect(gallery[6]!.start).toBeGreaterThanOrEqual(firstEnd);
    expect(Math.max(...gallery.slice(0, 6).map((t) => t.start))).toBeLessThan(firstEnd);
    holdThumbs = false;
    // ...and the picture already on the card came from memory, under the same object address
    expect(thumbs.filter((t) => t.uid === ids.shared)).toHaveLength(0);
    expect(await js<string>(s, `return document.querySelector('[data-image-tile="attachments/${ids.shared}"] img').getAttribute('src')`)).toBe(cardSrc);

    // Fifty-nine used attachments: a second page is there to load.
    const more = await s.find("[data-testid=load-more]", 30_000);
    expect(await more.getText()).toBe("加载更多");

    // Three unused deleted: the count drops by three and the stand-in holds none of them.
    await (await s.find('[aria-label="打开筛选"]')).click();
    await (await s.find("[data-testid=open-unused]")).click();
    for (const u of ids.unused) await (await s.find(`[data-unused="attachments/${u}"]`)).click();
    await (await s.find("[data-testid=delete-unused]")).click();
    await (await s.find("[data-testid=confirm-delete]")).click();
    await waitFor(
      async () => ((await js<string>(s, "return document.querySelector('[data-testid=page-attachments]').dataset.unusedCount")) === "0" ? true : undefined),
      30_000,
      "the unused count at zero",
    );
    const left = await call<{ attachments: Array<{ name: string }> }>("AttachmentService/ListAttachments", { pageSize: 1000 });
    expect(left.attachments.filter((a) => ids.unused.some((u) => a.name.endsWith(u)))).toEqual([]);

    // Offline (no server, and the web view told so): every local attachment at once, no "加载更多".
    const local = (await s.invoke("plugin:sql|select", {
      db: "sqlite:quorvale-local.db",
      query: "SELECT COUNT(*) AS n FROM attachment a JOIN memo m ON m.name = a.memo_name WHERE a.sync_status != 'pending_delete'",
      values: [],
    })) as { ok?: Array<{ n: number }>; err?: string };
    await proxy.stop();
    try {
      await js(s, "Object.defineProperty(Navigator.prototype, 'onLine', { configurable: true, get: () => false }); window.dispatchEvent(new Event('offline')); location.hash = '#/'");
      await s.find("[data-testid=page-home]", 30_000);
      await js(s, "location.hash = '#/attachments'");
      await s.find("[data-testid=page-attachments] section[data-month]", 60_000);
      const shown = await js<number>(s, "return document.querySelectorAll('[data-image-tile], [data-doc-row], [data-audio-card]').length");
      expect(local.err).toBeUndefined();
      expect(shown).toBe(local.ok![0]!.n);
      expect(shown).toBeGreaterThan(50);
      expect(await js<boolean>(s, "return [...document.querySelectorAll('button')].some((b) => b.textContent === '加载更多')")).toBe(false);
    } finally {
      await proxy.start();
    }
  });
});
