// Attachments in the real shell against the stand-in: a photo dropped while the network is gone (or while
// the server cannot be reached though the web view says online) is staged in the data directory and
// reaches the server with the memo once it is back; a picture whose marker is removed and pasted back
// before the next sync is kept, and one removed for good is deleted by that sync; what the uploader sends
// (a large photo as JPEG, audio in 1 MiB chunks, a taken name numbered); a video whose upload ends after
// its memo was left lands when the memo is opened again, also after a restart.
import { existsSync, mkdtempSync, readdirSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { Code } from "@connectrpc/connect";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn, type Account } from "../../web/tests/sync/testing/profile";
import sharp from "sharp";
import { OUT_DIR, callProbe, makeProfile, standInCall, startDriverSession, signInWithPassword, waitFor, waitForExit, type DriverSession, type Profile, closeAll } from "../src/harness";
import { ForwardingProxy, type ProxyHooks } from "../src/proxy";

let server: RunningServer;
let dataDir: string;
let account: Account;
let proxy: ForwardingProxy;
/** What the proxy does with requests; a test sets a rule and takes it away again. */
const proxyHooks: ProxyHooks = {};
let profile: Profile;
let app: DriverSession;

interface Row {
  name: string;
  content: string;
  sync_status: string;
}
interface AttachmentRow {
  name: string;
  memo_name: string;
  sync_status: string;
  local_path: string | null;
  remote_name: string | null;
  prev_local_name: string | null;
  filename: string;
}

const inPage = <T>(global: string, method: string, ...args: unknown[]) => callProbe<T>(app, global, method, ...args);

const store = <T>(method: string, ...args: unknown[]) => inPage<T>("__QV_SYNC_PROBE__", method, ...args);
const composer = <T>(method: string, ...args: unknown[]) => inPage<T>("__QV_COMPOSER_PROBE__", method, ...args);
const probeEditor = "[data-testid=probe-composer]";
const homeEditor = "[data-testid=memo-composer]:not([data-memo])";

async function attachmentRows(memoName: string): Promise<AttachmentRow[]> {
  const loaded = await app.invoke("plugin:sql|load", { db: "sqlite:quorvale-local.db" });
  const r = await app.invoke("plugin:sql|select", {
    db: typeof loaded.ok === "string" && loaded.ok ? loaded.ok : "sqlite:quorvale-local.db",
    query: "SELECT name, memo_name, sync_status, local_path, remote_name, prev_local_name, filename FROM attachment WHERE memo_name = ? ORDER BY rowid",
    values: [memoName],
  });
  if (r.err !== undefined) throw new Error(r.err);
  return r.ok as AttachmentRow[];
}

async function direct() {
  return directClient(server.url, await signIn(server.url, account));
}

async function serverMemo(name: string) {
  try {
    return await (await direct()).getMemo({ name });
  } catch (e) {
    if ((e as { code?: Code }).code === Code.NotFound) return null;
    throw e;
  }
}

async function fileStatus(attachment: string, filename: string): Promise<number> {
  const res = await fetch(`${server.url}/file/${attachment}/${encodeURIComponent(filename)}`, {
    headers: { Authorization: `Bearer ${await signIn(server.url, account)}` },
  });
  await res.arrayBuffer();
  return res.status;
}

/** The network as the page sees it: the proxy in front of the stand-in, and the web view's online flag. */
async function setOnline(online: boolean): Promise<void> {
  if (online) await proxy.start();
  else await proxy.stop();
  await app.driver.executeScript(
    `const online = arguments[0];
     Object.defineProperty(Navigator.prototype, "onLine", { configurable: true, get: () => online });
     window.dispatchEvent(new Event(online ? "online" : "offline"));`,
    online,
  );
}

interface DroppedFile {
  name: string;
  type: string;
  bytes: Buffer;
}

