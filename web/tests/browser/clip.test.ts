// The web clip dialog in headless Chromium against the stand-in: the address field, the preview and its
// save under one memo id, the local capture for sign-in sites (once), the link-only save, the warnings.
import http from "node:http";
import { mkdtempSync, rmSync } from "node:fs";
import type { AddressInfo } from "node:net";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, signIn } from "../sync/testing/profile";
import { openPage, stopHarness } from "./harness";
import { goSignedIn } from "./frame-helpers";

// Pictures to look at, in the ignored output folder of the end-to-end tests.
const SHOTS = new URL("../../../e2e/out/", import.meta.url).pathname;
let server: RunningServer;
let dataDir: string;
let pages: http.Server;
let origin = "";
const SUMMARY = "S".repeat(400);
const ARTICLE = `<!doctype html><html><head><title>Harbour Lights</title><meta property="og:site_name" content="Coast Weekly">
<meta name="description" content="${SUMMARY}"></head><body><h1>Harbour Lights</h1><p>Every lamp on the pier.</p><img src="/a.png"></body></html>`;

beforeAll(async () => {
  pages = http.createServer((req, res) => {
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    res.end(req.url === "/article" ? ARTICLE : "<p>x</p>");
  });
  await new Promise<void>((r) => pages.listen(0, "127.0.0.1", r));
  origin = `http://127.0.0.1:${(pages.address() as AddressInfo).port}`;
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-clip-"));
  // "localhost" pages want the reader's sign-in: the stand-in reads them only from the client's HTML.
  server = await startServer({ dataDir, port: 0, log: () => {}, linkClip: { loginHosts: ["localhost"] } });
  process.env.QV_API_BASE = server.url;
});

afterAll(async () => {
  await stopHarness();
  await server?.close();
  await new Promise((r) => pages?.close(r));
  rmSync(dataDir, { recursive: true, force: true });
});

type ClipRequest = { url: string; memoId: string; mode?: string; preview?: boolean; clientHtml?: string };

async function open() {
  const token = await signIn(server.url, await createAccount(server.url));
  const opened = await openPage("tests/browser/pages/clip.html");
  const { page } = opened;
  await page.evaluate((t) => {
    localStorage.setItem("memos_access_token", t);
    localStorage.setItem("memos_token_expires_at", new Date(Date.now() + 3_600_000).toISOString());
  }, token);
  await page.reload();
  await page.waitForSelector("body[data-ready='1'] [data-testid=web-clip-dialog]");
  const requests: ClipRequest[] = [];
  page.on("request", (r) => {
    if (!r.url().includes("LinkClipService/CaptureLinkClip")) return;
    // A Connect stream request: one enveloped JSON message after a five-byte prefix.
    const body = r.postDataBuffer();
    if (body) requests.push(JSON.parse(body.subarray(5).toString("utf8")) as ClipRequest);
  });
  return { ...opened, requests };
}

const toasts = (page: Page) => page.evaluate(() => window.clip.toasts());

