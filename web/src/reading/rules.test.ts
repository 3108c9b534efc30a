import { describe, expect, it } from "vitest";
import {
  bookInPeriod,
  classifyNote,
  clipboardKey,
  coverColors,
  estimate,
  firstSelection,
  idleWantBooks,
  normaliseRules,
  periodStart,
  pickerList,
  rulesEqual,
  syncResultToast,
  syncingProgress,
  toggleNote,
  workspaceState,
  type BookLike,
  type SourceLike,
} from "./rules";

const NS = "setting.reading-sync-section";
const sec = (d: Date) => BigInt(Math.floor(d.getTime() / 1000));
const book = (id: string, o: Partial<BookLike> = {}): BookLike => ({
  bookId: id,
  title: id,
  author: "",
  reviewCount: 0,
  noteCount: 1,
  lastNoteTime: 0n,
  isNew: false,
  selected: false,
  ...o,
});
const source = (o: Partial<SourceLike> = {}): SourceLike => ({
  status: "active",
  syncing: false,
  needsBookSelection: false,
  lastSyncTime: 0n,
  importedCount: 0,
  roundBooksDone: 0,
  roundBooksTotal: 0,
  timeFrom: 0n,
  contentScope: "all",
  cardMode: "highlight",
  ...o,
});

describe("the reading key", () => {
  it.each([
    ["", "wrk-abcd1234", "wrk-abcd1234"],
    ["", "  wrk-abcd1234\n", "wrk-abcd1234"],
    ["", "an unrelated text", null],
    ["", "WRK-abcd1234", null],
    ["typed", "wrk-abcd1234", null],
    ["", null, null],
  ])("input %j with clipboard %j takes %j", (input, clip, taken) => {
    expect(clipboardKey(input, clip)).toBe(taken);
  });
});

describe("note rules and classes", () => {
  it("normalises and compares rule sets", () => {
    expect(normaliseRules({ minLength: -3, colors: [3, 1, 3], excludedIds: ["b", "a", "b"] })).toEqual({
      minLength: 0,
      colors: [1, 3],
      onlyWithThought: false,
      excludedIds: ["a", "b"],
    });
    expect(rulesEqual({ colors: [2, 1] }, { colors: [1, 2, 2], minLength: 0 })).toBe(true);
    expect(rulesEqual({ colors: [1] }, { colors: [1, 2] })).toBe(false);
  });

  const start = new Date(2026, 5, 1);
  const rules = normaliseRules({ colors: [1], excludedIds: ["x"] });
  it.each([
    ["before the start", { id: "a", type: "highlight", createdTime: sec(new Date(2026, 4, 31)), colorStyle: 1 }, "all", "ruled-out"],
    ["without a time", { id: "a", type: "thought", createdTime: 0n, colorStyle: 0 }, "all", "ruled-out"],
    ["a highlight under thoughts", { id: "a", type: "highlight", createdTime: sec(start), colorStyle: 1 }, "thoughts", "ruled-out"],
    ["a colour not chosen", { id: "a", type: "highlight", createdTime: sec(start), colorStyle: 2 }, "all", "ruled-out"],
    ["an excluded id", { id: "x", type: "highlight", createdTime: sec(start), colorStyle: 1 }, "all", "excluded"],
    ["a thought of another colour", { id: "t", type: "thought", createdTime: sec(start), colorStyle: 0 }, "all", "sync"],
  ])("%s is %s", (_l, note, scope, cls) => {
    expect(classifyNote(note, { start, scope, rules })).toBe(cls);
  });

  it("tapping a ruled-out note changes nothing; tapping an excluded one includes it and resets the other rules", () => {
    const note = { id: "x", type: "highlight", createdTime: 1n, colorStyle: 1 };
    expect(toggleNote(rules, note, "ruled-out")).toBe(rules);
    expect(toggleNote(rules, note, "excluded")).toEqual(normaliseRules({}));
    expect(toggleNote(normaliseRules({}), note, "sync").excludedIds).toEqual(["x"]);
  });
});

describe("periods and the picker", () => {
  const now = new Date(2026, 2, 15, 14, 30);
  it.each([
    ["all", null],
    ["today", new Date(2026, 2, 15)],
    ["3m", new Date(2025, 11, 15)],
    ["1y", new Date(2025, 2, 15)],
  ] as const)("%s starts at %s", (p, d) => {
    expect(periodStart(p, now)?.getTime() ?? null).toBe(d?.getTime() ?? null);
  });
  it("reads a custom date, and an impossible one as none", () => {
    expect(periodStart("custom", now, "2026-02-03")?.getTime()).toBe(new Date(2026, 1, 3).getTime());
    expect(periodStart("custom", now, "2026-02-30")).toBeNull();
  });

  it("lists in bind mode only the books in period and scope, new first then newest", () => {
    const books = [
      book("old", { lastNoteTime: sec(new Date(2025, 0, 1)), reviewCount: 2 }),
      book("plain", { lastNoteTime: sec(new Date(2026, 2, 10)) }),
      book("thinking", { lastNoteTime: sec(new Date(2026, 2, 1)), reviewCount: 1 }),
      book("new", { lastNoteTime: sec(new Date(2026, 1, 1)), reviewCount: 1, isNew: true }),
    ];
    const start = new Date(2026, 0, 1);
    const list = (o: Partial<Parameters<typeof pickerList>[1]>) =>
      pickerList(books, { mode: "bind", start, scope: "all", query: "", filter: "all", isOn: (b) => b.selected, ...o }).map((b) => b.bookId);
    expect(list({})).toEqual(["new", "plain", "thinking"]);
    expect(list({ scope: "thoughts" })).toEqual(["new", "thinking"]);
    expect(list({ mode: "manage", scope: "thoughts" })).toEqual(["new", "plain", "thinking", "old"]);
    expect(list({ mode: "manage", filter: "on", isOn: (b) => b.bookId === "old" })).toEqual(["old"]);
    expect(list({ query: "THINK" })).toEqual(["thinking"]);
    expect(bookInPeriod(books[0]!, null, "all")).toBe(true);
  });
});