/** Drops the files, in this order, at the end of the probe composer's text. */
async function dropFiles(files: DroppedFile[]): Promise<void> {
  const r = await app.driver.executeAsyncScript<{ err?: string }>(
    `const [files, done] = arguments;
     try {
       const dt = new DataTransfer();
       for (const f of files) dt.items.add(new File([Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0))], f.name, { type: f.type }));
       const lines = document.querySelectorAll("${probeEditor} .cm-line");
       const r = lines[lines.length - 1].getBoundingClientRect();
       const target = document.querySelector("${probeEditor} .cm-content");
       target.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, clientX: r.right - 1, clientY: r.top + r.height / 2, bubbles: true, cancelable: true }));
       done({});
     } catch (e) { done({ err: String(e) }); }`,
    files.map((f) => ({ name: f.name, type: f.type, base64: f.bytes.toString("base64") })),
  );
  if (r.err) throw new Error(r.err);
}

/** A two-colour PNG of width × height. */
async function png(width: number, height: number): Promise<Buffer> {
  const half = await sharp({ create: { width: Math.ceil(width / 2), height, channels: 3, background: "#2060c0" } }).png().toBuffer();
  return sharp({ create: { width, height, channels: 3, background: "#c03020" } })
    .composite([{ input: half, left: 0, top: 0 }])
    .png()
    .toBuffer();
}

async function dropPicture(name: string, width: number, height: number): Promise<void> {
  await dropFiles([{ name, type: "image/png", bytes: await png(width, height) }]);
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** The PNG grown to exactly `size` bytes by a private ancillary chunk before its end (decoders skip it). */
function paddedPng(image: Buffer, size: number): Buffer {
  const iend = image.length - 12;
  const data = Buffer.alloc(size - image.length - 12, 0x20);
  const typeAndData = Buffer.concat([Buffer.from("qvPd", "latin1"), data]);
  const head = Buffer.alloc(4);
  head.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(typeAndData));
  return Buffer.concat([image.subarray(0, iend), head, typeAndData, crc, image.subarray(iend)]);
}

/** Bytes no compressor shortens much, the same for a given length. */
function noise(length: number): Buffer {
  const out = Buffer.alloc(length);
  let x = 0x9e3779b9;
  for (let i = 0; i < length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out[i] = x & 0xff;
  }
  return out;
}

async function fileBytes(attachment: string, filename: string): Promise<Buffer> {
  const res = await fetch(`${server.url}/file/${attachment}/${encodeURIComponent(filename)}`, {
    headers: { Authorization: `Bearer ${await signIn(server.url, account)}` },
  });
  if (!res.ok) throw new Error(`file ${attachment}: ${res.status}`);
  return Buffer.from(await res.arrayBuffer());
}

/** A memo made on the server, once the mirror has it. */
async function serverMadeMemo(content: string): Promise<string> {
  const created = await (await direct()).createMemo({ memo: { content } });
  await waitFor(async () => (await store<Row | null>("row", created.name)) !== null, 40_000, "the memo in the mirror");
  return created.name;
}

async function openMemo(name: string): Promise<void> {
  await composer("mount", { memoName: name, autosaveOnly: true });
  await app.find(`${probeEditor} [data-testid=memo-composer]:not([data-loading]) .cm-content`, 30_000);
  // The editor's actions come a moment after its content shows.
  await waitFor(async () => (await composer<string | null>("editorText")) !== null, 30_000, "the editor's actions");
}

/** Files under the profile whose path ends with `relative` (the data directory's place is the shell's). */
function onDisk(relative: string): string | null {
  const walk = (dir: string): string | null => {
    for (const entry of readdirSync(dir)) {
      const p = path.join(dir, entry);
      if (p.endsWith(relative)) return p;
      if (statSync(p).isDirectory()) {
        const hit = walk(p);
        if (hit) return hit;
      }
    }
    return null;
  };
  return walk(profile.root);
}

async function openApp(): Promise<void> {
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: proxy.base } });
  await app.driver.manage().setTimeouts({ script: 120_000 });
  await app.driver.manage().window().setRect({ width: 1200, height: 900 });
}

