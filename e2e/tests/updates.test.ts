// Updates in the real shell: the stand-in offers 1.7.7 from its update folder (signed with the test key
// the test build trusts). Card, dialog, progress (the package comes through a slow proxy, so the figures
// can be read on the way), restart into the installed AppImage, which a tampered package left untouched; a package that does
// not match its signature is never kept; a signature from another key is refused at the check; without an
// AppImage the package is left in the download folder.
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { publishUpdate, readMinisignSecretKey, startServer, type RunningServer } from "@quorvale/server";
import { createAccount, type Account } from "../../web/tests/sync/testing/profile";
import { OUT_DIR, REPO_ROOT, makeProfile, signInWithPassword, startDriverSession, waitFor, type DriverSession, type Profile, chinese } from "../src/harness";
import { ForwardingProxy } from "../src/proxy";

const keys = path.join(REPO_ROOT, "server", "test", "fixtures", "updater");
const testKey = readMinisignSecretKey(readFileSync(path.join(keys, "test-key.sec"), "utf8"));
const otherKey = readMinisignSecretKey(readFileSync(path.join(keys, "other-key.sec"), "utf8"));
const PACKAGE = "quorvale-1.7.7-x86_64.AppImage";

let server: RunningServer;
let dataDir: string;
let updatesDir: string;
let account: Account;
const profiles: Profile[] = [];
const sessions: DriverSession[] = [];

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-updates-"));
  updatesDir = path.join(dataDir, "updates");
  mkdirSync(updatesDir);
  server = await startServer({ dataDir, port: 0, log: () => {}, updatesDir });
  account = await createAccount(server.url);
}, 60_000);

afterAll(async () => {
  for (const s of sessions) await s.close();
  for (const p of profiles) p.dispose();
  await server?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});


async function open(env: Record<string, string | undefined>): Promise<{ app: DriverSession; profile: Profile }> {
  const profile = makeProfile();
  profiles.push(profile);
  const app = await startDriverSession(profile, {
    env: { QV_TEST_API_BASE: server.url, QV_TEST_UPDATER_ENDPOINT: `${server.url}/updates/latest.json`, ...env },
  });
  sessions.push(app);
  await app.driver.manage().setTimeouts({ script: 60_000 });
  await chinese(app);
  return { app, profile };
}

const checkFromMenu = (app: DriverSession) => app.driver.executeScript("window.dispatchEvent(new CustomEvent('desktop-check-update'))");

async function toastSaying(app: DriverSession, text: string): Promise<void> {
  await waitFor(async () => {
    const els = await app.driver.findElements({ css: "[data-testid=toaster]" });
    for (const el of els) if ((await el.getText().catch(() => "")).includes(text)) return true;
    return false;
  }, 30_000, `a toast saying ${text}`);
}

const click = async (app: DriverSession, css: string) => (await app.find(css, 30_000)).click();

