// The web-clip and developer sections in headless Chromium against the stand-in: pairing sends the code
// trimmed and upper-cased and shows the server's refusal; a key made with "never" is shown once, copied
// and never listed with its text; webhooks to loopback, private or non-http addresses are refused.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, signIn, type Account } from "../sync/testing/profile";
import { openPage, stopHarness } from "./harness";
import { goSignedIn } from "./frame-helpers";

let server: RunningServer;
let dataDir: string;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-integrations-"));
  server = await startServer({ dataDir, port: 0, log: () => undefined });
  process.env.QV_API_BASE = server.url;
});

afterAll(async () => {
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

async function openSection(account: Account, section: string): Promise<{ page: Page; close: () => Promise<void> }> {
  const token = await signIn(server.url, account);
  const opened = await openPage("tests/browser/pages/frame-blank.html");
  await opened.page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  await goSignedIn(opened.page, token, `/setting?section=${section}`);
  await opened.page.waitForSelector(`[data-testid=${section}-section]`, { timeout: 60_000 });
  return opened;
}

describe("outside access sections", () => {
  it("pairs with the code trimmed and upper-cased, and shows a refused code's message", async () => {
    const account = await createAccount(server.url);
    const { page, close } = await openSection(account, "web-clip");
    const sent: unknown[] = [];
    page.on("request", (r) => {
      if (r.method() === "POST" && r.url().endsWith("/api/v1/clip-browsers")) sent.push(JSON.parse(r.postData() ?? "null"));
    });
    await page.fill("[data-testid=clip-code]", " ab12cd ");
    await page.click("[data-testid=clip-connect]");
    await page.getByText("配对码无效或已过期").waitFor();
    expect(sent).toEqual([{ code: "AB12CD" }]);

    const code = server.testing.issueClipPairingCode(account.user, "Chromium");
    await page.fill("[data-testid=clip-code]", ` ${code.toLowerCase()} `);
    await page.press("[data-testid=clip-code]", "Enter");
    await page.waitForSelector("[data-clip-browser]");
    expect(await page.textContent("[data-testid=clip-browsers]")).toContain("Chromium");
    expect(await page.inputValue("[data-testid=clip-code]")).toBe("");
    await close();
  });

  it("shows a key made with never once, copies it, and lists it without its text or an expiry", async () => {
    const account = await createAccount(server.url);
    const { page, close } = await openSection(account, "developer");
    await page.click("[data-testid=token-new]");
    await page.fill("[data-testid=token-description]", "script");
    await page.check("[data-testid=token-expiry-0]");
    await page.click("[data-testid=token-create]");
    const text = await (await page.waitForSelector("[data-testid=token-text]")).inputValue();
    expect(text).toMatch(/^qvpat_/);
    await page.waitForFunction((t) => navigator.clipboard.readText().then((c) => c === t), text);
    await page.waitForSelector("[data-token]");
    await page.click("[data-testid=token-close]");
    await page.click("[data-testid=token-new]");
    expect(await page.$("[data-testid=token-text]")).toBeNull();
    expect(await page.inputValue("[data-testid=token-description]")).toBe("");
    const listed = await page.textContent("[data-testid=token-list]");
    expect(listed).toContain("script");
    expect(listed).not.toContain(text);
    expect(listed).not.toContain("Expires");
    expect(await page.content()).not.toContain(text);
    await close();
  });

  it.each(["http://127.0.0.1:9/", "http://10.0.0.1/", "ftp://x"])("refuses a webhook to %s", async (url) => {
    const account = await createAccount(server.url);
    const { page, close } = await openSection(account, "developer");
    await page.click("[data-testid=webhook-new]");
    await page.fill("[data-testid=webhook-name]", "hook");
    await page.fill("[data-testid=webhook-url]", url);
    await page.click("[data-testid=webhook-save]");
    await page.getByText(/Create webhook:/).waitFor();
    expect(await page.$$("[data-webhook]")).toHaveLength(0);
    await close();
  });
});