/** Signed in, the engine running and both probes there. */
async function ready(): Promise<void> {
  await app.find("[data-testid=sidebar]", 60_000);
  await waitFor(
    async () =>
      (await app.driver.executeScript<boolean>("return !!window.__QV_SYNC_PROBE__ && !!window.__QV_COMPOSER_PROBE__")) &&
      (await store<string>("syncUser")) === account.user,
    60_000,
    "the probes and the sync engine",
  );
}

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-attach-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  account = await createAccount(server.url);
  proxy = new ForwardingProxy(server.url, proxyHooks);
  await proxy.start();
  profile = makeProfile();
  await openApp();
  await signInWithPassword(app, account, { english: true, ready: null });
  await ready();
}, 240_000);

afterAll(() => closeAll({ app, profile, proxy, server, dataDir }));

describe("a video still uploading when the user opens another memo", () => {
  it("lands through the backfill queue when its memo is opened again, also after a restart", async () => {
    const first = await serverMadeMemo(`Backfill first ${Date.now()}`);
    const second = await serverMadeMemo(`Backfill second ${Date.now()}`);
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let arrived = false;
    // A video this small goes by CreateAttachment: the upload route takes audio and files of 3 MiB and up.
    proxyHooks.gate = (req) => {
      if (!req.url?.endsWith("/CreateAttachment")) return undefined;
      arrived = true;
      return held;
    };
    let name: string;
    try {
      await openMemo(first);
      await dropFiles([{ name: "clip.mp4", type: "video/mp4", bytes: noise(120_000) }]);
      await waitFor(() => arrived, 90_000, "the video's upload at the proxy");
      await openMemo(second);
      release();
      const entry = await waitFor(async () => (await backfillQueue()).find((e) => e.memoName === first) ?? null, 30_000, "the memo's backfill entry");
      expect(entry.attachments).toHaveLength(1);
      name = entry.attachments[0]!.name;
      // The memo left is untouched meanwhile: nothing lands in the memo that was opened instead.
      expect((await serverMemo(first))!.content).not.toContain(name);
      expect(await composer<string>("editorText")).not.toContain(name);
    } finally {
      release();
      delete proxyHooks.gate;
    }
    await composer("unmount");
    await restart();
    expect((await backfillQueue()).find((e) => e.memoName === first)?.attachments.map((a) => a.name)).toEqual([name]);

    await openMemo(first);
    await waitFor(async () => (await composer<string>("editorText")).includes(`<!--video:${name}`), 30_000, "the marker in the reopened memo");
    const saved = await waitFor(
      async () => {
        const m = await serverMemo(first);
        return m && m.content.includes(`<!--video:${name}`) && m.attachments.some((a) => a.name === name) ? m : null;
      },
      60_000,
      "the memo on the server with its video",
    );
    expect(saved.content.startsWith("Backfill first")).toBe(true);
    // Taken once the save carrying it succeeded.
    await waitFor(async () => !(await backfillQueue()).some((e) => e.memoName === first), 30_000, "the entry confirmed and dropped");
    await composer("unmount");
  }, 240_000);
});

describe("a photo dropped while offline", () => {
  it("is staged with a local marker, then uploaded, renamed with its width, created and linked once the server is back", async () => {
    await setOnline(false);
    try {
      const text = `Offline photo ${Date.now()}`;
      await (await app.find(`${homeEditor} .cm-content`, 30_000)).click();
      await app.driver.actions({ async: true }).sendKeys(text).perform();
      await (await app.find(`${homeEditor} [data-testid=composer-send]`)).click();
      const memo = await waitFor(async () => (await store<Row[]>("rows")).find((r) => r.content === text), 15_000, "the local memo");
      expect(memo.sync_status).toBe("pending_create");

      await openMemo(memo.name);
      await dropPicture("beach.png", 320, 240);
      const staged = await waitFor(async () => (await attachmentRows(memo.name))[0], 15_000, "the staged row");
      expect(staged).toMatchObject({ sync_status: "pending_create", remote_name: null, filename: "beach.png" });
      expect(staged.name).toMatch(/^attachments\/[0-9A-Za-z]{22}$/);
      expect(existsSync(onDisk(staged.local_path!) ?? "")).toBe(true);
      await waitFor(async () => (await composer<string>("editorText")).includes(`<!--img:${staged.name}-->`), 15_000, "the local marker");
      // The user narrows the picture; the text is saved locally.
      await composer("setText", `${text}\n\n<!--img:${staged.name} width=50-->`);
      await waitFor(async () => (await store<Row>("row", memo.name)).content.includes("width=50"), 15_000, "the local save");
      await app.screenshot(path.join(OUT_DIR, "attachments-offline-staged.png"));
      await composer("unmount");
      expect(await serverMemo(memo.name)).toBeNull();
    } finally {
      await setOnline(true);
    }
    const memo = (await store<Row[]>("rows")).find((r) => r.content.startsWith("Offline photo"))!;
    const uploaded = await waitFor(
      async () => {
        const m = await serverMemo(memo.name);
        return m && m.attachments.length === 1 ? m : null;
      },
      90_000,
      "the memo and its photo on the server",
    );
    const a = uploaded.attachments[0]!;
    expect(uploaded.content).toBe(`${memo.content.split("\n")[0]}\n\n<!--img:${a.name} width=50-->`);
    const [row] = await attachmentRows(memo.name);
    expect(row).toMatchObject({ sync_status: "synced", name: a.name, remote_name: a.name });
    expect(await fileStatus(a.name, a.filename)).toBe(200);
    await waitFor(async () => (await store<Row>("row", memo.name)).content.includes(`<!--img:${a.name} width=50-->`), 30_000, "the local text renamed");
  });
});

