// The voice pane offline at stop, in the real shell: the note is saved locally with its recording staged
// and its transcript owed; once the stand-in is back the recording is uploaded, its transcription is asked
// for later, and the transcript the server appends comes back with the next pull. The stand-in sits behind a
// proxy that can be taken away (the live socket passes through it and goes with it).
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { Code } from "@connectrpc/connect";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Memo } from "@quorvale/proto";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn, type Account } from "../../web/tests/sync/testing/profile";
import { OUT_DIR, makeProfile, signInWithPassword, startDriverSession, waitFor, warmUpAudio, type DriverSession, type Profile } from "../src/harness";
import { ForwardingProxy } from "../src/proxy";

let server: RunningServer;
let dataDir: string;
let account: Account;
let profile: Profile;
let app: DriverSession;
let proxy: ForwardingProxy;

const pane = "[data-testid=voice-pane]";
const memoCard = "[data-testid=object-pane] [data-memo-name]";
const seconds = async () => {
  const t = await app.driver.executeScript<string>(`return document.querySelector("${pane} [data-testid=voice-status]")?.textContent ?? ""`);
  const m = /(\d+):(\d\d):(\d\d)/.exec(t);
  return m ? Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]) : 0;
};
const phase = () => app.driver.executeScript<string | null>(`return document.querySelector("${pane}")?.getAttribute("data-phase") ?? null`);

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-voice-offline-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  account = await createAccount(server.url);
  proxy = new ForwardingProxy(server.url, {});
  await proxy.start();
  profile = makeProfile();
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: proxy.base, GST_PLUGIN_FEATURE_RANK: "fakeaudiosink:MAX" } });
  await app.driver.manage().setTimeouts({ script: 60_000 });
  await signInWithPassword(app, account, { english: true });
  await warmUpAudio(app);
}, 180_000);

afterAll(async () => {
  await app?.close();
  profile?.dispose();
  await proxy?.stop();
  await server?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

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

async function sql<T>(query: string, values: unknown[]): Promise<T[]> {
  const loaded = await app.invoke("plugin:sql|load", { db: "sqlite:quorvale-local.db" });
  const r = await app.invoke("plugin:sql|select", { db: typeof loaded.ok === "string" && loaded.ok ? loaded.ok : "sqlite:quorvale-local.db", query, values });
  if (r.err !== undefined) throw new Error(r.err);
  return r.ok as T[];
}

async function serverMemo(name: string): Promise<Memo | null> {
  try {
    return (await directClient(server.url, await signIn(server.url, account)).getMemo({ name })) as Memo;
  } catch (e) {
    if ((e as { code?: Code }).code === Code.NotFound) return null;
    throw e;
  }
}

describe("voice pane offline at stop", () => {
  it("keeps the audio with its transcript owed, then uploads it and gets the transcript once back", async () => {
    // The socket never says ready: the take's transcript is asked for whole at its end, when the network is gone.
    server.testing.stt.next({ noReady: true });
    await app.driver.executeScript(`window.dispatchEvent(new CustomEvent("desktop-new-memo", { detail: { voice: true } }))`);
    await app.find(pane, 30_000);
    await waitFor(async () => (await phase()) === "recording", 30_000, "the recording");
    await waitFor(async () => (await seconds()) >= 4, 60_000, "four seconds");
    await setOnline(false);
    let name = "";
    try {
      await (await app.find(pane)).sendKeys(" ");
      name = await waitFor(async () => {
        const el = (await app.driver.findElements({ css: memoCard }))[0];
        return el ? await el.getAttribute("data-memo-name") : null;
      }, 60_000, "the locally saved memo in the pane");
      await app.screenshot(path.join(OUT_DIR, "voice-offline-saved.png"));
      const rows = await sql<{ type: string; sync_status: string; pending_transcript: number }>(
        "SELECT type, sync_status, pending_transcript FROM attachment WHERE memo_name = ? ORDER BY rowid",
        [name],
      );
      expect(rows).toEqual([{ type: "audio/mp4", sync_status: "pending_create", pending_transcript: 1 }]);
      expect(await serverMemo(name)).toBeNull();
    } finally {
      await setOnline(true);
    }
    const uploaded = await waitFor(async () => {
      const m = await serverMemo(name);
      return m && m.attachments.length === 1 ? m : null;
    }, 90_000, "the memo and its recording on the server");
    const audio = uploaded.attachments[0]!;
    expect(audio.type).toBe("audio/mp4");
    await waitFor(async () => server.testing.transcription.deferred.includes(audio.name) || null, 60_000, "the deferred transcription of the recording");
    // The stand-in appends the transcript; the next pull brings it to the device.
    const appended = await waitFor(async () => {
      const m = await serverMemo(name);
      return m && /[a-z]+\.$/.test(m.content) ? m.content : null;
    }, 30_000, "the appended transcript on the server");
    await waitFor(
      async () => (await sql<{ content: string }>("SELECT content FROM memo WHERE name = ?", [name]))[0]?.content === appended || null,
      90_000,
      "the appended transcript on the device",
    );
  }, 300_000);
});