describe("web clip dialog", () => {
  it("keeps only the address, previews on the first press and saves the same memo id on the second", async () => {
    const { page, requests, errors, close } = await open();
    const submit = "[data-testid=web-clip-submit]";
    await page.fill("[data-testid=web-clip-input]", "look at this");
    expect(await page.isDisabled(submit)).toBe(true);
    await page.fill("[data-testid=web-clip-input]", `Read this: ${origin}/article?x=1 — good stuff`);
    expect(await page.inputValue("[data-testid=web-clip-input]")).toBe(`${origin}/article?x=1`);
    await page.fill("[data-testid=web-clip-input]", `${origin}/art\nicle`); // broken over two lines
    expect(await page.inputValue("[data-testid=web-clip-input]")).toBe(`${origin}/article`);
    await page.fill("[data-testid=web-clip-input]", "https://www.douyin.com/video/1");
    expect(await page.innerText("[data-testid=web-clip-hint]")).toContain("抖音 pages have no fetchable article");
    await page.fill("[data-testid=web-clip-input]", `${origin}/article`);
    expect(await page.innerText("[data-testid=web-clip-hint]")).toContain("Not supported: paywalled or login-only content, and in-app pages (抖音)");
    await page.screenshot({ path: path.join(SHOTS, "clip-dialog-field.png") });

    await page.press("[data-testid=web-clip-input]", "Enter");
    await page.waitForSelector("[data-testid=web-clip-preview]");
    expect(await page.innerText("[data-testid=web-clip-preview-title]")).toBe("Harbour Lights");
    expect(await page.innerText("[data-testid=web-clip-preview-site]")).toBe("Coast Weekly");
    expect(await page.innerText("[data-testid=web-clip-preview-excerpt]")).toBe("S".repeat(280));
    expect(await page.innerText("[data-testid=web-clip-submit-label]")).toBe("Save");
    await page.screenshot({ path: path.join(SHOTS, "clip-dialog-preview.png") });

    await page.click(submit);
    await expect.poll(() => page.evaluate(() => window.clip.captured.length)).toBe(1);
    expect(await page.evaluate(() => window.clip.isOpen())).toBe(false);
    expect(requests.map((r) => [r.preview ?? false, r.mode])).toEqual([[true, "PAGE"], [false, "PAGE"]]);
    expect(requests[0]!.memoId).toMatch(/^[0-9a-f]{32}$/);
    expect(requests[1]!.memoId).toBe(requests[0]!.memoId);
    expect(await page.evaluate(() => window.clip.captured[0])).toBe(`memos/${requests[0]!.memoId}`);
    // The article's picture stayed on its site: the media warning.
    await expect.poll(() => toasts(page)).toEqual(["Some images or videos could not be saved; original links kept"]);

    // The same address saved again: the memo exists already; both warnings in one toast.
    await page.evaluate(() => window.clip.setOpen(true));
    await page.fill("[data-testid=web-clip-input]", `${origin}/article`);
    await page.click(submit);
    await page.waitForSelector("[data-testid=web-clip-preview]");
    await page.click(submit);
    await expect.poll(() => page.evaluate(() => window.clip.captured.length)).toBe(2);
    await expect
      .poll(() => toasts(page))
      .toContain("Some images or videos could not be saved; original links kept A note for this link already exists; the original note was not modified");
    expect(errors).toEqual([]);
    await close();
  });

  it("captures a sign-in site once in the shell, sends its HTML and falls back to the link alone", async () => {
    const { page, requests, close } = await open();
    const url = `${origin.replace("127.0.0.1", "localhost")}/article`;
    await page.evaluate(() => window.clip.signinHosts.push("localhost"));
    await page.evaluate((html) => window.clip.shellAnswers.push({ html }), ARTICLE.replace("Harbour Lights", "Signed Lights"));
    await page.fill("[data-testid=web-clip-input]", url);
    await page.click("[data-testid=web-clip-submit]");
    await page.waitForSelector("[data-testid=web-clip-preview]");
    expect(await page.innerText("[data-testid=web-clip-preview-title]")).toBe("Signed Lights");
    expect(await page.evaluate(() => window.clip.shellCalls)).toEqual([url]);
    expect(requests.map((r) => [r.preview ?? false, !!r.clientHtml])).toEqual([[true, false], [true, true]]);
    // The save sends the captured HTML again, without a second local capture.
    await page.click("[data-testid=web-clip-submit]");
    await expect.poll(() => page.evaluate(() => window.clip.captured.length)).toBe(1);
    expect(requests.at(-1)).toMatchObject({ url, memoId: requests[0]!.memoId });
    expect(requests.at(-1)!.clientHtml).toContain("Signed Lights");
    expect(await page.evaluate(() => window.clip.shellCalls.length)).toBe(1);

    // The shell finds a human check: the sign-in toast and the link-only offer, which saves the link.
    await page.evaluate(() => window.clip.setOpen(true));
    await page.evaluate(() => window.clip.shellAnswers.push({ code: "verification_required" }));
    const other = `${origin.replace("127.0.0.1", "localhost")}/other`;
    await page.fill("[data-testid=web-clip-input]", other);
    await page.click("[data-testid=web-clip-submit]");
    await page.waitForSelector("[data-testid=web-clip-link-offer]");
    expect(await toasts(page)).toContain("This page requires sign-in to read");
    expect(await page.evaluate(() => window.clip.shellCalls.length)).toBe(2);
    await page.screenshot({ path: path.join(SHOTS, "clip-dialog-link-offer.png") });
    await page.click("[data-testid=web-clip-link-only]");
    await expect.poll(() => page.evaluate(() => window.clip.captured.length)).toBe(2);
    expect(requests.at(-1)).toMatchObject({ url: other, mode: "LINK" });
    expect(requests.at(-1)!.preview ?? false).toBe(false);
    await close();
  });

  it("after the local capture the server still wants sign-in: no second local capture, the link-only offer", async () => {
    const { page, requests, close } = await open();
    const url = `${origin.replace("127.0.0.1", "localhost")}/article`;
    await page.evaluate(() => window.clip.signinHosts.push("localhost"));
    // The shell's capture gives nothing the server can read (an empty page), so it answers "login_required" again.
    await page.evaluate(() => window.clip.shellAnswers.push({ html: "" }, { html: "" }));
    await page.fill("[data-testid=web-clip-input]", url);
    await page.click("[data-testid=web-clip-submit]");
    await page.waitForSelector("[data-testid=web-clip-link-offer]");
    expect(await page.evaluate(() => window.clip.shellCalls)).toEqual([url]);
    expect(requests).toHaveLength(2); // the first, and the one resent after the local capture
    // A new press of the main button may capture locally once more.
    await page.click("[data-testid=web-clip-submit]");
    await expect.poll(() => page.evaluate(() => window.clip.shellCalls.length)).toBe(2);
    await page.waitForSelector("[data-testid=web-clip-link-offer]");
    await close();
  });

  it("the list's new-memo menu opens the dialog, and the saved clip opens in the workspace's pane", async () => {
    const token = await signIn(server.url, await createAccount(server.url));
    const { page, close } = await openPage("tests/browser/pages/frame-blank.html", { viewport: { width: 1280, height: 800 } });
    await goSignedIn(page, token, "/");
    await page.click("[data-testid=new-memo-button]", { timeout: 60_000 });
    await page.click("[data-testid=new-memo-clip]");
    await page.fill("[data-testid=web-clip-input]", `${origin}/article`);
    await page.click("[data-testid=web-clip-submit]");
    await page.waitForSelector("[data-testid=web-clip-preview]");
    await page.click("[data-testid=web-clip-submit]");
    await page.waitForSelector("[data-testid=web-clip-dialog]", { state: "detached" });
    await expect.poll(() => page.evaluate(() => location.search + location.hash), { timeout: 30_000 }).toMatch(/memo=[0-9a-f]{32}/);
    await page.waitForFunction(() => document.querySelector("[data-testid=object-pane]")?.textContent?.includes("Every lamp on the pier."), null, { timeout: 30_000 });
    await page.screenshot({ path: path.join(SHOTS, "clip-opened-in-pane.png") });
    await close();
  });

  it("drops a local capture that ends after the dialog was closed", async () => {
    const { page, requests, close } = await open();
    const url = `${origin.replace("127.0.0.1", "localhost")}/article`;
    await page.evaluate(() => window.clip.signinHosts.push("localhost"));
    await page.evaluate(() => window.clip.shellAnswers.push({ hold: true }));
    await page.fill("[data-testid=web-clip-input]", url);
    await page.click("[data-testid=web-clip-submit]");
    await expect.poll(() => page.evaluate(() => window.clip.shellCalls.length)).toBe(1);
    expect(await page.isDisabled("[data-testid=web-clip-submit]")).toBe(true); // busy while the shell captures
    await page.evaluate(() => window.clip.setOpen(false));
    await page.evaluate(() => window.clip.release("<title>Late</title><p>late page</p>"));
    await new Promise((r) => setTimeout(r, 1500));
    expect(requests).toHaveLength(1); // no second stream with the late HTML
    // Opened again, the dialog starts empty and idle.
    await page.evaluate(() => window.clip.setOpen(true));
    await expect.poll(() => page.inputValue("[data-testid=web-clip-input]")).toBe("");
    expect(await page.isDisabled("[data-testid=web-clip-input]")).toBe(false);
    await close();
  });
});
