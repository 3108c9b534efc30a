// The data section in the real shell against the stand-in: a Markdown zip of three notes and an image goes
// through the native upload to its precheck, imports to "done" and its memos reach the home list, with
// "view-cards" opening the first; reopening while a job runs shows its importing step; stop leads to the
// stopped step; both export buttons are disabled while one download (its save dialog included) runs.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import yazl from "yazl";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, signIn, type Account } from "../../web/tests/sync/testing/profile";
import { OUT_DIR, clickSteady, makeProfile, signInWithPassword, startDriverSession, waitFor, xdotool, type DriverSession, type Profile } from "../src/harness";

let server: RunningServer;
let dataDir: string;
let account: Account;
let profile: Profile;
let app: DriverSession;
let downloads: string;

const PNG = Buffer.from(
  "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201a5f8d5f40000000049454e44ae426082",
  "hex",
);

function zipOf(files: Record<string, string | Buffer>): Promise<Buffer> {
  const zip = new yazl.ZipFile();
  for (const [name, data] of Object.entries(files)) zip.addBuffer(Buffer.isBuffer(data) ? data : Buffer.from(data), name);
  zip.end();
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    zip.outputStream.on("data", (c: Buffer) => chunks.push(c));
    zip.outputStream.on("end", () => resolve(Buffer.concat(chunks)));
    zip.outputStream.on("error", reject);
  });
}

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(tmpdir(), "qv-e2e-import-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, exportIntervalMs: 0 });
  account = await createAccount(server.url);
  profile = makeProfile();
  downloads = path.join(profile.root, "Downloads");
  mkdirSync(downloads);
  writeFileSync(path.join(profile.env.XDG_CONFIG_HOME!, "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  app = await startDriverSession(profile, { env: { QV_TEST_API_BASE: server.url } });
  await app.driver.manage().window().setRect({ width: 1400, height: 1000 });
  await signInWithPassword(app, account, { english: true });
}, 180_000);

afterAll(async () => {
  server?.testing.imports.setStepDelay(0);
  await app?.close();
  profile?.dispose();
  await server?.close();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

const js = <T>(script: string, ...args: unknown[]) => app.driver.executeScript<T>(script, ...args);

async function openSection(): Promise<void> {
  await js(`window.dispatchEvent(new CustomEvent("open-setting-panel-import"))`);
  await app.find("[data-testid=data-section]", 30_000);
}

/** Drops the archive on the dialog's drop area, as a file from the desktop would arrive. */
async function dropArchive(name: string, bytes: Buffer): Promise<void> {
  const err = await app.driver.executeAsyncScript<string | null>(
    `const [name, base64, done] = arguments;
     try {
       const dt = new DataTransfer();
       dt.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name, { type: "application/zip" }));
       document.querySelector("[data-testid=import-drop]").dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
       done(null);
     } catch (e) { done(String(e)); }`,
    name,
    bytes.toString("base64"),
  );
  if (err) throw new Error(err);
}

const figure = async (id: string) => Number.parseInt(await app.text(`[data-testid=${id}]`), 10);

describe("data section in the shell", () => {
  it("imports a Markdown zip through the native upload, reopens the running job, and opens the first memo", async () => {
    await openSection();
    await clickSteady(app, "[data-testid=import-source-markdown]");
    await app.find("[data-testid=import-step-upload]");
    await dropArchive(
      "three.zip",
      await zipOf({ "notes/alpha.md": "Alpha imported note #imported ![](pic.png)", "notes/beta.md": "Beta imported note", "notes/gamma.md": "Gamma imported note #imported", "notes/pic.png": PNG }),
    );
    await app.find("[data-testid=import-step-precheck]", 30_000);
    expect([await figure("stat-notes"), await figure("stat-cards"), await figure("stat-tags"), await figure("stat-images")]).toEqual([3, 3, 1, 1]);
    await app.screenshot(path.join(OUT_DIR, "data-import-precheck.png"));

    server.testing.imports.setStepDelay(1500);
    await clickSteady(app, "[data-testid=import-start]");
    await app.find("[data-testid=import-step-importing]", 20_000);
    await clickSteady(app, "[data-testid=import-keep-background]");
    await waitFor(async () => (await js<number>("return document.querySelectorAll('[data-testid=import-dialog]').length")) === 0 || undefined, 10_000, "the dialog closed");
    // Another source's button shows the running job.
    await clickSteady(app, "[data-testid=import-source-flomo]");
    await app.find("[data-testid=import-step-importing]", 20_000);
    server.testing.imports.setStepDelay(0);
    await app.find("[data-testid=import-step-done]", 30_000);

    const token = await signIn(server.url, account);
    const latest = (await (await fetch(`${server.url}/api/v1/import/jobs/latest`, { headers: { Authorization: `Bearer ${token}` } })).json()) as {
      firstMemoUid: string;
      processedCards: number;
    };
    expect(latest.processedCards).toBe(3);
    await clickSteady(app, "[data-testid=import-view-cards]");
    // The first memo opens in the workspace's object pane.
    await app.find(`[data-testid=object-pane] [data-memo-name="memos/${latest.firstMemoUid}"]`, 40_000);
    const shown = await waitFor(
      async () => {
        const text = await js<string>("return document.body.innerText");
        return ["Alpha imported note", "Beta imported note", "Gamma imported note"].every((t) => text.includes(t)) ? text : undefined;
      },
      40_000,
      "the imported memos in the home list",
    );
    expect(shown).toContain("Alpha imported note");
  });

  it("stops a running import at the stopped step", async () => {
    await openSection();
    await clickSteady(app, "[data-testid=import-source-obsidian]");
    await app.find("[data-testid=import-step-upload]");
    await dropArchive("more.zip", await zipOf({ "a.md": "first of more", "b.md": "second of more", "c.md": "third of more" }));
    await app.find("[data-testid=import-step-precheck]", 30_000);
    server.testing.imports.setStepDelay(3000);
    try {
      await clickSteady(app, "[data-testid=import-start]");
      await app.find("[data-testid=import-step-importing]", 20_000);
      await clickSteady(app, "[data-testid=import-stop-ask]");
      await clickSteady(app, "[data-testid=import-stop]");
      await app.find("[data-testid=import-step-stopped]", 20_000);
    } finally {
      server.testing.imports.setStepDelay(0);
    }
    await clickSteady(app, "[data-testid=import-later]");
    await waitFor(async () => (await js<number>("return document.querySelectorAll('[data-testid=import-dialog]').length")) === 0 || undefined, 10_000, "the dialog closed");
  });

  it("keeps both export buttons disabled while one download runs, then saves the archive", async () => {
    await openSection();
    // Clicked in the page once the section has drawn it (the panel may still be re-rendering).
    await waitFor(
      async () => (await js<boolean>(`const b = document.querySelector("[data-testid=export-memos]"); if (!b || b.disabled) return false; b.click(); return true;`)) || undefined,
      20_000,
      "the export button",
    );
    await waitFor(() => Promise.resolve(xdotool(["search", "--name", "^Save$"]) || undefined), 30_000, "the save dialog", 300);
    expect(await js<boolean[]>("return ['memos', 'full'].map((k) => document.querySelector(`[data-testid=export-${k}]`).disabled)")).toEqual([true, true]);
    await waitFor(
      () => Promise.resolve(xdotool(["search", "--name", "^Save$", "windowfocus", "--sync", "key", "--delay", "50", "Return"]) !== "" || readdirSync(downloads).length > 0 || undefined),
      15_000,
      "the dialog answered",
      500,
    );
    const file = await waitFor(() => Promise.resolve(readdirSync(downloads).find((f) => /^quorvale-export-\d{8}-\d{6}\.zip$/.test(f))), 30_000, "the export saved");
    await waitFor(() => Promise.resolve(readFileSync(path.join(downloads, file)).subarray(0, 2).toString("latin1") === "PK" || undefined), 10_000, "the zip written");
    await waitFor(async () => (await js<boolean>("return !document.querySelector('[data-testid=export-full]').disabled")) || undefined, 10_000, "the buttons enabled again");
  });
});
