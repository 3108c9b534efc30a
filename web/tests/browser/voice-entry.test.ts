// A new memo asked for by voice, in the whole app in Chromium against the stand-in: with the workspace it
// opens in the object pane, elsewhere on its own page, and either way its composer starts a spoken command
// at once. The microphone is a stub that counts the requests and refuses them, so the tray tells the
// recording was started without a press.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn } from "../sync/testing/profile";
import { openPage, stopHarness } from "./harness";
import { goSignedIn } from "./frame-helpers";

vi.setConfig({ testTimeout: 180_000, hookTimeout: 180_000 });

const SHOTS = path.resolve(__dirname, "../../../.cache/screenshots");
let server: RunningServer;
let dataDir: string;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-voice-entry-"));
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  process.env.QV_API_BASE = server.url;
});

afterAll(async () => {
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

/** The app at `route` for a new account, its microphone refusing and counting the requests. */
async function open(route: string) {
  const account = await createAccount(server.url);
  const token = await signIn(server.url, account);
  const opened = await openPage("tests/browser/pages/frame-blank.html", { viewport: { width: 1280, height: 800 } });
  await opened.page.context().addInitScript(() => {
    const w = window as unknown as { mics: number };
    w.mics = 0;
    navigator.mediaDevices.getUserMedia = async () => {
      w.mics++;
      throw new DOMException("Permission denied", "NotAllowedError");
    };
  });
  await goSignedIn(opened.page, token, route);
  await opened.page.waitForSelector("[data-testid=sidebar]", { timeout: 60_000 });
  return { ...opened, memos: directClient(server.url, token) };
}

const newMemo = (page: Page, voice: boolean) => page.evaluate((v) => window.dispatchEvent(new CustomEvent("desktop-new-memo", { detail: { voice: v } })), voice);
const mics = (page: Page) => page.evaluate(() => (window as unknown as { mics: number }).mics);
const focusedIn = (page: Page, scope: string) => page.evaluate((s) => !!document.activeElement?.closest(`${s} .cm-editor`), scope);

/** The composer under `scope` asked for the microphone on its own and says the recording could not start. */
async function recordedAtOnce(page: Page, scope: string): Promise<void> {
  const tray = page.locator(`${scope} [data-testid=voice-edit-tray][data-phase=error]`);
  await tray.waitFor({ timeout: 60_000 });
  expect(await tray.locator("[data-testid=voice-edit-title]").textContent()).toBe("Recording couldn't start");
  expect(await mics(page)).toBe(1);
  // a spoken command opens no keyboard: the editor is left without the focus
  await page.waitForTimeout(400);
  expect(await focusedIn(page, scope)).toBe(false);
}

describe("a new memo asked for by voice", () => {
  it("in the workspace opens in the object pane with a spoken command running; one asked for without voice opens for typing", async () => {
    const { page, close, memos } = await open("/");
    await page.waitForSelector("html[data-desktop-pane-host]");
    await newMemo(page, true);
    await recordedAtOnce(page, "[data-testid=object-pane]");
    const uid = new URL(page.url()).searchParams.get("memo");
    expect(uid).toBeTruthy();
    expect((await memos.getMemo({ name: `memos/${uid}` })).content).toBe("");
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: path.join(SHOTS, "voice-entry-pane.png") });

    await newMemo(page, false);
    await expect.poll(() => new URL(page.url()).searchParams.get("memo"), { timeout: 30_000 }).not.toBe(uid);
    await expect.poll(() => focusedIn(page, "[data-testid=object-pane]"), { timeout: 30_000 }).toBe(true);
    expect(await page.locator("[data-testid=object-pane] [data-testid=voice-edit-tray]").count()).toBe(0);
    expect(await mics(page)).toBe(1);
    await close();
  });

  it("outside the workspace lands on the memo's page with a spoken command running, once: a reload starts none", async () => {
    const { page, close } = await open("/todo");
    await newMemo(page, true);
    await page.waitForURL(/\/memos\/[^/]+$/, { timeout: 30_000 });
    const scope = "[data-testid=page-memo-detail]";
    await recordedAtOnce(page, scope);
    // the request was taken from the page's navigation state: the page opened again only shows the memo
    await page.reload();
    await page.waitForSelector(`${scope} [data-memo-name]`, { timeout: 60_000 });
    await page.waitForTimeout(1_000);
    expect(await mics(page)).toBe(0);
    expect(await page.locator(`${scope} .cm-editor`).count()).toBe(0);
    await close();
  });
});
