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
    [
      "template fill: a named heading takes its line, the other sentences fill the rest in order, leftovers are missing",
      "/api/v1/ai/template/fill",
      {
        templateTitle: "Meeting notes",
        aiSpec: "spec",
        templateContent: "{{date}}\n\n### Agenda\n\n##  Decisions\n\n> \n\n### Open disagreement\n\n```\n### not a section\n```\n\n### Actions\n\n- [ ] ",
        source: "We went through the budget. 决定先招人。\nactions: Ann sends the plan\nActions：Bo books the room",
      },
      {
        slots: [
          { heading: "Agenda", content: "We went through the budget.", missing: false },
          { heading: "Decisions", content: "决定先招人。", missing: false, kind: "quote" },
          { heading: "Open disagreement", content: "", missing: true },
          { heading: "Actions", content: "Ann sends the plan\nBo books the room", missing: false, kind: "todo" },
        ],
      },
    ],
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
    ["a fill without a source", () => post("/api/v1/ai/template/fill", { templateTitle: "t", templateContent: "### A", aiSpec: "s" }), 400, "invalid_argument"],
    ["a fill of a blank source", () => post("/api/v1/ai/template/fill", { templateTitle: "t", templateContent: "### A", aiSpec: "s", source: " \n" }), 422, "ai_empty"],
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

describe("fake split and index", () => {
  const uid = (name: string) => name.slice("memos/".length);

  it("splits paragraphs into atoms, suggests by title or tag, creates the cards and archives the source", async () => {
    await session.memos.createMemo({ memo: { content: "Compost heat\nold note" } });
    const related = uid((await session.memos.createMemo({ memo: { content: "Soil life #soil" } })).name);
    const source = uid((await session.memos.createMemo({ memo: { content: "Compost heat\nkills seeds\n\nWorms need air #soil\n\n#Garden" } })).name);
    const preview = await post("/api/v1/luhmann-split/preview", { memoUid: source });
    expect(preview.json).toEqual({
      atoms: [
        { title: "Compost heat", body: "Compost heat\nkills seeds", tags: [] },
        { title: "Worms need air", body: "Worms need air #soil", tags: ["soil"] },
      ],
      partial: false,
    });
    const suggest = await post("/api/v1/luhmann-split/suggest", { memoUid: source, atoms: preview.json.atoms });
    const [same, rel] = suggest.json.suggestions as { type: string; memoUid: string }[];
    expect(same!.type).toBe("same");
    expect(rel).toMatchObject({ type: "related", memoUid: related });

    const atoms = preview.json.atoms as object[];
    const commit = await post("/api/v1/luhmann-split/commit", { memoUid: source, atoms: [{ ...atoms[1], relatedUid: related }], disposition: "archive" });
    const created = commit.json.createdNames as string[];
    expect(created).toHaveLength(1);
    const card = await session.memos.getMemo({ name: created[0] });
    expect([card.content, card.source]).toEqual([`Worms need air #soil\n\n[[memo:${related}]]`, "luhmann_split"]);
    expect((await session.memos.getMemo({ name: `memos/${source}` })).state).toBe(2);
  });

  it.each([
    ["one paragraph: no atoms, a reason", "Just one idea here", 200],
    ["another user's memo", null, 404],
  ])("%s", async (_, content, status) => {
    const memoUid = content ? uid((await session.memos.createMemo({ memo: { content } })).name) : "nobody-s-memo";
    const r = await post("/api/v1/luhmann-split/preview", { memoUid });
    expect(r.status).toBe(status);
    if (status === 200) expect(r.json).toMatchObject({ atoms: [], reason: expect.stringMatching(/\S/) });
  });

  it("the semantic index is a switch per user", async () => {
    const get = async () => (await fetch(`${server.url}/api/v1/semantic-index`, { headers: { Authorization: `Bearer ${session.accessToken}` } })).json();
    expect(await get()).toMatchObject({ available: true, enabled: false, indexed: 0 });
    const on = await post("/api/v1/semantic-index", { enabled: true });
    expect(on.json).toMatchObject({ enabled: true });
    expect(on.json.indexed).toBe(on.json.total);
    expect(await get()).toMatchObject({ enabled: true });
    expect((await post("/api/v1/semantic-index", { enabled: "yes" })).status).toBe(400);
  });
});
