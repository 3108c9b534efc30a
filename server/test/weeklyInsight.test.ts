// The fake weekly insight and collection chat: the answers the page tells apart (204, 400, 409 {existing}),
// one pin endpoint with two bodies, questions kept per conversation, and the chat's stream and refusals.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
let session: Session;
let other: Session;
const iso = (ms: number) => new Date(ms).toISOString().slice(0, 19) + "+00:00";
const week = { weekStart: iso(Date.now() - 3 * 86_400_000), weekEnd: iso(Date.now() + 3 * 86_400_000) };
const empty = { weekStart: iso(Date.now() - 30 * 86_400_000), weekEnd: iso(Date.now() - 24 * 86_400_000) };

beforeAll(async () => {
  server = await startTestServer({ ai: {} });
  session = await signUp(server.url, "weekly");
  other = await signUp(server.url, "weekly-other");
  await session.memos.createMemo({ memo: { content: "Garden plans #garden\n- [ ] buy seeds" } });
  await session.memos.createMemo({ memo: { content: "Soil notes #garden" } });
  await session.memos.createMemo({ memo: { content: "Reading list #books\n- [ ] finish chapter" } });
});
afterAll(async () => {
  await server?.stop();
});

async function call(method: string, path: string, body?: unknown, s: Session = session) {
  const res = await fetch(`${server.url}${path}`, {
    method,
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${s.accessToken}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let json: unknown = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    /* an event stream */
  }
  return { status: res.status, text, json: json as Record<string, any> };
}

const W = "/api/v1/ai/weekly-insight";
const q = (o: Record<string, string>) => new URLSearchParams(o).toString();

describe("weekly insight", () => {
  it("reads a live snapshot, or 204 for a week without memos", async () => {
    const snap = await call("GET", `${W}/snapshot?${q(week)}`);
    expect(snap.status).toBe(200);
    expect(snap.json).toMatchObject({ memoCount: 3, suggestedTier: "full", rangeStart: week.weekStart, highlightSpan: "garden" });
    expect(snap.json.themeDistribution[0]).toEqual({ name: "garden", count: 2, isAccent: true });
    const none = await call("GET", `${W}/snapshot?${q(empty)}`);
    expect([none.status, none.text]).toEqual([204, ""]);
    expect((await call("GET", `${W}/range-stats?${q(week)}`)).json).toEqual({ memoCount: 3, themeCount: 2 });
    expect((await call("GET", `${W}/snapshot?${q({ weekStart: "monday", weekEnd: week.weekEnd })}`)).status).toBe(400);
  });

  it("generates once; a second try answers 409 with the existing id, a forced one replaces it; an empty week is refused", async () => {
    const first = await call("POST", `${W}/generate`, { ...week, force: false });
    expect(first.status).toBe(200);
    const result = JSON.parse(first.json.resultJson);
    expect(result).toMatchObject({ version: "weekly-insight/1", memoCount: 3, tier: "full", actions: ["buy seeds", "finish chapter"] });
    const again = await call("POST", `${W}/generate`, { ...week, force: false });
    expect([again.status, again.json.existing]).toEqual([409, first.json.id]);
    const forced = await call("POST", `${W}/generate`, { ...week, force: true });
    expect([forced.status, forced.json.id]).toEqual([200, first.json.id]);
    const refused = await call("POST", `${W}/generate`, { ...empty, force: false });
    expect(refused.status).toBe(400);
    expect(refused.json.message).toContain("not enough memos");
    const stats = await call("GET", `${W}/stats?limit=20&offset=0`);
    expect(stats.json.map((s: { id: number }) => s.id)).toEqual([first.json.id]);
    expect((await call("GET", `${W}/stats?limit=20&offset=0`, undefined, other)).json).toEqual([]);
  });

  it("converts one action or a bundle through one endpoint, never twice", async () => {
    const statId = (await call("GET", `${W}/stats`)).json[0].id;
    const one = await call("POST", `${W}/actions/pin-as-goal`, { statId, actionIndex: 0, actionText: "buy seeds" });
    expect(one.status).toBe(200);
    expect((await call("POST", `${W}/actions/pin-as-goal`, { statId, actionIndex: 0, actionText: "buy seeds" })).status).toBe(409);
    const bundle = await call("POST", `${W}/actions/pin-as-goal`, { statId, actions: ["buy seeds", "finish chapter"] });
    expect(bundle.json.count).toBe(1);
    const memo = await session.memos.getMemo({ name: `memos/${bundle.json.memoUid}` });
    expect(memo.content).toMatch(/^- \[ \] finish chapter\n\n#todo #w\d+-goal$/);
    expect((await call("POST", `${W}/actions/pin-as-goal`, { statId, actions: ["buy seeds", "finish chapter"] })).json).toEqual({ memoUid: "", count: 0 });
    const pins = (await call("GET", `${W}/pins`)).json as { actionText: string }[];
    expect(pins.map((p) => p.actionText).sort()).toEqual(["__bundle__", "buy seeds", "finish chapter"]);
    expect((await call("POST", `${W}/actions/pin-as-goal`, { statId, actions: ["x"] }, other)).status).toBe(404);
  });

  it("keeps questions per conversation, and stars a week on and off", async () => {
    const statId = (await call("GET", `${W}/stats`)).json[0].id;
    const seed = await call("POST", `${W}/qa/seed`, { statId, question: "Why?", highlightMemoUid: "h1", highlightContext: "quote\n\ntake" });
    const follow = await call("POST", `${W}/qa`, { statId, question: "And then?", highlightMemoUid: "h1", parentQaId: seed.json.qaId });
    expect(follow.json.answer).toContain("answer 2");
    const list = (await call("GET", `${W}/qa?statId=${statId}&highlightMemoUid=h1`)).json as { question: string }[];
    expect(list.map((x) => x.question)).toEqual(["Why?", "And then?"]);
    expect((await call("GET", `${W}/qa?statId=${statId}&highlightMemoUid=h2`)).json).toEqual([]);
    expect((await call("POST", `${W}/stats/${statId}/toggle-saved`)).json).toEqual({ starred: true });
    expect((await call("GET", `${W}/saved`)).json.map((s: { statId: number }) => s.statId)).toEqual([statId]);
    expect((await call("POST", `${W}/stats/${statId}/toggle-saved`)).json).toEqual({ starred: false });
    expect((await call("GET", `${W}/saved`)).json).toEqual([]);
  });
});

describe("collection chat", () => {
  it("streams an answer citing each member once; refuses an empty collection with 422", async () => {
    const a = (await session.memos.createMemo({ memo: { content: "Alpha card" } })).name.slice(6);
    const b = (await session.memos.createMemo({ memo: { content: "Beta card" } })).name.slice(6);
    const set = (await session.memos.createMemo({ memo: { content: `### Set\n[[memo:${a}]]\n[[memo:${b}]] [[memo:${a}]]`, collection: true } })).name.slice(6);
    const res = await call("POST", `/api/v1/collections/${set}/chat`, { question: " What? ", history: [{ role: "user", text: "hi" }, { role: "assistant", text: "yo" }] });
    expect(res.status).toBe(200);
    const events = res.text.trim().split("\n\n").map((block) => ({ event: /^event: (.*)$/m.exec(block)![1], data: JSON.parse(/^data: (.*)$/m.exec(block)![1]!) }));
    const done = events.at(-1)!;
    expect(done.event).toBe("done");
    expect(done.data.citedUids).toEqual([a, b]);
    expect(events.filter((e) => e.event === "delta").map((e) => e.data.text).join("")).toBe(done.data.text);
    expect(done.data.text).toContain("(2 earlier turns)");
    const bare = (await session.memos.createMemo({ memo: { content: "### Empty", collection: true } })).name.slice(6);
    const blocked = await call("POST", `/api/v1/collections/${bare}/chat`, { question: "x", history: [] });
    expect([blocked.status, blocked.json.code]).toEqual([422, "collection_empty"]);
    expect((await call("POST", `/api/v1/collections/${set}/chat`, { question: "x", history: [] }, other)).status).toBe(404);
  });

  it("refuses a collection of too many cards", async () => {
    const uids: string[] = [];
    for (let i = 0; i < 41; i++) uids.push((await session.memos.createMemo({ memo: { content: `card ${i}` } })).name.slice(6));
    const set = (await session.memos.createMemo({ memo: { content: `### Big\n${uids.map((u) => `[[memo:${u}]]`).join("\n")}`, collection: true } })).name.slice(6);
    const blocked = await call("POST", `/api/v1/collections/${set}/chat`, { question: "x", history: [] });
    expect([blocked.status, blocked.json.code]).toEqual([422, "collection_too_big"]);
  });
});
