// The insight page's decisions: results of the current format only, the first view, generation outcomes,
// the archive's weeks, said versus done, converted actions, ask conversations and the page's memo texts.
import { describe, expect, it, vi } from "vitest";
import { FeatureDisabledError, InsufficientMemosError, WeeklyInsightExistsError } from "../ai/errors";
import { archiveEntries } from "./archive";
import { AskConversations, conversationKey } from "./ask";
import { generateWeek } from "./generate";
import {
  answerMemoText,
  deltaAgainst,
  emphasisParts,
  firstView,
  highlightMemoText,
  intensityPercent,
  isConverted,
  parseResult,
  rhythmHeight,
  saidVersusDone,
  savedAgo,
  spanParts,
  statsOf,
  weekMemoFilter,
  type InsightStat,
} from "./model";
import { localTimestamp, shiftWeek, weekOf, weekRange } from "./week";

const NOW = new Date(2026, 2, 25, 10, 0); // a Wednesday
const result = (extra: Record<string, unknown> = {}) => JSON.stringify({ version: "weekly-insight/1", headline: "h", ...extra });
const statFor = (d: Date, id: number, json = result(), extra: Partial<InsightStat> = {}): InsightStat => {
  const w = weekOf(d);
  return { id, kind: "weekly-insight", startDate: localTimestamp(w.start), endDate: localTimestamp(w.end), createdTs: 100, memoCount: 3, resultJson: json, starred: false, ...extra };
};

describe("results", () => {
  it.each([
    ["another version", JSON.stringify({ version: "weekly-insight/2", headline: "x" }), null],
    ["not JSON", "{oops", null],
    ["a legacy content", JSON.stringify({ content: "# old" }), null],
  ])("%s is no result", (_, json, expected) => {
    expect(parseResult(json)).toBe(expected);
  });

  it("fills the defaults", () => {
    expect(parseResult(result())).toMatchObject({ themes: [], highlights: [], actions: [], recurringQuestion: null, blindspot: null, metadata: { model: "", promptVersion: "", durationMs: 0 }, memoCount: 0, tier: "full", weekIndex: 0 });
    expect(parseResult(result({ tier: "odd" }))?.tier).toBe("full");
  });

  it("reads a page of stats as a list or under stats", () => {
    const s = statFor(NOW, 4);
    expect(statsOf([s]).map((x) => x.id)).toEqual([4]);
    expect(statsOf({ stats: [s, { nope: 1 }] }).map((x) => x.id)).toEqual([4]);
  });
});

describe("first view", () => {
  it.each([
    ["this week's parsed stat", statFor(NOW, 1), true, "result"],
    ["this week's stat of another version", statFor(NOW, 1, JSON.stringify({ version: "v0" })), true, "inProgress"],
    ["last week's stat", statFor(shiftWeek(NOW, -1).start, 1), true, "inProgress"],
    ["nothing and no snapshot", null, false, "zero"],
  ])("%s", (_, latest, snapshot, kind) => {
    expect(firstView(latest, snapshot ? ({ memoCount: 2 } as never) : null, NOW).kind).toBe(kind);
  });
});

describe("generation", () => {
  const range = weekRange(weekOf(NOW));
  const deps = (generate: () => Promise<unknown>, loaded: InsightStat[] = [], newest: unknown = []) => ({
    generate: vi.fn(generate),
    loaded: () => loaded,
    newest: vi.fn(async () => newest),
  });

  it("refuses without a memo, before any request", async () => {
    const d = deps(async () => ({}));
    expect(await generateWeek(d, range, { force: false, knownCount: 0, nowMs: 0 })).toEqual({ kind: "insufficient" });
    expect(d.generate).not.toHaveBeenCalled();
  });

  it.each([
    ["a stat", async () => statFor(NOW, 9, result({ headline: "new" })), "result"],
    ["feature disabled", async () => Promise.reject(new FeatureDisabledError()), "disabled"],
    ["not enough memos", async () => Promise.reject(new InsufficientMemosError("not enough memos")), "insufficient"],
    ["another failure", async () => Promise.reject(new Error("x")), "failed"],
  ])("%s", async (_, answer, kind) => {
    expect((await generateWeek(deps(answer), range, { force: false, knownCount: 2, nowMs: 5000 })).kind).toBe(kind);
  });

  it("409 opens the existing stat: from the loaded pages, else the newest 100, else reports it", async () => {
    const existing = statFor(NOW, 7, result({ headline: "kept" }));
    const conflict = async () => Promise.reject(new WeeklyInsightExistsError(7));
    const fromLoaded = await generateWeek(deps(conflict, [existing]), range, { force: false, knownCount: 2, nowMs: 0 });
    expect(fromLoaded).toMatchObject({ kind: "existing", result: { headline: "kept", statId: 7 } });
    const d = deps(conflict, [], [existing]);
    expect(await generateWeek(d, range, { force: false, knownCount: 2, nowMs: 0 })).toMatchObject({ kind: "existing" });
    expect(d.newest).toHaveBeenCalledWith(100);
    expect(await generateWeek(deps(conflict, [], []), range, { force: false, knownCount: 2, nowMs: 0 })).toEqual({ kind: "existing-failed" });
    const legacy = statFor(NOW, 7, JSON.stringify({ content: "old" }));
    expect(await generateWeek(deps(conflict, [legacy]), range, { force: false, knownCount: 2, nowMs: 0 })).toEqual({ kind: "existing-failed" });
  });
});

