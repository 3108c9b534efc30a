// The fake AI's text recognition over HTTP: a rendered two-line picture (English and Chinese) comes back as
// its text, a blank one as "ai_empty"; a server without AI answers "ai_not_configured", and no bearer 401.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let withAi: TestServer;
let withoutAi: TestServer;
let dir: string;
let text: string;
let blank: string;
let session: Session;
let plainSession: Session;

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), "standin-ai-"));
  execFileSync("pango-view", ["-q", "--font=Noto Sans CJK SC 48", "--margin=40", "-o", join(dir, "text.png"), "--text=Scan this page\n今天天气很好"]);
  execFileSync("convert", [join(dir, "text.png"), "-quality", "85", join(dir, "text.jpg")]);
  execFileSync("convert", ["-size", "600x400", "xc:white", "-quality", "85", join(dir, "blank.jpg")]);
  text = readFileSync(join(dir, "text.jpg")).toString("base64");
  blank = readFileSync(join(dir, "blank.jpg")).toString("base64");
  withAi = await startTestServer({ ai: {} });
  withoutAi = await startTestServer();
  session = await signUp(withAi.url, "ocr-user");
  plainSession = await signUp(withoutAi.url, "ocr-user");
}, 120_000);
afterAll(async () => {
  await withAi?.stop();
  await withoutAi?.stop();
  rmSync(dir, { recursive: true, force: true });
});

async function ocr(url: string, token: string | null, image: string) {
  const res = await fetch(`${url}/api/v1/ai/ocr`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify({ image, mimeType: "image/jpeg" }),
  });
  return { status: res.status, body: (await res.json()) as { text?: string; code?: string } };
}

describe("POST /api/v1/ai/ocr", () => {
  it("reads a picture's lines, Chinese without inner spaces", async () => {
    const r = await ocr(withAi.url, session.accessToken, text);
    expect(r.status).toBe(200);
    expect(r.body.text).toBe("Scan this page\n今天天气很好");
  }, 120_000);

  it.each([
    ["a blank picture", () => ocr(withAi.url, session.accessToken, blank), 422, "ai_empty"],
    ["a server started without AI", () => ocr(withoutAi.url, plainSession.accessToken, text), 503, "ai_not_configured"],
  ])("%s: its AI code", async (_, call, status, code) => {
    const r = await call();
    expect(r.status).toBe(status);
    expect(r.body.code).toBe(code);
  }, 120_000);

  it("refuses a caller without a bearer", async () => {
    expect((await ocr(withAi.url, null, text)).status).toBe(401);
  });
});

describe("insight overview rules", () => {
  it("splits uses into the last 14 days and the 14 before, counts all, keeps the last use", async () => {
    const { insightOverview } = await import("../src/ai/insight.js");
    const now = 1_800_000_000;
    const day = 86_400;
    const o = insightOverview(
      [
        { tag: "a", time: now - 1 * day },
        { tag: "a", time: now - 13 * day },
        { tag: "a", time: now - 14 * day },
        { tag: "a", time: now - 40 * day },
        { tag: "b", time: now - 27 * day },
        { tag: "b", time: now - 28 * day },
      ],
      now,
    );
    expect(o.tagTrends).toEqual([
      { tag: "a", recent: 2, previous: 1, total: 4, lastUsedTs: now - day },
      { tag: "b", recent: 0, previous: 1, total: 2, lastUsedTs: now - 27 * day },
    ]);
    expect(o.tagDistribution).toEqual([
      { tag: "a", count: 4 },
      { tag: "b", count: 2 },
    ]);
  });
});
