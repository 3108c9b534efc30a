// Scanning text in a plain browser: the composer sends the re-encoded picture to the AI service of the real
// stand-in (its recognition runs the tesseract command), inserts the server's text and keeps the picture; a
// blank picture shows "no text" and changes nothing.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, signIn } from "../sync/testing/profile";
import { openPage, routeToStandIn, stopHarness } from "./harness";

let server: RunningServer;
let dataDir: string;
let page: Page;
let close: () => Promise<void>;
let token: string;
const sent: string[] = [];
const answers: string[] = [];

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-scan-"));
  execFileSync("pango-view", ["-q", "--font=Noto Sans CJK SC 48", "--margin=40", "-o", path.join(dataDir, "text.png"), "--text=Scan this page\n今天天气很好"]);
  execFileSync("convert", ["-size", "600x400", "xc:white", path.join(dataDir, "blank.png")]);
  server = await startServer({ dataDir, port: 0, log: () => {}, ai: {} });
  token = await signIn(server.url, await createAccount(server.url));
  ({ page, close } = await openPage("tests/browser/composer-page.html"));
  // The page's AI calls go to the stand-in, signed in as its user.
  await routeToStandIn(page, "**/api/v1/ai/ocr", server.url, token, {
    seen: (request) => void sent.push(JSON.parse(request.postData() ?? "{}").mimeType),
    answered: async (res) => void answers.push((await res.json()).text ?? ""),
  });
  await page.waitForFunction(() => document.body.dataset.ready === "1", undefined, { timeout: 60_000 });
  await page.evaluate(() => window.page.locale("zh-Hans"));
}, 120_000);
afterAll(async () => {
  await close();
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

const editorText = () => page.evaluate(() => window.page.actions.current!.getContent());
/** Pictures in the draft: the composer anchors each kept picture in the text. */
const pictures = async () => ((await editorText()).match(/<!--img:/g) ?? []).length;

async function scan(file: string): Promise<void> {
  await page.locator("[data-testid=composer-scan-input]").setInputFiles({ name: file, mimeType: "image/png", buffer: readFileSync(path.join(dataDir, file)) });
}

describe("scan text against the stand-in", () => {
  it("inserts the server's text and keeps the picture; a blank picture finds no text", async () => {
    await page.evaluate(() => window.page.mount({ cacheKey: "scan-memo" }));
    await page.waitForSelector("[data-testid=memo-composer]:not([data-loading]) .cm-content");
    await page.click(".cm-content");

    await scan("text.png");
    await page.waitForFunction(() => window.page.toasts().includes("文字已插入"), undefined, { timeout: 60_000 });
    expect(sent).toEqual(["image/jpeg"]);
    // The server's text as it answered (its reading of the re-encoded picture), then the picture's marker.
    expect(answers[0]).toMatch(/今天天气很好$/);
    // the composer anchors the kept picture in the text too
    await page.waitForFunction(() => window.page.actions.current!.getContent().includes("<!--img:"));
    const after = await editorText();
    expect(after.startsWith(answers[0]!)).toBe(true);
    expect(await pictures()).toBe(1);

    await scan("blank.png");
    await page.waitForFunction(() => window.page.toasts().includes("图片中未识别到文字"), undefined, { timeout: 60_000 });
    expect(await editorText()).toBe(after);
    expect(await pictures()).toBe(1);
  }, 120_000);
});