describe("removing an uploaded picture", () => {
  it("deletes nothing when the marker is pasted back before the next sync, and deletes it after one sync otherwise", async () => {
    const created = await (await direct()).createMemo({ memo: { content: "Picture memo" } });
    await waitFor(async () => (await store<Row | null>("row", created.name)) !== null, 40_000, "the memo in the mirror");
    await openMemo(created.name);
    await dropPicture("keep.png", 200, 100);
    const withPicture = await waitFor(
      async () => {
        const m = await serverMemo(created.name);
        return m && m.attachments.length === 1 && m.content.includes("<!--img:") ? m : null;
      },
      // A loaded machine may take the upload into the next sync cycle.
      90_000,
      "the picture on the server",
    );
    const picture = withPicture.attachments[0]!;
    const marker = `<!--img:${picture.name}-->`;
    // Cut and pasted back while the editor is open, then closed: the picture stays.
    await composer("setText", "Picture memo");
    await waitFor(async () => (await store<Row>("row", created.name)).content === "Picture memo", 15_000, "the cut saved");
    await composer("setText", `Picture memo\n\n${marker}`);
    await waitFor(async () => (await store<Row>("row", created.name)).content.includes(marker), 15_000, "the paste saved");
    await composer("unmount");
    await waitFor(async () => (await serverMemo(created.name))?.content.includes(marker) ?? false, 30_000, "the server text");
    await new Promise((r) => setTimeout(r, 3_000));
    expect(await fileStatus(picture.name, picture.filename)).toBe(200);
    expect((await serverMemo(created.name))!.attachments.map((x) => x.name)).toEqual([picture.name]);

    // Removed for good: the last save lets it go and the next sync deletes it.
    await openMemo(created.name);
    await waitFor(async () => (await composer<string | null>("editorText")) === `Picture memo\n\n${marker}`, 20_000, "the memo in the editor");
    await composer("setText", "Picture memo, no picture");
    await waitFor(async () => (await store<Row>("row", created.name)).content === "Picture memo, no picture", 15_000, "the removal saved");
    await composer("unmount");
    await waitFor(async () => (await fileStatus(picture.name, picture.filename)) === 404, 60_000, "the picture deleted on the server");
    expect((await serverMemo(created.name))!.attachments).toEqual([]);
    expect(await attachmentRows(created.name)).toEqual([]);
  }, 240_000);
});

