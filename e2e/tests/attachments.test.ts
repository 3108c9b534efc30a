// Attachments in the real shell against the stand-in: a photo dropped while the network is gone is staged
// in the data directory and reaches the server with the memo once it is back; a picture whose marker is
// removed and pasted back before the next sync is kept, and one removed for good is deleted by that sync.
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { Code } from "@connectrpc/connect";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn, type Account } from "../../web/tests/sync/testing/profile";
import { OUT_DIR, callProbe, makeProfile, startDriverSession, signInWithPassword, waitFor, type DriverSession, type Profile } from "../src/harness";
import { ForwardingProxy } from "../src/proxy";

let server: RunningServer;
let dataDir: string;
let account: Account;
let proxy: ForwardingProxy;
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

/** Drops a PNG drawn in the page (width × height) at the end of the probe composer's text. */
async function dropPicture(name: string, width: number, height: number): Promise<void> {
  const r = await app.driver.executeAsyncScript<{ err?: string }>(
    `const [name, width, height, done] = arguments;
     const canvas = document.createElement("canvas");
     canvas.width = width; canvas.height = height;
     const g = canvas.getContext("2d");
     g.fillStyle = "#c03020"; g.fillRect(0, 0, width, height);
     g.fillStyle = "#2060c0"; g.fillRect(0, 0, width / 2, height / 2);
     canvas.toBlob((blob) => {
       try {
         const dt = new DataTransfer();
         dt.items.add(new File([blob], name, { type: "image/png" }));
         const lines = document.querySelectorAll("${probeEditor} .cm-line");
         const r = lines[lines.length - 1].getBoundingClientRect();
         const target = document.querySelector("${probeEditor} .cm-content");
         target.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, clientX: r.right - 1, clientY: r.top + r.height / 2, bubbles: true, cancelable: true }));
         done({});
       } catch (e) { done({ err: String(e) }); }
     }, "image/png");`,
    name,
    width,
    height,
  );
  if (r.err) throw new Error(r.err);
}

async function openMemo(name: string): Promise<void> {
  await composer("mount", { memoName: name, autosaveOnly: true });
  await app.find(`${probeEditor} [data-testid=memo-composer]:not([data-loading]) .cm-content`, 30_000);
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

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-attach-"));
  server = await startServer({ dataDir, port: 0, log: () => {} });
  account = await createAccount(server.url);
  proxy = new ForwardingProxy(server.url);
  await proxy.start();
  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: proxy.base } });
  await app.driver.manage().setTimeouts({ script: 120_000 });
  await app.driver.manage().window().setRect({ width: 1200, height: 900 });
  await signInWithPassword(app, account, { english: true, ready: null });
  await app.find("[data-testid=sidebar]", 60_000);
  await waitFor(
    async () =>
      (await app.driver.executeScript<boolean>("return !!window.__QV_SYNC_PROBE__ && !!window.__QV_COMPOSER_PROBE__")) &&
      (await store<string>("syncUser")) === account.user,
    60_000,
    "the probes and the sync engine",
  );
}, 240_000);

afterAll(async () => {
  await app?.close();
  profile?.dispose();
  await proxy?.stop();
  await server?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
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
      30_000,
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
  });
});