describe("the sync toast and the page states", () => {
  it.each([
    [{ started: true, reason: "", retryAfterSeconds: 0 }, `${NS}.sync-started`, false],
    [{ started: false, reason: "already_syncing", retryAfterSeconds: 5 }, `${NS}.sync-already-running`, true],
    [{ started: false, reason: "cooldown", retryAfterSeconds: 42 }, `${NS}.sync-cooldown-seconds`, true],
    [{ started: false, reason: "cooldown", retryAfterSeconds: 0 }, `${NS}.sync-cooldown`, true],
  ])("%j gives %s", (answer, key, info) => {
    const r = syncResultToast(answer);
    expect([r.key, r.info]).toEqual([key, info]);
  });

  it.each([
    ["loading", true, false, undefined],
    ["loading", false, true, undefined],
    ["connect", false, false, undefined],
    ["notStarted", false, false, source({ needsBookSelection: true })],
    ["notStarted", false, false, source()],
    ["syncing", false, false, source({ syncing: true, roundBooksTotal: 3 })],
    ["shelf", false, false, source({ syncing: true, roundBooksDone: 1, roundBooksTotal: 3 })],
    ["shelf", false, false, source({ importedCount: 4 })],
    ["shelf", false, false, source({ lastSyncTime: 5n, syncing: true })],
  ] as const)("is %s", (state, loading, failed, s) => {
    expect(workspaceState(loading, failed, s)).toBe(state);
  });

  it("counts the book being imported, never beyond the total", () => {
    expect(syncingProgress({ roundBooksDone: 0, roundBooksTotal: 2 }).values).toEqual({ done: 1, total: 2 });
    expect(syncingProgress({ roundBooksDone: 2, roundBooksTotal: 2 }).values).toEqual({ done: 2, total: 2 });
    expect(syncingProgress({ roundBooksDone: 0, roundBooksTotal: 0 }).key).toBe(`${NS}.status-syncing`);
  });

  it("starts a first round with the remembered choices, else the source's", () => {
    const s = source({ timeFrom: 99n, contentScope: "thoughts", cardMode: "nonsense" });
    expect(firstSelection(s, null)).toEqual({ timeFrom: 99n, scope: "thoughts", cardMode: "highlight" });
    expect(firstSelection(s, { date: "2026-01-02", scope: "all", cardMode: "book" })).toEqual({
      timeFrom: sec(new Date(2026, 0, 2)),
      scope: "all",
      cardMode: "book",
    });
  });

  it("estimates a first round", () => {
    const now = new Date(2026, 2, 15, 10);
    const books = [
      book("a", { selected: true, noteCount: 5, reviewCount: 2, lastNoteTime: sec(new Date(2026, 2, 10)) }),
      book("b", { selected: true, noteCount: 3, reviewCount: 0, lastNoteTime: sec(new Date(2025, 0, 1)) }),
      book("c", { selected: false, noteCount: 100, lastNoteTime: sec(now) }),
    ];
    expect(estimate(books, "", "all", now)).toEqual({ count: 8, books: 2, exact: true });
    expect(estimate(books, "", "thoughts", now)).toEqual({ count: 2, books: 1, exact: true });
    expect(estimate(books, "2026-01-01", "all", now)).toEqual({ count: 5, books: 1, exact: false });
    expect(estimate(books, "2026-03-15", "all", now).count).toBeNull();
  });
});

describe("the shelf", () => {
  it("gives one book id the same placeholder colours every time, from the rolling hash", () => {
    // h("a") = 97, 97 mod 6 = 1
    expect(coverColors("a")).toEqual(["#4fa3a5", "#2c6e70"]);
    // a long id wraps the 32-bit hash and stays stable
    const long = "wr-".repeat(40);
    expect(coverColors(long)).toEqual(coverColors(long));
    expect(new Set(["wr-1", "wr-2", "wr-3", "wr-4", "wr-5", "wr-6"].map((id) => coverColors(id).join())).size).toBeGreaterThan(1);
  });

  it("counts a want-to-read book as idle only beyond 90 days", () => {
    const now = Date.UTC(2026, 5, 1);
    const day = 86_400;
    const base = Math.floor(now / 1000);
    const want = (id: string, daysAgo: number) => ({ id, firstSeenTime: BigInt(base - daysAgo * day), finished: false, markedStatus: "1", progress: 0 });
    const books = [want("exactly90", 90), want("91", 91), want("200", 200), { ...want("reading", 300), progress: 5 }];
    expect(idleWantBooks(books, now).map((b) => b.id)).toEqual(["200", "91"]);
  });
});
