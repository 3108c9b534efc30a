import { describe, expect, it, vi } from "vitest";
import { dayStartTs, localDate, mergeCount, readProgress, writeProgress, PROGRESS_KEY, WRAPPED_KEY } from "./cache";
import { prefetchReviewCard, takePrefetchedReviewCard, type NextAnswer, type RandomReviewClient, type ReviewMemo } from "./client";
import { ReviewSession, shouldMarkStreak } from "./session";
import { DEFAULT_FILTER, type ReviewFilter } from "./prefs";

class MemStorage {
  map = new Map<string, string>();
  getItem = (k: string) => this.map.get(k) ?? null;
  setItem = (k: string, v: string) => void this.map.set(k, v);
  removeItem = (k: string) => void this.map.delete(k);
}

const NOW = new Date(2026, 11, 17, 10, 0, 0);
const memo = (i: number): ReviewMemo => ({ name: `memos/m${i}`, content: `# Card ${i}\nbody`, snippet: "", createdTs: 1 });

/** A server of `total` cards with a today count it keeps itself; scripted failures by call kind. */
function fakeServer(opts: { total?: number; serverCount?: number; failNext?: number; failFeedback?: number; statsFails?: boolean } = {}) {
  let served = 0;
  let count = opts.serverCount ?? 0;
  let failNext = opts.failNext ?? 0;
  let failFeedback = opts.failFeedback ?? 0;
  const total = opts.total ?? 100;
  const calls = { next: [] as unknown[], feedback: [] as string[], stats: 0 };
  const client: RandomReviewClient = {
    next: vi.fn(async (q) => {
      calls.next.push(q);
      if (failNext > 0) {
        failNext--;
        throw new Error("HTTP 500");
      }
      if (served >= total) return { sessionId: "s1", memo: null, exhausted: true, remainingEstimate: 0, todayReviewCount: count } satisfies NextAnswer;
      served++;
      return { sessionId: "s1", memo: memo(served), exhausted: false, remainingEstimate: total - served, todayReviewCount: count };
    }),
    feedback: vi.fn(async (name: string) => {
      if (failFeedback > 0) {
        failFeedback--;
        throw new Error("HTTP 500");
      }
      calls.feedback.push(name);
      count++;
    }),
    stats: vi.fn(async () => {
      calls.stats++;
      if (opts.statsFails) throw new Error("HTTP 503");
      return { todayReviewCount: count };
    }),
    streak: vi.fn(),
    markStreak: vi.fn(),
    history: vi.fn(),
  };
  return { client, calls };
}

