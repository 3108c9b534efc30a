// The reading pages in headless Chromium against the stand-in's fake provider: the key taken from the
// clipboard only while the link dialog is open, a sources list that cannot be read, a key that stopped
// working, and an AI job that fails and is retried.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, signIn } from "../sync/testing/profile";
import { openPage, stopHarness } from "./harness";
import { goSignedIn } from "./frame-helpers";

let server: RunningServer;
let dataDir: string;
const KEY = "wrk-browser-key-5e6f";

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-reading-"));
  server = await startServer({ dataDir, port: 0, log: () => undefined });
  server.testing.reading.setOptions({ tickMs: 0, cooldownMs: 0 });
  server.testing.readingAi.setTickMs(0);
  process.env.QV_API_BASE = server.url;
});

afterAll(async () => {
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

async function rpc<T>(token: string, method: string, body: unknown): Promise<T> {
  const res = await fetch(`${server.url}/memos.api.v1.ReadingSyncService/${method}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method}: ${res.status}`);
  return (await res.json()) as T;
}

/** A page whose clipboard is a value the test sets, counting every read. */
async function open(route: string, opts: { bound?: boolean; before?: (token: string) => Promise<void> } = {}): Promise<{ page: Page; token: string; errors: string[]; close: () => Promise<void> }> {
  const account = await createAccount(server.url);
  const token = await signIn(server.url, account);
  if (opts.bound) await rpc(token, "BindReadingSource", { provider: "weread", credential: KEY, deferSync: true });
  await opts.before?.(token);
  const opened = await openPage("tests/browser/pages/frame-blank.html", {
    init: () => {
      const w = window as unknown as { __clip: string; __clipReads: number };
      w.__clip = "";
      w.__clipReads = 0;
      Object.defineProperty(navigator, "clipboard", {
        configurable: true,
        value: {
          readText: () => {
            w.__clipReads++;
            return Promise.resolve(w.__clip);
          },
          writeText: () => Promise.resolve(),
        },
      });
    },
  });
  await goSignedIn(opened.page, token, route);
  return { ...opened, token };
}

const reads = (page: Page) => page.evaluate(() => (window as unknown as { __clipReads: number }).__clipReads);
const setClip = (page: Page, text: string) => page.evaluate((t) => ((window as unknown as { __clip: string }).__clip = t), text);
const focusWindow = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event("focus")));

describe("the link dialog and the clipboard", () => {
  it("reads the clipboard only while open and takes only a key with the prefix into an empty field", async () => {
    const { page, close } = await open("/setting?section=reading-sync");
    try {
      await page.waitForSelector("[data-testid=reading-connect]", { timeout: 60_000 });
      await setClip(page, "an unrelated text");
      await focusWindow(page);
      expect(await reads(page)).toBe(0);

      await page.click("[data-testid=reading-connect]");
      const input = page.locator("[data-testid=reading-key-input]");
      await page.waitForFunction(() => (window as unknown as { __clipReads: number }).__clipReads > 0);
      expect(await input.inputValue()).toBe("");
      expect(await input.getAttribute("type")).toBe("password");
      expect(await input.evaluate((el) => getComputedStyle(el).fontFamily)).toMatch(/mono/i);

      await setClip(page, `  ${KEY}\n`);
      await focusWindow(page);
      await page.waitForFunction(() => (document.querySelector("[data-testid=reading-key-input]") as HTMLInputElement).value !== "");
      expect(await input.inputValue()).toBe(KEY);

      // A field that holds text is not overwritten.
      await input.fill("wrk-typed-by-hand");
      await setClip(page, "wrk-another-one");
      await focusWindow(page);
      await page.waitForTimeout(200);
      expect(await input.inputValue()).toBe("wrk-typed-by-hand");

      await page.keyboard.press("Escape");
      await page.waitForSelector("[data-testid=reading-link-dialog]", { state: "detached" });
      const after = await reads(page);
      await focusWindow(page);
      await page.waitForTimeout(200);
      expect(await reads(page)).toBe(after);
    } finally {
      await close();
    }
  });
});

