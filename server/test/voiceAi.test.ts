// The fake AI's summary and mind map of a voice transcript, and the clip service's two AI calls with their
// content check.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { LinkClipService } from "@quorvale/proto";
import { aiCacheFingerprint, writeAiCache } from "../../web/src/format/aiCache";
import { codeOf, signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
let bare: TestServer;
let alice: Session;
let bob: Session;

beforeAll(async () => {
  server = await startTestServer({ ai: {} });
  bare = await startTestServer();
  alice = await signUp(server.url, "alice-voice");
  bob = await signUp(server.url, "bob-voice");
});
afterAll(async () => {
  await server?.stop();
  await bare?.stop();
});

async function post(path: string, body: unknown, url = server.url, token = alice.accessToken) {
  const res = await fetch(`${url}${path}`, { method: "POST", headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` }, body: JSON.stringify(body) });
  return { status: res.status, json: (await res.json().catch(() => null)) as Record<string, unknown> };
}

const TRANSCRIPT = "We met the supplier today. Prices go up 8% in March.\n\nNext we compare two offers. Anna writes to both. Then we decide.\n\nThe budget needs a review. Bo checks it on Friday.";

describe("voice summary and mind map", () => {
  it("summarises from the sentences: headline, labelled points, facts with figures", async () => {
    const r = await post("/api/v1/ai/voice/summary", { text: TRANSCRIPT });
    expect(r.status).toBe(200);
    expect(r.json).toMatchObject({ headline: "We met the supplier today", overview: "We met the supplier today. Prices go up 8% in March." });
    expect(r.json.points).toHaveLength(5);
    expect((r.json.points as string[])[1]).toBe("Prices go up: Prices go up 8% in March.");
    expect(r.json.keyFacts).toEqual(["Prices go up 8% in March."]);
  });

  it("maps each paragraph to a branch with its following sentences as children", async () => {
    const r = await post("/api/v1/ai/voice/mindmap", { text: TRANSCRIPT });
    expect(r.json).toEqual({
      root: "We met the supplier today",
      branches: [
        { title: "We met the", children: ["Prices go up 8% in March"] },
        { title: "Next we compare", children: ["Anna writes to both", "Then we decide"] },
        { title: "The budget needs", children: ["Bo checks it on Friday"] },
      ],
    });
  });

  it.each([
    ["empty text", { text: "  " }, 400, "ai_empty"],
    ["too long", { text: "a".repeat(20_001) }, 400, "text_too_long"],
  ])("%s is refused", async (_n, body, status, code) => {
    const r = await post("/api/v1/ai/voice/summary", body);
    expect([r.status, r.json.code]).toEqual([status, code]);
  });

  it("a server without AI says so", async () => {
    const other = await signUp(bare.url, "nobody-voice");
    const r = await post("/api/v1/ai/voice/mindmap", { text: TRANSCRIPT }, bare.url, other.accessToken);
    expect(r.json.code).toBe("ai_not_configured");
  });
});

describe("clip AI calls", () => {
  it("answer for the current text, repeat a request id's answer, and refuse a changed text or another user's memo", async () => {
    const memo = await alice.memos.createMemo({ memo: { content: TRANSCRIPT } });
    const clip = alice.client(LinkClipService);
    const hash = aiCacheFingerprint(TRANSCRIPT);
    const first = await clip.generateClipSummary({ memoName: memo.name, expectedContentHash: hash, requestId: "r1" });
    expect([first.headline, first.cached]).toEqual(["We met the supplier today", false]);
    const again = await clip.generateClipSummary({ memoName: memo.name, expectedContentHash: hash, requestId: "r1" });
    expect(again.cached).toBe(true);
    const forced = await clip.generateClipSummary({ memoName: memo.name, expectedContentHash: hash, requestId: "r1", regenerate: true });
    expect(forced.cached).toBe(false);
    const map = await clip.generateClipMindmap({ memoName: memo.name, expectedContentHash: hash, requestId: "r2" });
    expect(map.branches.map((b) => b.title)).toEqual(["We met the", "Next we compare", "The budget needs"]);

    // the cache line written back does not change the hash; an edit does
    await alice.memos.updateMemo({ memo: { name: memo.name, content: writeAiCache(TRANSCRIPT, { summary: { gist: "g", points: ["p"] } }) }, updateMask: { paths: ["content"] } });
    expect((await clip.generateClipSummary({ memoName: memo.name, expectedContentHash: hash, requestId: "r3" })).headline).toBe("We met the supplier today");
    await alice.memos.updateMemo({ memo: { name: memo.name, content: TRANSCRIPT + "\n\nMore." }, updateMask: { paths: ["content"] } });
    const changed = await codeOf(clip.generateClipSummary({ memoName: memo.name, expectedContentHash: hash, requestId: "r4" }));
    expect(changed.code).toBe("FailedPrecondition");
    expect(changed.message).toContain("content_changed");
    const foreign = await codeOf(bob.client(LinkClipService).generateClipMindmap({ memoName: memo.name, expectedContentHash: aiCacheFingerprint(TRANSCRIPT + "\n\nMore."), requestId: "x" }));
    expect(foreign.code).toBe("NotFound");
  });
});
