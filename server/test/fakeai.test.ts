// The fake AI's own answers (built from the input), its rate-limit headers and the test scripts.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
let bare: TestServer;
let session: Session;

beforeAll(async () => {
  server = await startTestServer({ ai: {} });
  bare = await startTestServer();
  session = await signUp(server.url, "fake-ai");
  await session.memos.createMemo({ memo: { content: "#Garden and #reading" } });
});
afterAll(async () => {
  await server?.stop();
  await bare?.stop();
});

async function post(path: string, body: unknown, token: string | null = session.accessToken, url = server.url) {
  const res = await fetch(`${url}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  const text = await res.text();
  let json: unknown = null;
  try {
    json = JSON.parse(text);
  } catch {
    /* not JSON */
  }
  return { status: res.status, headers: res.headers, json: json as Record<string, unknown>, text };
}

describe("fake AI answers", () => {
  it.each([
    [
      "tags: the user's tags named in the text, then its longest words",
      "/api/v1/ai/tags/recommend",
      { content: "My garden diary, #reading aside. Tomatoes again" },
      { tags: ["Garden", "Tomatoes", "again", "aside"], existingTags: ["Garden"], newTags: ["Tomatoes", "again", "aside"] },
    ],
    ["polish: spaces and repeated words", "/api/v1/ai/text/polish", { text: "  the the  plan \n is  good " }, { text: "the plan\nis good" }],
  ])("%s", async (_, path, body, answer) => {
    const r = await post(path, body);
    expect(r.status).toBe(200);
    expect(r.json).toEqual(answer);
    expect(Number(r.headers.get("x-ratelimit-remaining"))).toBeGreaterThan(0);
    expect(Number(r.headers.get("x-ratelimit-reset"))).toBeGreaterThan(Date.now() / 1000);
  });

  it.each([
    ["no bearer", () => post("/api/v1/ai/text/polish", { text: "x" }, null), 401, "unauthenticated"],
    ["a server without AI", async () => post("/api/v1/ai/text/polish", { text: "x" }, (await signUp(bare.url, "plain")).accessToken, bare.url), 503, "ai_not_configured"],
    ["an empty text for tags", () => post("/api/v1/ai/tags/recommend", { content: "  " }), 422, "ai_empty"],
    ["a missing field", () => post("/api/v1/ai/text/polish", {}), 400, "invalid_argument"],
    ["a path the fake AI lacks", () => post("/api/v1/ai/nothing-here", {}), 404, "not_found"],
  ])("%s", async (_, call, status, code) => {
    const r = await call();
    expect(r.status).toBe(status);
    expect(r.json.code).toBe(code);
  });
});

describe("scripted answers", () => {
  it("answer once, in order, then the path answers by itself again", async () => {
    server.testing.ai.next("/api/v1/ai/text/polish", { status: 500, body: { code: "ai_timeout", message: "slow" } });
    server.testing.ai.next("/api/v1/ai/text/polish", { status: 429, body: { code: "ai_rate_limited" } });
    server.testing.ai.next("/api/v1/ai/text/polish", { status: 200, body: { text: "bare" }, rateLimitHeaders: false });
    const first = await post("/api/v1/ai/text/polish", { text: "a" });
    expect([first.status, first.json.code]).toEqual([500, "ai_timeout"]);
    const second = await post("/api/v1/ai/text/polish", { text: "a" });
    expect([second.status, second.headers.get("x-ratelimit-remaining")]).toEqual([429, "0"]);
    expect(Number(second.headers.get("retry-after"))).toBeGreaterThan(0);
    const third = await post("/api/v1/ai/text/polish", { text: "a" });
    expect([third.json, third.headers.get("x-ratelimit-limit")]).toEqual([{ text: "bare" }, null]);
    expect((await post("/api/v1/ai/text/polish", { text: "a  b" })).json).toEqual({ text: "a b" });
  });
});