describe("reading settings", () => {
  it("shows only the placeholder when the sources list cannot be read", async () => {
    const { page, close } = await open("/setting?section=reading-sync");
    try {
      let refused = 0;
      await page.route("**/*ReadingSyncService/ListReadingSources", (r) => {
        refused++;
        return r.fulfill({ status: 503, contentType: "application/json", body: '{"code":"unavailable","message":"down"}' });
      });
      await page.reload();
      await page.waitForSelector("[data-testid=reading-sync-placeholder]", { timeout: 60_000 });
      // The first answer and its one retry both refused: the list has failed for good.
      await expect.poll(() => refused, { timeout: 20_000 }).toBeGreaterThanOrEqual(2);
      await page.waitForTimeout(300);
      expect(await page.locator("[data-testid=reading-sync-placeholder]").count()).toBe(1);
      const section = await page.textContent("[data-testid=settings-content]").catch(() => page.textContent("body"));
      expect(section).not.toMatch(/down|unavailable|error/i);
      expect(await page.locator("[data-testid=reading-period-row]").count()).toBe(0);
    } finally {
      await close();
    }
  });

  it("a key that stopped working shows only the source card with rebind, and rebinding shows the new masked key", async () => {
    const { page, close, token } = await open("/setting?section=reading-sync", { bound: true });
    try {
      await page.waitForSelector("[data-testid=reading-masked-credential]", { timeout: 60_000 });
      const user = (await (await fetch(`${server.url}/memos.api.v1.AuthService/GetCurrentUser`, { method: "POST", headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` }, body: "{}" })).json()) as { user: { name: string } };
      server.testing.reading.expireKey(user.user.name);
      await page.reload();
      expect(await page.textContent("[data-testid=reading-status-invalid]", { timeout: 60_000 })).toBe("The key no longer works");
      for (const hidden of ["reading-status-text", "reading-auto-sync", "reading-period-row", "reading-books-row"]) {
        expect(await page.locator(`[data-testid=${hidden}]`).count(), hidden).toBe(0);
      }
      await page.click("[data-testid=reading-reconnect]");
      await page.fill("[data-testid=reading-key-input]", "wrk-fresh-key-0000");
      await page.click("[data-testid=reading-bind-submit]");
      expect(await page.textContent("[data-testid=reading-masked-credential]", { timeout: 30_000 })).toBe("wrk-••••••0000");
    } finally {
      await close();
    }
  });

  it("a refused key says the key failed, with no trace of the key", async () => {
    const { page, close } = await open("/setting?section=reading-sync");
    try {
      await page.click("[data-testid=reading-connect]", { timeout: 60_000 });
      await page.fill("[data-testid=reading-key-input]", "wrk-invalid");
      await page.click("[data-testid=reading-bind-submit]");
      expect(await page.textContent("[data-testid=reading-key-invalid]")).toBe("Key validation failed, please copy the full key");
      expect(await page.textContent("body")).not.toContain("wrk-invalid");
    } finally {
      await close();
    }
  });
});

describe("the first round", () => {
  it("a double press on start sends one selection and one trigger, and the shelf follows the round", async () => {
    const { page, close } = await open("/weread", {
      bound: true,
      before: async (token) => {
        await rpc(token, "UpdateReadingSelection", { provider: "weread", contentScope: "all", cardMode: "highlight", books: [{ bookId: "wr-104", selected: true }] });
      },
    });
    try {
      const sent: string[] = [];
      page.on("request", (r) => {
        const m = /ReadingSyncService\/(UpdateReadingSelection|TriggerReadingSync)$/.exec(r.url());
        if (m) sent.push(m[1]!);
      });
      const start = page.locator("[data-testid=weread-found-start]");
      await expect.poll(() => start.isEnabled(), { timeout: 60_000 }).toBe(true);
      // Two presses in one task, before any render could disable the button.
      await start.evaluate((b: HTMLElement) => {
        b.click();
        b.click();
      });
      await page.waitForSelector("[data-testid=weread-syncing-text]", { timeout: 20_000 });
      await page.waitForTimeout(500);
      expect(sent).toEqual(["UpdateReadingSelection", "TriggerReadingSync"]);
      server.testing.reading.tick();
      await page.waitForSelector("[data-testid=shelf-book][data-book-id=wr-104]", { timeout: 20_000 });
    } finally {
      await close();
    }
  });
});

describe("the shelf during a round", () => {
  it("refreshes from the stored snapshot every 5 s and never asks for the live list", async () => {
    const asked: boolean[] = [];
    const { page, close } = await open("/weread", {
      bound: true,
      before: async (token) => {
        await rpc(token, "UpdateReadingSelection", { provider: "weread", contentScope: "all", cardMode: "book", books: [{ bookId: "wr-101", selected: true }, { bookId: "wr-102", selected: true }] });
        await rpc(token, "TriggerReadingSync", { provider: "weread" });
        server.testing.reading.tick();
      },
    });
    try {
      page.on("request", (r) => {
        if (r.url().endsWith("ReadingSyncService/ListReadingBooks")) asked.push(!!(JSON.parse(r.postData() ?? "{}") as { localOnly?: boolean }).localOnly);
      });
      await page.waitForSelector("[data-testid=weread-importing]", { timeout: 60_000 });
      await page.waitForTimeout(11_000);
      expect(asked.length).toBeGreaterThanOrEqual(2);
      expect(asked.every(Boolean)).toBe(true);
    } finally {
      server.testing.reading.tick();
      await close();
    }
  });
});

describe("reading AI jobs", () => {
  it("polls a job every 3 s for three answers, then every 10 s", async () => {
    const { page, close } = await open("/weread/book/wr-103/insights", { bound: true });
    try {
      const at: number[] = [];
      page.on("request", (r) => {
        if (r.url().includes("/api/v1/reading-ai/job-status")) at.push(Date.now());
      });
      await page.click("[data-testid=generate-insights]", { timeout: 60_000 });
      // Answers 1, 2 and 3 come 3 s apart; the fourth waits 10 s.
      await expect.poll(() => at.length, { timeout: 40_000, interval: 500 }).toBeGreaterThanOrEqual(4);
      const gaps = at.slice(1, 4).map((t, i) => t - at[i]!);
      expect(gaps.slice(0, 2).every((g) => g >= 2500 && g < 6000), JSON.stringify(gaps)).toBe(true);
      expect(gaps[2]! >= 9000, JSON.stringify(gaps)).toBe(true);
    } finally {
      for (let i = 0; i < 5; i++) server.testing.readingAi.advance();
      await close();
    }
  });

  it("a failed job shows its message and the retry runs a new job to the result", async () => {
    const { page, close } = await open("/weread/book/wr-101/insights", {
      bound: true,
      before: async (token) => {
        await rpc(token, "UpdateReadingSelection", { provider: "weread", contentScope: "all", cardMode: "highlight", books: [{ bookId: "wr-101", selected: true }] });
        await rpc(token, "TriggerReadingSync", { provider: "weread" });
        server.testing.reading.tick();
        server.testing.readingAi.failNext("book_insights", "ai_upstream");
      },
    });
    try {
      await page.click("[data-testid=generate-insights]", { timeout: 60_000 });
      await page.waitForSelector("[data-testid=job-stage-insights][data-stage=QUEUED]");
      for (let i = 0; i < 5; i++) server.testing.readingAi.advance();
      const failed = await page.waitForSelector("[data-testid=job-failed-insights]", { timeout: 20_000 });
      expect(await failed.textContent()).toContain("Analysis didn't finish");
      expect(await failed.textContent()).toContain("The AI service is temporarily unavailable");
      await page.click("[data-testid=job-retry-insights]");
      await page.waitForSelector("[data-testid=job-stage-insights][data-stage=QUEUED]");
      for (let i = 0; i < 5; i++) server.testing.readingAi.advance();
      await page.waitForSelector("[data-testid=insight]", { timeout: 20_000 });
      expect(await page.locator("[data-testid=job-failed-insights]").count()).toBe(0);
    } finally {
      await close();
    }
  });

  it("an insight kept as a note (once for a double press) shows as saved, also after a reload, while the others still offer saving", async () => {
    const { page, token, close } = await open("/weread/book/wr-101/insights", {
      bound: true,
      before: async (token) => {
        await rpc(token, "UpdateReadingSelection", { provider: "weread", contentScope: "all", cardMode: "highlight", books: [{ bookId: "wr-101", selected: true }] });
        await rpc(token, "TriggerReadingSync", { provider: "weread" });
        server.testing.reading.tick();
      },
    });
    try {
      await page.click("[data-testid=generate-insights]", { timeout: 60_000 });
      // the job exists once its stage shows: advancing before that moves nothing
      await page.waitForSelector("[data-testid=job-stage-insights][data-stage=QUEUED]");
      for (let i = 0; i < 5; i++) server.testing.readingAi.advance();
      await page.waitForSelector("[data-testid=insight] [data-testid=insight-save]", { timeout: 20_000 });
      const insights = page.locator("[data-testid=insight]");
      const n = await insights.count();
      expect(n).toBeGreaterThan(1);
      expect(await page.locator("[data-testid=insight-saved]").count()).toBe(0);
      // a double press saves one note
      await insights.nth(0).locator("[data-testid=insight-save]").dblclick();
      await insights.nth(0).locator("[data-testid=insight-saved]").waitFor({ timeout: 20_000 });
      expect(await insights.nth(0).locator("[data-testid=insight-saved]").textContent()).toBe("Saved as a note");
      expect(await page.locator("[data-testid=insight-save]").count()).toBe(n - 1);
      // the note is on the server: its first line is the insight's title
      const res = await fetch(`${server.url}/memos.api.v1.MemoService/ListMemos`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify({ filter: 'content.contains("[[memo:")', pageSize: 50 }),
      });
      const notes = ((await res.json()) as { memos?: { content: string }[] }).memos ?? [];
      const title = (await insights.nth(0).locator("p").first().textContent())!.replace(/^1\. /, "");
      expect(notes.filter((m) => m.content.startsWith(`${title}\n`))).toHaveLength(1);
      await page.reload();
      await page.waitForSelector("[data-testid=insight]", { timeout: 60_000 });
      await expect.poll(() => page.locator("[data-testid=insight-saved]").count(), { timeout: 20_000 }).toBe(1);
      expect(await page.locator("[data-testid=insight-save]").count()).toBe(n - 1);
    } finally {
      await close();
    }
  });
});