describe("archive", () => {
  it("with no stats lists the eight weeks before this one as pending, newest first", () => {
    const list = archiveEntries([], "all", "", NOW);
    expect(list.map((e) => e.kind)).toEqual(Array(8).fill("pending"));
    expect(list.map((e) => (e.kind === "pending" ? localTimestamp(e.week.start).slice(0, 10) : ""))).toEqual([
      "2026-03-16", "2026-03-09", "2026-03-02", "2026-02-23", "2026-02-16", "2026-02-09", "2026-02-02", "2026-01-26",
    ]);
  });

  it("puts stats in their weeks and older ones after; filters and search keep stats only", () => {
    const last = statFor(shiftWeek(NOW, -1).start, 1, result({ headline: "Garden time", themes: [{ name: "soil", tags: ["Dirt"] }] }), { starred: true });
    const old = statFor(shiftWeek(NOW, -20).start, 2, JSON.stringify({ content: "legacy about Rivers" }));
    const list = archiveEntries([last, old], "all", "", NOW);
    expect(list.map((e) => (e.kind === "stat" ? e.stat.id : "p"))).toEqual([1, "p", "p", "p", "p", "p", "p", "p", 2]);
    expect(archiveEntries([last, old], "saved", "", NOW).map((e) => (e.kind === "stat" ? e.stat.id : 0))).toEqual([1]);
    expect(archiveEntries([last, old], "month", "", NOW).map((e) => (e.kind === "stat" ? e.stat.id : 0))).toEqual([1]);
    for (const [text, ids] of [["garden", [1]], ["DIRT", [1]], ["rivers", [2]], ["nothing", []]] as const) {
      expect(archiveEntries([last, old], "all", text, NOW).map((e) => (e.kind === "stat" ? e.stat.id : 0))).toEqual(ids);
    }
  });
});

describe("said versus done", () => {
  it("counts tasks, lists the open ones and finds a tag carried by more than half of the memos with open tasks", () => {
    const s = saidVersusDone([
      { name: "memos/a", content: "- [ ] one\n- [x] two", tags: ["work", "x"] },
      { name: "memos/b", content: "- [ ] three\n- [ ] four", tags: ["work"] },
      { name: "memos/c", content: "- [x] five", tags: ["home"] },
      { name: "memos/d", content: "- [ ] six", tags: ["home"] },
    ]);
    expect([s.total, s.completed, s.open.map((o) => o.text)]).toEqual([6, 2, ["one", "three", "four", "six"]]);
    expect(s.dominantTag).toEqual({ tag: "work", count: 2 });
    expect(saidVersusDone([{ name: "memos/a", content: "- [ ] a", tags: ["p"] }, { name: "memos/b", content: "- [ ] b", tags: ["q"] }]).dominantTag).toBeNull();
  });

  it("the filter names the user and the week in seconds, end exclusive", () => {
    const w = weekOf(NOW);
    const f = weekMemoFilter(42, w, true);
    expect(f).toBe(`creator_id == 42 && created_ts >= ${w.start.getTime() / 1000} && created_ts < ${Math.floor(w.end.getTime() / 1000) + 1} && has_task_list == true`);
    expect(weekMemoFilter(42, w, false)).not.toContain("has_task_list");
  });
});

describe("actions", () => {
  it("an action is converted by this page or by a goal pin of its stat", () => {
    const pins = [
      { sourceKind: "next-week-goal", sourceStat: 3, actionText: "walk", memoUid: "m" },
      { sourceKind: "other", sourceStat: 3, actionText: "read", memoUid: "m" },
      { sourceKind: "next-week-goal", sourceStat: 4, actionText: "swim", memoUid: "m" },
    ];
    expect(["walk", "read", "swim", "cook"].map((a) => isConverted(a, 3, pins, new Map([["cook", "n1"]])))).toEqual([true, false, false, true]);
  });
});