function session(server: ReturnType<typeof fakeServer>, storage = new MemStorage(), onActionError = vi.fn()) {
  const s = new ReviewSession({ client: server.client, storage, now: () => NOW, onActionError, takePrefetched: () => null });
  return { s, storage, onActionError };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("review session start", () => {
  it.each([
    // cached count, cached day valid, server count, stats fails, expected phase, stats asked, next asked
    { cached: 5, valid: true, server: 5, statsFails: false, phase: "done", stats: 1, next: 0 },
    { cached: 5, valid: true, server: 3, statsFails: false, phase: "ready", stats: 1, next: 1 },
    { cached: 5, valid: true, server: 0, statsFails: true, phase: "done", stats: 1, next: 0 },
    { cached: 4, valid: true, server: 6, statsFails: false, phase: "done", stats: 0, next: 1 },
    { cached: 9, valid: false, server: 2, statsFails: false, phase: "ready", stats: 0, next: 1 },
  ])("cache $cached (valid $valid), server $server, stats fails $statsFails: $phase", async (c) => {
    const server = fakeServer({ serverCount: c.server, statsFails: c.statsFails });
    const storage = new MemStorage();
    const day = c.valid ? NOW : new Date(2026, 11, 16, 10);
    writeProgress(storage, day, "users/1", c.cached);
    const { s } = session(server, storage);
    await s.configure(5, "users/1", DEFAULT_FILTER);
    await settle();
    expect(s.snapshot().phase).toBe(c.phase);
    expect(server.calls.stats).toBe(c.stats);
    // The first card is asked for once; a ready card asks ahead for the next.
    expect(server.calls.next.length).toBe(c.phase === "ready" ? c.next + 1 : c.next);
  });

  it("a cached count of another user counts as 0 and is replaced", async () => {
    const server = fakeServer({ serverCount: 1 });
    const storage = new MemStorage();
    writeProgress(storage, NOW, "users/2", 5);
    const { s } = session(server, storage);
    await s.configure(5, "users/1", DEFAULT_FILTER);
    expect(s.snapshot()).toMatchObject({ phase: "ready", completed: 1 });
    expect(JSON.parse(storage.getItem(PROGRESS_KEY)!)).toMatchObject({ user: "users/1", count: 1, dayStartTs: dayStartTs(NOW) });
  });

  it("two failed requests show the error; a retry asks again", async () => {
    const server = fakeServer({ failNext: 2 });
    const { s } = session(server);
    await s.configure(5, "users/1", DEFAULT_FILTER);
    expect(s.snapshot().phase).toBe("error");
    await s.nextCard();
    expect(s.snapshot().phase).toBe("ready");
  });

  it("an answer that arrives after a filter change is dropped", async () => {
    let release!: (a: NextAnswer) => void;
    const server = fakeServer();
    const slow = new Promise<NextAnswer>((r) => (release = r));
    (server.client.next as ReturnType<typeof vi.fn>).mockImplementationOnce(() => slow);
    const { s } = session(server);
    const started = s.configure(5, "users/1", DEFAULT_FILTER);
    await settle();
    const include: ReviewFilter = { scope: "include", tags: ["a"], rangeDays: 0 };
    await s.setFilter(include);
    const shown = s.snapshot().card?.name;
    release({ sessionId: "old", memo: memo(99), exhausted: false, remainingEstimate: 0, todayReviewCount: 0 });
    await started;
    await settle();
    expect(shown).toBeDefined();
    expect(s.snapshot().card?.name).toBe(shown);
    expect(s.snapshot().card?.name).not.toBe("memos/m99");
    expect(server.calls.next.some((q) => (q as { tags?: string[] }).tags?.[0] === "a")).toBe(true);
  });
});

describe("review session answers", () => {
  it("keeps each card once; going back and forward sends nothing again", async () => {
    const server = fakeServer();
    const { s } = session(server);
    await s.configure(5, "users/1", DEFAULT_FILTER);
    const first = s.snapshot().card!.name;
    await s.submit();
    const second = s.snapshot().card!.name;
    s.goBack();
    expect(s.snapshot().card!.name).toBe(first);
    await s.submit();
    expect(s.snapshot().card!.name).toBe(second);
    expect(server.calls.feedback).toEqual([first]);
    expect(s.snapshot().completed).toBe(1);
  });

  it("going back on the first card does nothing", async () => {
    const { s } = session(fakeServer());
    await s.configure(5, "users/1", DEFAULT_FILTER);
    const first = s.snapshot().card;
    s.goBack();
    expect(s.snapshot().card).toBe(first);
    expect(s.snapshot().canGoBack).toBe(false);
  });

  it("a failed feedback reports, keeps the card and counts nothing", async () => {
    const server = fakeServer({ failFeedback: 1 });
    const { s, onActionError } = session(server);
    await s.configure(5, "users/1", DEFAULT_FILTER);
    const card = s.snapshot().card;
    await s.submit();
    expect(onActionError).toHaveBeenCalledOnce();
    expect(s.snapshot()).toMatchObject({ card, completed: 0, phase: "ready" });
  });

  it("reaching the goal ends the session; the first kept card is remembered", async () => {
    const server = fakeServer();
    const { s, storage } = session(server);
    await s.configure(3, "users/1", DEFAULT_FILTER);
    const first = s.snapshot().card!;
    for (let i = 0; i < 3; i++) await s.submit();
    expect(s.snapshot()).toMatchObject({ phase: "done", completed: 3, card: null, kept: { name: first.name, snippet: "Card 1 body" } });
    expect(readProgress(storage, NOW, "users/1")).toEqual({ count: 3, valid: true });
  });

  it("wrap-up is offered from 3 cards below the goal and sticks for the day until more", async () => {
    const server = fakeServer();
    const { s, storage } = session(server);
    await s.configure(5, "users/1", DEFAULT_FILTER);
    const offered: boolean[] = [];
    for (let i = 0; i < 4; i++) {
      offered.push(s.canWrapUp());
      await s.submit();
    }
    expect(offered).toEqual([false, false, false, true]);
    s.wrapUp();
    expect(s.snapshot()).toMatchObject({ phase: "done", wrapped: true });
    const again = new ReviewSession({ client: server.client, storage, now: () => NOW, onActionError: vi.fn(), takePrefetched: () => null });
    await again.configure(5, "users/1", DEFAULT_FILTER);
    expect(again.snapshot()).toMatchObject({ phase: "done", wrapped: true, completed: 4 });
    await again.more();
    expect(storage.getItem(WRAPPED_KEY)).toBeNull();
    expect(again.snapshot().phase).toBe("ready");
  });

  it("more raises the goal by five over what was done, twice at most", async () => {
    const server = fakeServer();
    const storage = new MemStorage();
    writeProgress(storage, NOW, "users/1", 7);
    const { s } = session(fakeServer({ serverCount: 7 }), storage);
    await s.configure(5, "users/1", DEFAULT_FILTER);
    expect(s.snapshot().phase).toBe("done");
    expect(s.shownGoal()).toBe(7);
    await s.more();
    expect(s.shownGoal()).toBe(12);
    expect(s.snapshot().phase).toBe("ready");
    for (let i = 0; i < 5; i++) await s.submit();
    expect(s.snapshot().phase).toBe("done");
    expect(s.canExtend()).toBe(true);
    await s.more();
    expect(s.shownGoal()).toBe(17);
    expect(s.canExtend()).toBe(false);
    expect(server.calls.next.length).toBe(0);
  });

  it("an empty pool shows exhausted", async () => {
    const { s } = session(fakeServer({ total: 1 }));
    await s.configure(5, "users/1", DEFAULT_FILTER);
    await s.submit();
    expect(s.snapshot()).toMatchObject({ phase: "exhausted", completed: 1, card: null });
  });

  it("a new local date starts a new session", async () => {
    let now = NOW;
    const server = fakeServer();
    const storage = new MemStorage();
    const s = new ReviewSession({ client: server.client, storage, now: () => now, onActionError: vi.fn(), takePrefetched: () => null });
    await s.configure(5, "users/1", DEFAULT_FILTER);
    await s.submit();
    expect(s.snapshot().completed).toBe(1);
    await s.checkDate();
    expect(s.snapshot().completed).toBe(1);
    now = new Date(2026, 11, 18, 0, 5);
    server.client.next = vi.fn(async () => ({ sessionId: "s2", memo: memo(50), exhausted: false, remainingEstimate: 3, todayReviewCount: 0 }));
    await s.checkDate();
    expect(s.snapshot()).toMatchObject({ completed: 0, phase: "ready", canGoBack: false });
    expect(localDate(now)).toBe("2026-12-18");
  });
});

describe("counts and the streak", () => {
  it.each([
    { cache: { count: 5, valid: true }, server: 3, out: 5 },
    { cache: { count: 5, valid: false }, server: 3, out: 3 },
    { cache: { count: 2, valid: true }, server: undefined, out: 2 },
    { cache: { count: 2, valid: false }, server: undefined, out: 0 },
  ])("merge $cache with $server gives $out", ({ cache, server, out }) => {
    expect(mergeCount(cache, server)).toBe(out);
  });

  it.each([
    { phase: "done", wrapped: false, completed: 5, extra: 0, last: "", marked: null, out: true },
    { phase: "done", wrapped: true, completed: 5, extra: 0, last: "", marked: null, out: false },
    { phase: "done", wrapped: false, completed: 5, extra: 0, last: "2026-12-17", marked: null, out: false },
    { phase: "done", wrapped: false, completed: 5, extra: 0, last: "", marked: "2026-12-17", out: false },
    { phase: "exhausted", wrapped: false, completed: 1, extra: 0, last: "", marked: null, out: true },
    { phase: "exhausted", wrapped: false, completed: 0, extra: 0, last: "", marked: null, out: false },
    { phase: "ready", wrapped: false, completed: 5, extra: 5, last: "", marked: null, out: false },
  ] as const)("mark when $phase, wrapped $wrapped, $completed done, last $last, marked $marked: $out", (c) => {
    const state = { phase: c.phase, wrapped: c.wrapped, completed: c.completed, extraGoal: c.extra };
    expect(shouldMarkStreak(state, 5, c.last, "2026-12-17", c.marked)).toBe(c.out);
  });
});

describe("cards fetched ahead", () => {
  it("the next card is fetched while one shows and is its preview; an empty pool says there is none", async () => {
    const server = fakeServer({ total: 2 });
    const { s } = session(server);
    await s.configure(5, "users/1", DEFAULT_FILTER);
    await settle();
    expect(s.snapshot()).toMatchObject({ card: { name: "memos/m1" }, nextPreview: { name: "memos/m2" }, hasNextCard: true });
    await s.submit();
    await settle();
    expect(s.snapshot()).toMatchObject({ card: { name: "memos/m2" }, nextPreview: null, hasNextCard: false });
    // The card came from the fetch ahead: two cards, three requests (the last one found the pool empty).
    expect(server.calls.next.length).toBe(3);
  });

  it("the navigation's first card is taken once for the same filter, and not asked again within 15 s", async () => {
    const server = fakeServer();
    const include: ReviewFilter = { scope: "include", tags: ["a"], rangeDays: 0 };
    prefetchReviewCard(DEFAULT_FILTER, server.client, NOW);
    prefetchReviewCard(DEFAULT_FILTER, server.client, new Date(NOW.getTime() + 14_000));
    expect(server.calls.next.length).toBe(1);
    expect(takePrefetchedReviewCard(include)).toBeNull();
    const taken = takePrefetchedReviewCard(DEFAULT_FILTER);
    expect((await taken)?.memo?.name).toBe("memos/m1");
    expect(takePrefetchedReviewCard(DEFAULT_FILTER)).toBeNull();
    prefetchReviewCard(DEFAULT_FILTER, server.client, new Date(NOW.getTime() + 16_000));
    expect(server.calls.next.length).toBe(2);
    // A session takes it instead of asking.
    const s = new ReviewSession({ client: server.client, storage: new MemStorage(), now: () => NOW, onActionError: vi.fn() });
    await s.configure(5, "users/1", DEFAULT_FILTER);
    expect(s.snapshot().card?.name).toBe("memos/m2");
  });
});
