// The fake reading provider (linking, selection, rounds one book per tick, cooldown, unbinding) and the
// reading AI's jobs.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ReadingSyncService, type Memo } from "@quorvale/proto";
import { codeOf, signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
const KEY = "wrk-Secret-Key-7f3a";

beforeAll(async () => {
  server = await startTestServer({ ai: {} });
  server.testing.reading.setOptions({ tickMs: 0, cooldownMs: 60_000 });
  server.testing.readingAi.setTickMs(0);
});
afterAll(async () => {
  await server?.stop();
});

const reading = (s: Session) => s.client(ReadingSyncService);
const provider = "weread";

async function weread(s: Session): Promise<Memo[]> {
  const out: Memo[] = [];
  let pageToken = "";
  do {
    const page = await s.memos.listMemos({ pageSize: 100, pageToken });
    out.push(...page.memos.filter((m) => m.source === "weread"));
    pageToken = page.nextPageToken;
  } while (pageToken);
  return out;
}

async function boundUser(name: string): Promise<Session> {
  const s = await signUp(server.url, name);
  await reading(s).bindReadingSource({ provider, credential: KEY, deferSync: true });
  return s;
}

describe("linking", () => {
  it.each([
    ["without the prefix", "abc-123456789"],
    ["the refused key", "wrk-invalid"],
    ["too short", "wrk-1"],
  ])("refuses a key %s with a credential message", async (_label, credential) => {
    const s = await signUp(server.url, `bad-${credential.length}-${_label.length}`);
    const err = await codeOf(reading(s).bindReadingSource({ provider, credential, deferSync: true }));
    expect(err.message).toMatch(/credential invalid/i);
    expect(err.message).not.toContain(credential);
    expect((await reading(s).listReadingSources({})).sources).toEqual([]);
  });

  it("answers only the masked key and never logs it", async () => {
    const s = await boundUser("binder");
    const { sources } = await reading(s).listReadingSources({});
    expect(sources).toHaveLength(1);
    expect(sources[0]!.maskedCredential).toBe("wrk-••••••7f3a");
    expect(sources[0]!.needsBookSelection).toBe(true);
    expect(JSON.stringify(sources, (_k, v) => (typeof v === "bigint" ? String(v) : v))).not.toContain("Secret");
    expect(server.logs.join("\n")).not.toContain("Secret-Key");
  });

  it("an expired key makes the source invalid and a trigger fails with the credential text", async () => {
    const s = await boundUser("expiring");
    server.testing.reading.expireKey(s.user);
    expect((await reading(s).listReadingSources({})).sources[0]!.status).toBe("invalid");
    expect((await codeOf(reading(s).triggerReadingSync({ provider }))).message).toMatch(/credential invalid/i);
  });

  it("calls before linking fail as not bound", async () => {
    const s = await signUp(server.url, "unbound");
    expect((await codeOf(reading(s).triggerReadingSync({ provider }))).message).toMatch(/reading source not bound/);
  });
});

describe("rounds", () => {
  it.each([
    // card mode, memos of 深度工作 (4 notes in 3 chapters, plus its progress card) and of the finished book (2 notes + finish)
    ["highlight", 5 + 3, ["highlight", "thought", "progress", "finish"]],
    ["chapter", 4 + 3, ["chapter", "progress", "finish"]],
    ["book", 2 + 2, ["book", "progress", "finish"]],
  ])("imports one book per tick as %s cards", async (cardMode, count, types) => {
    const s = await boundUser(`round-${cardMode}`);
    const c = reading(s);
    await c.updateReadingSelection({
      provider,
      timeFrom: 0n,
      contentScope: "all",
      cardMode,
      books: [
        { bookId: "wr-101", selected: true },
        { bookId: "wr-102", selected: true },
      ],
    });
    expect(await c.triggerReadingSync({ provider })).toMatchObject({ started: true });
    let src = (await c.listReadingSources({})).sources[0]!;
    expect([src.syncing, src.roundBooksDone, src.roundBooksTotal, src.needsBookSelection]).toEqual([true, 0, 2, false]);
    expect(await c.triggerReadingSync({ provider })).toMatchObject({ started: false, reason: "already_syncing" });

    server.testing.reading.tick(s.user);
    src = (await c.listReadingSources({})).sources[0]!;
    expect([src.syncing, src.roundBooksDone]).toEqual([true, 1]);
    const shelf = (await c.listReadingBooks({ provider, localOnly: true })).books;
    expect(shelf.find((b) => b.bookId === "wr-101")!.syncedCount).toBe(4);
    expect(shelf.find((b) => b.bookId === "wr-102")!.syncedCount).toBe(0);

    server.testing.reading.tick(s.user);
    src = (await c.listReadingSources({})).sources[0]!;
    expect(src.syncing).toBe(false);
    expect(src.lastSyncTime).toBeGreaterThan(0n);
    const memos = await weread(s);
    expect(memos).toHaveLength(count);
    expect(src.importedCount).toBe(count);
    expect(new Set(memos.map((m) => m.reading!.itemType))).toEqual(new Set(types));
    expect(memos.every((m) => m.reading!.bookId === "wr-101" || m.reading!.bookId === "wr-102")).toBe(true);
    const round = await c.listReadingMemos({ provider, lastRound: true, pageSize: 50 });
    expect(round.memos).toHaveLength(count);

    const again = await c.triggerReadingSync({ provider });
    expect(again).toMatchObject({ started: false, reason: "cooldown" });
    expect(again.retryAfterSeconds).toBeGreaterThan(0);
  });

  it("keeps to the scope, the colours and the exclusions, and pages a book's memos", async () => {
    const s = await boundUser("ruled");
    const c = reading(s);
    await c.updateReadingSelection({
      provider,
      contentScope: "all",
      cardMode: "highlight",
      books: [{ bookId: "wr-101", selected: true, rulesSet: true, colors: [1, 3], excludedIds: ["wr-101-n3"] }],
    });
    await c.triggerReadingSync({ provider });
    server.testing.reading.tick(s.user);
    const quotes = (await weread(s)).filter((m) => m.reading!.itemType === "highlight").map((m) => m.reading!.quote);
    // Colour 2 is ruled out, n3 (colour 3) excluded; the thought has no colour and stays.
    expect(quotes).toEqual(["专注是一种能力，需要刻意训练。"]);
    const notes = await c.getReadingBookNotes({ provider, bookId: "wr-101" });
    expect(notes.notes.filter((n) => n.synced).map((n) => n.id).sort()).toEqual(["wr-101-n1", "wr-101-n2"]);

    const first = await c.listReadingMemos({ provider, bookId: "wr-101", pageSize: 2 });
    const second = await c.listReadingMemos({ provider, bookId: "wr-101", pageSize: 2, pageToken: first.nextPageToken });
    expect(first.memos).toHaveLength(2);
    expect(second.memos).toHaveLength(1);
    expect(second.nextPageToken).toBe("");
  });

  it("unbinding with delete_memos removes the imported memos, without keeps them", async () => {
    for (const deleteMemos of [true, false]) {
      const s = await boundUser(`unbind-${deleteMemos}`);
      const c = reading(s);
      await s.memos.createMemo({ memo: { content: "my own memo" } });
      await c.updateReadingSelection({ provider, contentScope: "all", cardMode: "book", books: [{ bookId: "wr-104", selected: true }] });
      await c.triggerReadingSync({ provider });
      server.testing.reading.tick(s.user);
      expect((await weread(s)).length).toBeGreaterThan(0);
      await c.unbindReadingSource({ provider, deleteMemos });
      expect((await weread(s)).length > 0).toBe(!deleteMemos);
      expect((await s.memos.listMemos({ pageSize: 100 })).memos.some((m) => m.content === "my own memo")).toBe(true);
      expect((await c.listReadingSources({})).sources).toEqual([]);
    }
  });
});

describe("reading AI jobs", () => {
  async function ai(s: Session, method: string, path: string) {
    const res = await fetch(`${server.url}/api/v1/reading-ai/${path}`, { method, headers: { Authorization: `Bearer ${s.accessToken}` } });
    return { status: res.status, json: (await res.json()) as Record<string, any> };
  }
  let s: Session;
  beforeAll(async () => {
    s = await boundUser("thinker");
    await s.memos.createMemo({ memo: { content: "an older memo of mine" } });
    await reading(s).updateReadingSelection({ provider, contentScope: "all", cardMode: "highlight", books: [{ bookId: "wr-101", selected: true }] });
    await reading(s).triggerReadingSync({ provider });
    server.testing.reading.tick(s.user);
  });

  it("a queued job walks its stages and then answers the result", async () => {
    const before = await ai(s, "GET", "book-insights?bookId=wr-101");
    expect(before.json.insights).toEqual([]);
    const queued = await ai(s, "POST", "book-insights/generate?bookId=wr-101&async=1");
    expect(queued).toEqual({ status: 202, json: { state: "generating", stage: "QUEUED", errorCode: "" } });
    const stages: string[] = [];
    for (let i = 0; i < 6; i++) {
      const st = (await ai(s, "GET", "job-status?kind=book_insights&subject=wr-101")).json;
      stages.push(st.state === "generating" ? st.stage : st.state);
      server.testing.readingAi.advance(s.user);
    }
    expect(stages).toEqual(["QUEUED", "PREPARING", "REASONING", "VERIFYING", "SAVING", "ready"]);
    const after = await ai(s, "GET", "book-insights?bookId=wr-101");
    expect(after.json.insights.length).toBeGreaterThan(0);
    expect(after.json.insights[0].sources[0].memo).toMatch(/^memos\//);
  });

  it("a failing job ends failed with its error code; the next one succeeds", async () => {
    server.testing.readingAi.failNext("book_next_steps", "ai_upstream");
    await ai(s, "POST", "book-next-steps/generate?bookId=wr-101&force=1&async=1");
    for (let i = 0; i < 5; i++) server.testing.readingAi.advance(s.user);
    expect((await ai(s, "GET", "job-status?kind=book_next_steps&subject=wr-101")).json).toMatchObject({ state: "failed", errorCode: "ai_upstream" });
    const direct = await ai(s, "POST", "book-next-steps/generate?bookId=wr-101");
    expect(direct.status).toBe(200);
    expect(direct.json.steps.length).toBeGreaterThan(0);
  });

  it("relation actions change the status read back; a book without cards has thin material", async () => {
    await ai(s, "POST", "book-relations/generate?bookId=wr-101");
    const { relations } = (await ai(s, "GET", "book-relations?bookId=wr-101")).json;
    expect(relations.length).toBeGreaterThan(0);
    const r = relations[0];
    expect(r.status).toBe("pending");
    const q = `memo=${encodeURIComponent(r.cardMemo)}&related=${encodeURIComponent(r.memo)}`;
    for (const [action, status] of [["adopt", "adopted"], ["revoke", "pending"], ["ignore", "ignored"], ["unignore", "pending"]]) {
      expect((await ai(s, "POST", `book-relations/${action}?${q}`)).status).toBe(200);
      expect((await ai(s, "GET", "book-relations?bookId=wr-101")).json.relations[0].status).toBe(status);
    }
    expect((await ai(s, "POST", "book-next-steps/generate?bookId=wr-103")).json).toEqual({ steps: [], reason: "thin_material" });
    expect((await ai(s, "GET", "job-status?kind=nope&subject=x")).status).toBe(400);
  });
});