describe("texts and figures", () => {
  it("a highlight memo carries the week's tag line, an answer memo the AI mark", () => {
    expect(highlightMemoText({ memoUid: "u", quote: "Q", aiTake: "T", reason: "" }, 13, "from week 13")).toBe("> Q\n\nT\n\n#insight #w13-highlight\nfrom week 13");
    expect(highlightMemoText({ memoUid: "u", quote: "Q", aiTake: "T", reason: "" }, 0, "p")).toBe("> Q\n\nT\n\n#insight\np");
    expect(answerMemoText("A", "memo")).toBe("---\nai: generated\n---\n\nA\n\n#insight-followup");
    expect(answerMemoText("A", "todo")).toBe("---\nai: generated\n---\n\n- [ ] A\n\n#todo #insight-followup");
  });

  it.each<[number, number | null, string]>([
    [5, null, "none"],
    [0, 0, "none"],
    [3, 0, "new"],
    [15, 10, "+50%"],
    [5, 10, "-50%"],
    [10, 10, "0%"],
  ])("%i against %s", (now, before, text) => {
    const d = deltaAgainst(now, before);
    expect(d.kind === "pct" ? d.text : d.kind).toBe(text);
  });

  it("bars: intensity caps at 44 memos, a past day never below 8 %, a future day none", () => {
    expect([intensityPercent(22), intensityPercent(44), intensityPercent(90)]).toEqual([50, 100, 100]);
    expect([rhythmHeight({ count: 1, isFuture: false }, 40), rhythmHeight({ count: 3, isFuture: true }, 3), rhythmHeight({ count: 0, isFuture: false }, 3)]).toEqual([8, 0, 0]);
  });

  it("emphasis of 「」 parts and of the first occurrence of a span", () => {
    expect(emphasisParts("a「b」c「d」")).toEqual([{ text: "a", strong: false }, { text: "「b」", strong: true }, { text: "c", strong: false }, { text: "「d」", strong: true }]);
    expect(spanParts("x y x", "x")).toEqual([{ text: "x", strong: true }, { text: " y x", strong: false }]);
    expect(spanParts("abc", "zz")).toEqual([{ text: "abc", strong: false }]);
  });

  it.each([
    [30, "time-just-now", 0],
    [600, "time-minutes", 10],
    [7200, "time-hours", 2],
    [200_000, "time-days", 2],
  ])("saved %i s ago", (ago, key, count) => {
    expect(savedAgo(1000 - ago, 1000 * 1000)).toEqual({ key: `weekly-insight.saved-dialog.${key}`, count });
  });
});

describe("ask conversations", () => {
  const setup = (stored: unknown[]) => {
    const deps = {
      list: vi.fn(async () => stored),
      ask: vi.fn(async (req: Record<string, unknown>) => ({ answer: `re: ${String(req.question)}`, qaId: 50 + (deps.ask.mock.calls.length as number) })),
      seedQuestion: (whole: boolean) => (whole ? "seed-whole" : "seed"),
      now: () => 1000,
    };
    return { deps, convs: new AskConversations(deps) };
  };
  const ctx = { statId: 3, highlight: { memoUid: "h1", quote: "Q", aiTake: "T" } };

  it("seeds once per key in a page view; reopening sends nothing", async () => {
    const { deps, convs } = setup([]);
    await convs.open(ctx);
    await convs.open(ctx);
    expect(deps.ask).toHaveBeenCalledTimes(1);
    expect(deps.ask.mock.calls[0]![0]).toEqual({ statId: 3, question: "seed", highlightMemoUid: "h1", isSeed: true, highlightContext: "Q\n\nT" });
    expect(convs.get("h1").messages.map((m) => m.text)).toEqual(["re: seed"]);
    await convs.follow(ctx, "more?");
    expect(deps.ask.mock.calls[1]![0]).toEqual({ statId: 3, question: "more?", parentQaId: 51, highlightMemoUid: "h1" });
    expect(convs.get("h1").messages.map((m) => m.role)).toEqual(["ai", "user", "ai"]);
  });

  it("shows a stored conversation without its seed, and sends no seed", async () => {
    const { deps, convs } = setup([
      { id: 1, question: "seed", answer: "s", createdTs: 10 },
      { id: 2, question: "q2", answer: "a2", createdTs: 20 },
    ]);
    await convs.open(ctx);
    expect(deps.ask).not.toHaveBeenCalled();
    expect(convs.get("h1").messages).toEqual([
      { role: "user", text: "q2", time: 20_000 },
      { role: "ai", text: "a2", time: 20_001, qaId: 2 },
    ]);
  });

  it("a whole-week seed of a live week sends the range; a failed question becomes a failed answer", async () => {
    const { deps, convs } = setup([]);
    const live = { highlight: { memoUid: "c1", quote: "cq", aiTake: "" }, week: { weekStart: "s", weekEnd: "e" } };
    await convs.open(live);
    expect(deps.ask.mock.calls[0]![0]).toMatchObject({ statId: undefined, weekStart: "s", weekEnd: "e", highlightContext: "cq\n\n" });
    expect(conversationKey({ statId: 8 })).toBe("wi:stat:8");
    deps.ask.mockRejectedValueOnce(new Error("down"));
    await convs.follow(live, "why?");
    expect(convs.get("c1").messages.at(-1)).toMatchObject({ role: "ai", failed: true });
  });
});
