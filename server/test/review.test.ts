// The daily review's routes: next cards for a session and a filter (never a memo answered today),
// feedback, today's count, the streak by local dates, the last 7 days, and the AI question.
import Database from "better-sqlite3";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
let session: Session;
let other: Session;
const names: Record<string, string> = {};
const DAY = 86_400;
const now = Math.floor(Date.now() / 1000);
const today = now - (now % DAY);

async function call(method: "GET" | "POST", path: string, body?: unknown, token = session.accessToken) {
  const res = await fetch(`${server.url}${path}`, {
    method,
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, json: (await res.json()) as Record<string, any> };
}
const next = (query: string) => call("GET", `/api/v1/random-review/next?todayStartTs=${today}&${query}`);

beforeAll(async () => {
  server = await startTestServer({ ai: {} });
  session = await signUp(server.url, "reviewer");
  other = await signUp(server.url, "someone-else");
  for (const [key, content] of [
    ["garden", "#garden tomatoes"],
    ["gardenOld", "#garden last year"],
    ["work", "#work plan"],
    ["plain", "no tags here"],
  ]) {
    names[key] = (await session.memos.createMemo({ memo: { content } })).name;
  }
  names.foreign = (await other.memos.createMemo({ memo: { content: "#garden not yours" } })).name;
  // One memo is a year old.
  const db = new Database(join(server.dataDir, "standin.db"));
  db.prepare("UPDATE memo SET create_time = ? WHERE uid = ?").run(now - 400 * DAY, names.gardenOld.slice(6));
  db.close();
});
afterAll(async () => {
  await server?.stop();
});

describe("next card", () => {
  it.each([
    ["all", "", ["garden", "gardenOld", "work", "plain"]],
    ["include a tag", "scope=include&tag=garden", ["garden", "gardenOld"]],
    ["exclude a tag", "scope=exclude&tag=garden", ["work", "plain"]],
    ["untagged", "scope=untagged", ["plain"]],
    ["the last 30 days", `scope=include&tag=garden&startTs=${now - 30 * DAY}`, ["garden"]],
    ["include without tags is all", "scope=include", ["garden", "gardenOld", "work", "plain"]],
  ])("%s: serves each matching memo once per session, then is exhausted", async (_, query, expected) => {
    const seen: string[] = [];
    let sessionId = "";
    for (;;) {
      const { status, json } = await next(`${query}${sessionId ? `&sessionId=${sessionId}` : ""}`);
      expect(status).toBe(200);
      sessionId = json.sessionId;
      if (json.exhausted) {
        expect(json.memo).toBeNull();
        break;
      }
      expect(json.remainingEstimate).toBe(expected.length - seen.length - 1);
      seen.push(json.memo.name);
      expect(seen.length).toBeLessThanOrEqual(expected.length);
    }
    expect(seen.sort()).toEqual(expected.map((k) => names[k]).sort());
  });

  it("refuses a bad filter", async () => {
    expect((await next("scope=everything")).json).toEqual({ code: "invalid_argument", message: "unknown scope" });
    expect((await next("startTs=yesterday")).status).toBe(400);
  });
});

describe("answers", () => {
  it("counts today's answers, never serves an answered memo again today, and lists the week", async () => {
    const before = (await call("GET", `/api/v1/random-review/stats?todayStartTs=${today}`)).json.todayReviewCount;
    expect(before).toBe(0);
    expect((await call("POST", "/api/v1/random-review/feedback", { memoName: names.work, feedback: "keep" })).status).toBe(200);
    expect((await call("POST", "/api/v1/random-review/feedback", { memoName: names.work, feedback: "keep" })).status).toBe(200);
    expect((await call("POST", "/api/v1/random-review/feedback", { memoName: names.plain, feedback: "keep" })).status).toBe(200);
    // Another user's memo and a missing one are not found.
    expect((await call("POST", "/api/v1/random-review/feedback", { memoName: names.foreign, feedback: "keep" })).status).toBe(404);
    expect((await call("POST", "/api/v1/random-review/feedback", { memoName: "memos/nope", feedback: "keep" })).json.message).toBe("memo not found");

    expect((await call("GET", `/api/v1/random-review/stats?todayStartTs=${today}`)).json).toEqual({ todayReviewCount: 2 });
    const { json } = await next("scope=exclude&tag=garden");
    expect(json).toMatchObject({ exhausted: true, todayReviewCount: 2 });
    // Counted from tomorrow, today's answers are yesterday's.
    expect((await call("GET", `/api/v1/random-review/stats?todayStartTs=${today + DAY}`)).json.todayReviewCount).toBe(0);

    const history = (await call("GET", `/api/v1/random-review/history?todayStartTs=${today}`)).json.items as { name: string; reviewTs: number }[];
    expect(history.map((i) => i.name).sort()).toEqual([names.plain, names.work].sort());
    expect(history.every((i) => i.reviewTs >= today)).toBe(true);
    // Seven days later they have left the window.
    expect((await call("GET", `/api/v1/random-review/history?todayStartTs=${today + 7 * DAY}`)).json.items).toEqual([]);
    expect((await call("GET", `/api/v1/random-review/history?todayStartTs=${today + 6 * DAY}`)).json.items.length).toBe(2);
  });

  it("marks the streak once a day, adds one on the next day and starts over after a gap", async () => {
    const mark = async (localDate: string) => (await call("POST", "/api/v1/random-review/streak/mark", { localDate })).json;
    expect((await call("GET", "/api/v1/random-review/streak")).json).toEqual({ streakCount: 0, lastDate: "" });
    expect(await mark("2026-02-27")).toEqual({ streakCount: 1, lastDate: "2026-02-27" });
    expect(await mark("2026-02-27")).toEqual({ streakCount: 1, lastDate: "2026-02-27" });
    expect(await mark("2026-02-28")).toEqual({ streakCount: 2, lastDate: "2026-02-28" });
    expect(await mark("2026-03-01")).toEqual({ streakCount: 3, lastDate: "2026-03-01" });
    expect(await mark("2026-02-20")).toEqual({ streakCount: 3, lastDate: "2026-03-01" });
    expect(await mark("2026-03-03")).toEqual({ streakCount: 1, lastDate: "2026-03-03" });
    expect((await call("GET", "/api/v1/random-review/streak")).json).toEqual({ streakCount: 1, lastDate: "2026-03-03" });
    for (const bad of ["2026-02-30", "3/3/2026", 20260303]) {
      expect((await call("POST", "/api/v1/random-review/streak/mark", { localDate: bad })).status).toBe(400);
    }
    expect((await call("GET", "/api/v1/random-review/streak", undefined, other.accessToken)).json.streakCount).toBe(0);
  });
});

describe("scripted failures", () => {
  it("answer the route's next call only, then the route works again; forgetting answers clears the count", async () => {
    server.testing.review.failNext("POST /feedback", 500, "disk full");
    const first = await call("POST", "/api/v1/random-review/feedback", { memoName: names.plain, feedback: "keep" });
    expect(first).toEqual({ status: 500, json: { code: "unavailable", message: "disk full" } });
    // Other routes are not touched by it.
    expect((await call("GET", "/api/v1/random-review/streak")).status).toBe(200);
    expect((await call("POST", "/api/v1/random-review/feedback", { memoName: names.plain, feedback: "keep" })).status).toBe(200);
    expect((await call("GET", `/api/v1/random-review/stats?todayStartTs=${today}`)).json.todayReviewCount).toBeGreaterThan(0);
    server.testing.review.forgetAnswers();
    expect((await call("GET", `/api/v1/random-review/stats?todayStartTs=${today}`)).json.todayReviewCount).toBe(0);
  });
});

describe("AI question", () => {
  it("asks about the memo's text, refuses another user's memo, and plays scripted errors", async () => {
    const ask = (memoUid: string, token = session.accessToken) => call("POST", "/api/v1/ai/review-reflection", { memoUid }, token);
    expect((await ask(names.work.slice(6))).json).toEqual({ question: "关于「work plan」，现在的你会怎么看？" });
    expect((await ask(names.foreign.slice(6))).status).toBe(404);
    server.testing.ai.next("/api/v1/ai/review-reflection", { status: 503, body: { code: "ai_unavailable", message: "down" } });
    expect(await ask(names.work.slice(6))).toEqual({ status: 503, json: { code: "ai_unavailable", message: "down" } });
  });
});
