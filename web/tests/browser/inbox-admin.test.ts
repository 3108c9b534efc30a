// The inbox, the feedback dialog and the administrators' sections in headless Chromium against the
// stand-in: reminders of three days form one card; the sent log carries no token seeded into the
// console; bad content limits return to the stored value; the exclusion text applies only positive ids.
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import Database from "better-sqlite3";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createClient } from "@connectrpc/connect";
import { createConnectTransport } from "@connectrpc/connect-node";
import { UserService } from "@quorvale/proto";
import { startServer, type RunningServer } from "@quorvale/server";
import { createAccount, directClient, signIn, type Account } from "../sync/testing/profile";
import { openPage, stopHarness } from "./harness";
import { goSignedIn } from "./frame-helpers";

let server: RunningServer;
let dataDir: string;
let admin: Account;
let adminToken: string;

beforeAll(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qv-inbox-admin-"));
  server = await startServer({ dataDir, port: 0, log: () => undefined });
  process.env.QV_API_BASE = server.url;
  admin = await createAccount(server.url);
  adminToken = await signIn(server.url, admin);
});

afterAll(async () => {
  await stopHarness();
  await server?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

async function open(token: string, route: string, ready: string): Promise<{ page: Page; close: () => Promise<void> }> {
  const opened = await openPage("tests/browser/pages/frame-blank.html");
  await goSignedIn(opened.page, token, route);
  await opened.page.waitForSelector(ready, { timeout: 60_000 });
  return opened;
}

const users = (token: string) =>
  createClient(
    UserService,
    createConnectTransport({
      baseUrl: server.url,
      httpVersion: "1.1",
      interceptors: [
        (next) => (req) => {
          req.header.set("Authorization", `Bearer ${token}`);
          return next(req);
        },
      ],
    }),
  );

describe("inbox", () => {
  it("shows three unread review reminders of three days as one card with a three-day streak, and its button reads them all", async () => {
    const account = await createAccount(server.url);
    const token = await signIn(server.url, account);
    for (let i = 0; i < 3; i++) await users(adminToken).createSystemNotification({ title: "Review", content: "🔔 Time to review\n· a memo", link: "/random-review" });
    const db = new Database(path.join(dataDir, "standin.db"));
    const userId = Number(account.user.split("/")[1]);
    try {
      const ids = db.prepare("SELECT id FROM user_notification WHERE user_id = ? ORDER BY id").all(userId) as { id: number }[];
      const now = Math.floor(Date.now() / 1000);
      ids.forEach((r, i) => db.prepare("UPDATE user_notification SET create_time = ? WHERE id = ?").run(now - i * 86_400, r.id));
    } finally {
      db.close();
    }
    const { page, close } = await open(token, "/inbox", "[data-testid=inbox-list]");
    const cards = page.locator("[data-testid=inbox-group]");
    expect(await cards.count()).toBe(1);
    expect(await page.textContent("[data-testid=inbox-group-description]")).toBe("Reminded 3 days in a row");
    expect(await page.textContent("[data-testid=inbox-group]")).toContain("Time to review");
    await page.click("[data-testid=inbox-group-go]");
    await page.waitForURL(/\/random-review/);
    await expect
      .poll(async () => (await users(token).listUserNotifications({ parent: account.user })).notifications.map((n) => n.status))
      .toEqual([2, 2, 2]);
    await close();
  });

  it("shows a comment whose memo is gone as a row that can only be deleted", async () => {
    const author = await createAccount(server.url);
    const authorToken = await signIn(server.url, author);
    const reader = await createAccount(server.url);
    const memos = directClient(server.url, authorToken);
    const memo = await memos.createMemo({ memo: { content: "public note", visibility: 3 } });
    await directClient(server.url, await signIn(server.url, reader)).createMemoComment({ name: memo.name, comment: { content: "a   kind\nword" } });
    const { page, close } = await open(authorToken, "/inbox", "[data-testid=inbox-list]");
    expect(await page.textContent("[data-testid=inbox-row-comment]")).toContain("a kind word");
    await close();

    await memos.deleteMemo({ name: memo.name });
    const again = await open(authorToken, "/inbox", "[data-testid=inbox-row-failed]");
    expect(await again.page.textContent("[data-testid=inbox-row-failed]")).toContain("This notification could not be loaded");
    await again.page.click("[data-testid=inbox-row-failed] button");
    await again.page.waitForSelector("[data-testid=inbox-reminder-off]");
    expect((await users(authorToken).listUserNotifications({ parent: author.user })).notifications).toEqual([]);
    await again.close();
  });
});

describe("feedback", () => {
  it("sends the log without a token seeded into the console", async () => {
    const account = await createAccount(server.url);
    const token = await signIn(server.url, account);
    const { page, close } = await open(token, "/", "body");
    const bodies: string[] = [];
    page.on("request", (r) => {
      if (r.url().endsWith("FeedbackService/CreateFeedback")) bodies.push(r.postData() ?? "");
    });
    await page.waitForSelector("[data-testid=sidebar]", { timeout: 60_000 });
    await page.evaluate(() => {
      console.log("request Authorization: Bearer seeded-secret-123");
      console.log("GET /file/attachments/x/stream?token=streamsecret456789");
    });
    // The dialog's chunk loads on the first event.
    await expect
      .poll(async () => {
        await page.evaluate(() => window.dispatchEvent(new CustomEvent("open-feedback-dialog", { detail: { initialType: "BUG" } })));
        return page.locator("[data-testid=feedback-content]").count();
      })
      .toBe(1);
    await page.fill("[data-testid=feedback-content]", "The list jumps");
    await page.check("[data-testid=feedback-include-log]");
    await page.click("[data-testid=feedback-submit]");
    await page.waitForSelector("[data-testid=feedback-dialog]", { state: "detached" });
    expect(bodies).toHaveLength(1);
    const sent = JSON.parse(bodies[0]!) as { feedback: { type: string; content: string; clientLog: string; clientMetaJson: string } };
    expect(sent.feedback.type).toBe("BUG");
    expect(sent.feedback.clientLog).toContain("request Authorization: Bearer [redacted]");
    expect(sent.feedback.clientLog).not.toContain("seeded-secret-123");
    expect(sent.feedback.clientLog).not.toContain("streamsecret456789");
    expect(JSON.parse(sent.feedback.clientMetaJson)).toHaveProperty("webviewDegraded");
    await close();
  });
});

describe("administrators' sections", () => {
  it.each(["16001", "-1", "1.5"])("puts the stored content length back over %j", async (typed) => {
    const { page, close } = await open(adminToken, "/setting?section=memo-related", "[data-testid=memo-related-section]");
    const input = page.locator("[data-testid=content-length-limit]");
    const stored = await input.inputValue();
    await input.fill(typed);
    await input.blur();
    await page.getByText("Enter a whole number from 0 to 16000").waitFor();
    expect(await input.inputValue()).toBe(stored);
    await close();
  });

  it("applies only the positive ids of the exclusion text and keeps the text", async () => {
    const { page, close } = await open(adminToken, "/setting?section=ops-stats", "[data-testid=ops-stats-section]");
    await page.waitForSelector("[data-testid=ops-stats-memos-total]");
    const asked = page.waitForRequest((r) => r.url().includes("/api/v1/admin/ops-stats") && r.url().includes("exclude=19"));
    await page.fill("[data-testid=ops-stats-exclude]", "19，34 35,ab,-2");
    await page.press("[data-testid=ops-stats-exclude]", "Enter");
    expect(new URL((await asked).url()).searchParams.get("exclude")).toBe("19,34,35");
    expect(await page.evaluate(() => localStorage.getItem("ops-stats-excluded-user-ids"))).toBe("19，34 35,ab,-2");
    await close();
  });
});
