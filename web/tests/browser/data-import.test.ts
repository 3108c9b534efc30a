// The data section in headless Chromium against the stand-in: an import from file choice to "done",
// the dialog's checks, reconnecting and stopping, and the export buttons while a download runs.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import yazl from "yazl";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, signIn, type Account } from "../sync/testing/profile";
import { openPage, stopHarness } from "./harness";
import { goSignedIn } from "./frame-helpers";

let server: RunningServer;
let dataDir: string;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-data-import-"));
  server = await startServer({ dataDir, port: 0, log: () => undefined, exportIntervalMs: 0 });
  process.env.QV_API_BASE = server.url;
});

afterAll(async () => {
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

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

const vault = () =>
  zipOf({
    "vault/one.md": "One #alpha ![](img/p.png)",
    "vault/two.md": "Two #beta",
    "vault/three.md": "Three",
    "vault/img/p.png": PNG,
  });

async function openSection(account: Account): Promise<{ page: Page; close: () => Promise<void> }> {
  const token = await signIn(server.url, account);
  const opened = await openPage("tests/browser/pages/frame-blank.html");
  await goSignedIn(opened.page, token, "/setting?section=data-export");
  await opened.page.waitForSelector("[data-testid=data-section]", { timeout: 60_000 });
  return opened;
}

const text = (page: Page, testId: string) => page.textContent(`[data-testid=${testId}]`);

/** The play state of the status line's spinner animation ("none" without one). */
const lineSpinner = (page: Page) =>
  page.evaluate(() => document.querySelector("[data-testid=import-last-line] [role=progressbar]")?.getAnimations()[0]?.playState ?? "none");

describe("data section", () => {
  it("refuses a wrong kind of file without sending it, then imports a zip to done and opens its first memo", async () => {
    const account = await createAccount(server.url);
    const { page, close } = await openSection(account);
    const posts: string[] = [];
    page.on("request", (r) => {
      if (r.method() === "POST" && r.url().includes("/api/v1/import/jobs")) posts.push(r.url());
    });
    await page.click("[data-testid=import-source-obsidian]");
    await page.waitForSelector("[data-testid=import-step-upload]");
    expect(await page.getAttribute("[data-testid=import-file]", "accept")).toBe(".zip,application/zip");
    await page.setInputFiles("[data-testid=import-file]", { name: "notes.enex", mimeType: "text/xml", buffer: Buffer.from("<en-export/>") });
    expect(await text(page, "import-error")).toBe("Please choose a .zip archive.");
    expect(posts).toEqual([]);

    await page.setInputFiles("[data-testid=import-file]", { name: "vault.zip", mimeType: "application/zip", buffer: await vault() });
    await page.waitForSelector("[data-testid=import-step-precheck]");
    expect(posts).toEqual([`${server.url}/api/v1/import/jobs?source=obsidian`]);
    const figures = await Promise.all(["stat-notes", "stat-cards", "stat-tags", "stat-images"].map((id) => text(page, id)));
    expect(figures.map((f) => Number.parseInt(f ?? "", 10))).toEqual([3, 3, 2, 1]);

    // Two failed polls in a row show the reconnecting note; the next good one hides it.
    server.testing.imports.setStepDelay(700);
    let failing = 2;
    await page.route(/\/api\/v1\/import\/jobs\/[A-Za-z0-9]+$/, (route) => (failing-- > 0 ? route.abort() : route.continue()));
    await page.click("[data-testid=import-start]");
    await page.waitForSelector("[data-testid=import-step-importing]");
    await page.waitForSelector("[data-testid=import-reconnecting]", { timeout: 10_000 });
    await page.waitForSelector("[data-testid=import-reconnecting]", { state: "detached", timeout: 10_000 });
    server.testing.imports.setStepDelay(0);
    await page.waitForSelector("[data-testid=import-step-done]", { timeout: 20_000 });
    expect(await text(page, "import-last-line")).toContain("3 cards");

    const latest = (await (
      await fetch(`${server.url}/api/v1/import/jobs/latest`, { headers: { Authorization: `Bearer ${await signIn(server.url, account)}` } })
    ).json()) as { firstMemoUid: string };
    await page.click("[data-testid=import-view-cards]");
    await page.waitForFunction((uid) => location.pathname === "/" && new URLSearchParams(location.search).get("memo") === uid, latest.firstMemoUid);
    await close();
  });

  it("reopens a running job at its importing step from any source, and stop leads to the stopped step", async () => {
    const account = await createAccount(server.url);
    const { page, close } = await openSection(account);
    server.testing.imports.setStepDelay(2000);
    try {
      await page.click("[data-testid=import-source-bear]");
      await page.setInputFiles("[data-testid=import-file]", { name: "bear.zip", mimeType: "application/zip", buffer: await vault() });
      await page.click("[data-testid=import-start]");
      await page.waitForSelector("[data-testid=import-step-importing]");
      // The section's line under the dialog stands still (a turning spinner there redraws the window for
      // nothing) and turns again once the dialog is closed.
      await page.waitForSelector("button[data-testid=import-last-line]");
      expect(await lineSpinner(page)).toBe("paused");
      await page.click("[data-testid=import-keep-background]");
      await page.waitForSelector("[data-testid=import-dialog]", { state: "detached" });
      await page.waitForSelector("button[data-testid=import-last-line]");
      expect(await lineSpinner(page)).toBe("running");

      await page.click("[data-testid=import-source-markdown]");
      await page.waitForSelector("[data-testid=import-step-importing]");
      await page.click("[data-testid=import-stop-ask]");
      await page.click("[data-testid=import-stop]");
      await page.waitForSelector("[data-testid=import-step-stopped]");
    } finally {
      server.testing.imports.setStepDelay(0);
    }
    await close();
  });

  it("disables both export buttons while one download runs", async () => {
    const account = await createAccount(server.url);
    const { page, close } = await openSection(account);
    let release: () => void = () => undefined;
    const held = new Promise<void>((r) => (release = r));
    await page.route("**/api/v1/export/memos", async (route) => {
      await held;
      await route.continue();
    });
    const exports: string[] = [];
    page.on("request", (r) => {
      if (r.url().includes("/api/v1/export/")) exports.push(r.url());
    });
    await page.click("[data-testid=export-memos]");
    await page.waitForSelector("[data-testid=export-memos][disabled]");
    expect(await page.isDisabled("[data-testid=export-full]")).toBe(true);
    await page.click("[data-testid=export-full]", { force: true });
    // The section drawn again (another section and back) still knows the download runs.
    const go = (section: string) =>
      page.evaluate((s) => {
        history.pushState({}, "", `/setting?section=${s}`);
        dispatchEvent(new PopStateEvent("popstate"));
      }, section);
    await go("about");
    await page.waitForSelector("[data-testid=data-section]", { state: "detached" });
    await go("data-export");
    await page.waitForSelector("[data-testid=export-full]");
    expect(await page.isDisabled("[data-testid=export-memos]")).toBe(true);
    await page.click("[data-testid=export-full]", { force: true });
    release();
    await page.waitForSelector("[data-testid=export-full]:not([disabled])");
    // One request, to the API server, and no failure toast.
    expect(exports).toEqual([`${server.url}/api/v1/export/memos`]);
    expect(await page.getByText("Download failed").count()).toBe(0);
    await close();
  });
});