describe("updates", () => {
  it("refuses another key's signature at the check; never keeps a tampered package; without an AppImage leaves the package in the download folder", async () => {
    const good = Buffer.from("#!/bin/sh\nexit 0\n" + "x".repeat(200_000));
    // Signed by a key no build trusts.
    publishUpdate(updatesDir, server.url, otherKey, { version: "1.7.7", fileName: PACKAGE, data: good });
    const downloads = mkdtempSync(path.join(tmpdir(), "qv-e2e-dl-"));
    const { app, profile } = await open({ APPIMAGE: undefined, XDG_DOWNLOAD_DIR: downloads });
    await signInWithPassword(app, account);
    await checkFromMenu(app);
    await toastSaying(app, "更新包签名校验失败，未安装。");

    // The manifest signs one package, the folder serves another.
    publishUpdate(updatesDir, server.url, testKey, { version: "1.7.7", fileName: PACKAGE, data: good });
    writeFileSync(path.join(updatesDir, PACKAGE), Buffer.concat([good.subarray(0, 1000), Buffer.from("tampered"), good.subarray(1008)]));
    await checkFromMenu(app);
    await app.find("[data-testid=update-dialog][data-status=available]", 30_000);
    await app.screenshot(path.join(OUT_DIR, "update-dialog.png"));
    await click(app, "[data-testid=update-now]");
    await toastSaying(app, "更新下载失败。");
    const cache = path.join(profile.env.XDG_CACHE_HOME, "com.quorvale.desktop", "updates");
    expect(existsSync(cache) ? readdirSync(cache) : []).toEqual([]);

    // The right package again: the same update downloads, and "install" keeps it for the user.
    writeFileSync(path.join(updatesDir, PACKAGE), good);
    await click(app, "[data-testid=update-now]");
    await app.find("[data-testid=update-dialog][data-status=ready]", 60_000);
    await click(app, "[data-testid=update-restart]");
    await toastSaying(app, "更新安装失败。");
    const kept = readdirSync(downloads);
    expect(kept).toEqual(["quorvale-1.7.7-linux-x86_64.AppImage"]);
    expect(readFileSync(path.join(downloads, kept[0]!))).toEqual(good);
    rmSync(downloads, { recursive: true, force: true });
  }, 240_000);

  it("card, dialog, progress, ready, restart: the AppImage is replaced and the new one runs", async () => {
    const work = mkdtempSync(path.join(tmpdir(), "qv-e2e-appimage-"));
    const marker = path.join(work, "ran");
    const appimage = path.join(work, "Quorvale.AppImage");
    writeFileSync(appimage, "#!/bin/sh\nexit 1\n");
    chmodSync(appimage, 0o755);
    const script = Buffer.from(`#!/bin/sh\necho "new version ran" > '${marker}'\n# ${"padding ".repeat(40_000)}\n`);
    // 16 KB every 100 ms: about two seconds for the package's 313 KB.
    const slow = new ForwardingProxy(server.url, { pace: (req) => (req.url?.endsWith(".AppImage") ? { bytes: 16 * 1024, everyMs: 100 } : undefined) });
    await slow.start();
    publishUpdate(updatesDir, slow.base, testKey, { version: "1.7.7", notes: "- faster sync", fileName: PACKAGE, data: script });
    const { app } = await open({ APPIMAGE: appimage });
    await signInWithPassword(app, account);
    // The automatic check, 5 s after start.
    const card = await app.find("[data-testid=update-card][data-status=available]", 60_000);
    expect(await app.text("[data-testid=update-card-detail]")).toBe("Quorvale 1.7.7 · 点击查看");
    await app.screenshot(path.join(OUT_DIR, "update-card.png"));
    await card.findElement({ css: "button" }).click();
    await app.find("[data-testid=update-dialog][data-status=available]", 10_000);
    // First the folder serves a package that does not match its signature: the download fails and the
    // AppImage stays as it was.
    writeFileSync(path.join(updatesDir, PACKAGE), Buffer.concat([script.subarray(0, 100), Buffer.from("tampered"), script.subarray(108)]));
    await click(app, "[data-testid=update-now]");
    await toastSaying(app, "更新下载失败。");
    expect(readFileSync(appimage, "utf8")).toBe("#!/bin/sh\nexit 1\n");
    writeFileSync(path.join(updatesDir, PACKAGE), script);
    await click(app, "[data-testid=update-now]");
    await app.find("[data-testid=update-dialog][data-status=downloading]", 30_000);

    // While downloading: downloaded and total sizes, the rounded percentage and a bar of that width, in the
    // dialog and (sizes) on the card, growing until the package is in.
    const total = `${(script.length / 1024).toFixed(1)} KB`;
    const samples: Array<{ sizes: string; percent: string; bar: string; card: string }> = [];
    await waitFor(async () => {
      const s = await app.driver.executeScript<{ status?: string; sizes?: string; percent?: string; bar?: string; card?: string }>(`
        const q = (id) => document.querySelector('[data-testid=' + id + ']');
        const status = q('update-dialog')?.dataset.status;
        if (status !== 'downloading' || !q('update-progress-percent')) return { status };
        return { status, sizes: q('update-progress-sizes').textContent, percent: q('update-progress-percent').textContent,
                 bar: q('update-progress-bar').style.width, card: q('update-card-detail')?.textContent };`);
      if (s.sizes !== undefined) samples.push(s as (typeof samples)[number]);
      return s.status === "ready";
    }, 60_000, "the download ready", 50);
    const figures = samples.map((s) => {
      const m = /^(\d+) B \/ (.+)$|^(\d+\.\d) KB \/ (.+)$/.exec(s.sizes);
      expect(m, s.sizes).not.toBeNull();
      expect(m![2] ?? m![4]).toBe(total);
      const kb = m![1] !== undefined ? Number(m![1]) / 1024 : Number(m![3]);
      const percent = Number(s.percent.replace(/%$/, ""));
      expect(s.percent).toMatch(/^\d+%$/);
      expect(Math.abs(percent - (kb * 1024 * 100) / script.length), s.sizes).toBeLessThanOrEqual(1);
      expect(s.bar).toBe(s.percent);
      expect(s.card).toBe(s.sizes);
      return kb;
    });
    const between = [...new Set(figures)].filter((kb) => kb > 0 && kb * 1024 < script.length - 1024);
    expect(between.length, JSON.stringify(samples)).toBeGreaterThanOrEqual(3);
    expect(figures).toEqual([...figures].sort((x, y) => x - y));
    await app.find("[data-testid=update-dialog][data-status=ready]", 10_000);
    await click(app, "[data-testid=update-restart]");
    await waitFor(() => existsSync(marker), 30_000, "the installed AppImage started");
    expect(readFileSync(appimage)).toEqual(script);
    expect(readFileSync(marker, "utf8")).toBe("new version ran\n");
    await slow.stop();
    rmSync(work, { recursive: true, force: true });
  }, 240_000);
});