describe("a photo dropped while the server cannot be reached but the web view says online", () => {
  it("is staged like an offline one and reaches the server once it is back", async () => {
    const memoName = await serverMadeMemo(`Unreachable ${Date.now()}`);
    await openMemo(memoName);
    await proxy.stop();
    try {
      expect(await app.driver.executeScript<boolean>("return navigator.onLine")).toBe(true);
      await dropPicture("harbour.png", 240, 160);
      const staged = await waitFor(async () => (await attachmentRows(memoName))[0], 20_000, "the staged row");
      expect(staged).toMatchObject({ sync_status: "pending_create", remote_name: null, filename: "harbour.png" });
      expect(existsSync(onDisk(staged.local_path!) ?? "")).toBe(true);
      await waitFor(async () => (await composer<string>("editorText")).includes(`<!--img:${staged.name}-->`), 15_000, "the local marker");
      await waitFor(async () => (await store<Row>("row", memoName)).content.includes(staged.name), 15_000, "the local save");
      await composer("unmount");
    } finally {
      await proxy.start();
    }
    const onServer = await waitFor(
      async () => {
        const m = await serverMemo(memoName);
        return m && m.attachments.length === 1 && m.content.includes(`<!--img:${m.attachments[0]!.name}-->`) ? m : null;
      },
      90_000,
      "the memo's photo on the server",
    );
    expect(onServer.attachments[0]!.filename).toBe("harbour.png");
    expect(await fileStatus(onServer.attachments[0]!.name, "harbour.png")).toBe(200);
  });
});

describe("what the uploader sends", () => {
  it("a large photo as a 2,048-pixel JPEG, audio in 1 MiB chunks, a taken name numbered", async () => {
    const token = await signIn(server.url, account);
    const tiny = await png(4, 4);
    for (const filename of ["a.png", "a (2).png"]) {
      await standInCall(server.url, "AttachmentService/CreateAttachment", { attachment: { filename, type: "image/png", content: tiny.toString("base64") } }, token);
    }
    const photo = paddedPng(await png(4000, 3000), 600_000);
    expect(photo.length).toBe(600_000);
    expect(await sharp(photo).metadata()).toMatchObject({ format: "png", width: 4000, height: 3000 });
    // Past one 4 MiB read of the file: chunks cut across the page's read pieces arrive whole and in order.
    const audio = noise(5 * 1_048_576 + 402_848);

    const memoName = await serverMadeMemo(`Uploads ${Date.now()}`);
    await openMemo(memoName);
    await dropFiles([
      { name: "photo.png", type: "image/png", bytes: photo },
      { name: "talk.mp3", type: "audio/mpeg", bytes: audio },
      { name: "a.png", type: "image/png", bytes: tiny },
    ]);
    const memo = await waitFor(
      async () => {
        const m = await serverMemo(memoName);
        return m && m.attachments.length === 3 && m.content.includes("<!--audio:") ? m : null;
      },
      60_000,
      "the three attachments on the server",
    );
    await composer("unmount");
    const named = (prefix: string) => memo.attachments.find((a) => a.filename.startsWith(prefix));
    const [jpeg, talk, numbered] = [named("photo"), named("talk"), named("a")];
    expect([jpeg!.filename, jpeg!.type]).toEqual(["photo.jpg", "image/jpeg"]);
    expect(await sharp(await fileBytes(jpeg!.name, jpeg!.filename)).metadata()).toMatchObject({ format: "jpeg", width: 2048, height: 1536 });

    expect([talk!.filename, talk!.type]).toEqual(["talk.mp3", "audio/mpeg"]);
    expect((await app.invoke("qv_test_upload_frames")).ok).toEqual([...Array(5).fill(1_048_576), 402_848]);
    expect((await fileBytes(talk!.name, talk!.filename)).equals(audio)).toBe(true);

    expect(numbered!.filename).toBe("a (3).png");
  });
});

const BACKFILL_KEY = "quorvale.inline-image-backfill.v1";

async function backfillQueue(): Promise<{ memoName: string; attachments: { name: string }[] }[]> {
  return JSON.parse((await app.driver.executeScript<string | null>(`return localStorage.getItem("${BACKFILL_KEY}")`)) ?? "[]");
}

/** Quits the shell as the user would (its exit flush runs) and starts it again on the same profile. */
async function restart(): Promise<void> {
  const pid = (await app.invoke("qv_test_pid")).ok as number;
  process.kill(pid, "SIGTERM");
  await waitForExit(pid);
  await app.close();
  await openApp();
  await ready();
}

