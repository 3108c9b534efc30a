// One review session of the review page: which card shows, what was answered, today's count and the goal,
// the cards stepped over both ways, and the next card fetched ahead. Late answers are void: every new
// request or card moves a counter, and an answer that finds it moved is dropped.
import { normalizedText } from "../../format/titles";
import { clearWrapped, dayStartTs, localDate, mergeCount, readKept, readProgress, readWrapped, writeKept, writeProgress, writeWrapped, type CachedCount, type KeptCard } from "./cache";
import { nextQueryFor, takePrefetchedReviewCard, type NextAnswer, type RandomReviewClient, type ReviewMemo } from "./client";
import { filterKey, type ReviewFilter } from "./prefs";

export type ReviewPhase = "loading" | "ready" | "exhausted" | "done" | "error";

export interface ReviewState {
  phase: ReviewPhase;
  card: ReviewMemo | null;
  completed: number;
  extraGoal: number;
  extendCount: number;
  /** The server's estimate of cards left; undefined until one answered. */
  remaining: number | undefined;
  sessionId: string;
  wrapped: boolean;
  canGoBack: boolean;
  nextPreview: ReviewMemo | null;
  /** Whether another card exists: undefined while that is not known. */
  hasNextCard: boolean | undefined;
  kept: KeptCard | null;
}

export interface SessionDeps {
  client: RandomReviewClient;
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem"> | undefined;
  now: () => Date;
  /** A feedback that failed; the card stays. */
  onActionError: (error: unknown) => void;
  /** Whether to take the card fetched ahead by the navigation (the page's own prefetch store). */
  takePrefetched?: (filter: ReviewFilter) => Promise<NextAnswer> | null;
}

export const MAX_EXTENDS = 2;
export const EXTEND_STEP = 5;
export const WRAP_UP_MIN = 3;

interface Pending {
  promise: Promise<NextAnswer>;
  answer?: NextAnswer;
}

export class ReviewSession {
  private state: ReviewState = {
    phase: "loading",
    card: null,
    completed: 0,
    extraGoal: 0,
    extendCount: 0,
    remaining: undefined,
    sessionId: "",
    wrapped: false,
    canGoBack: false,
    nextPreview: null,
    hasNextCard: undefined,
    kept: null,
  };
  private readonly listeners = new Set<() => void>();
  private seq = 0;
  private startedDate = "";
  private back: ReviewMemo[] = [];
  private forward: ReviewMemo[] = [];
  private answered = new Set<string>();
  private ahead: Pending | null = null;
  private submitting = false;
  private goal = 5;
  private user: string | null = null;
  private filter: ReviewFilter = { scope: "all", tags: [], rangeDays: 0 };

  constructor(private readonly deps: SessionDeps) {}

  snapshot = (): ReviewState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  /** The shown goal: the goal with the cards "more" added, never below what was done. */
  shownGoal(): number {
    return Math.max(this.goal + this.state.extraGoal, this.state.completed);
  }

  canWrapUp(): boolean {
    const s = this.state;
    return s.phase === "ready" && s.completed >= WRAP_UP_MIN && s.completed < this.goal + s.extraGoal;
  }

  canExtend(): boolean {
    return this.state.extendCount < MAX_EXTENDS;
  }

  private set(patch: Partial<ReviewState>): void {
    this.state = { ...this.state, ...patch, canGoBack: this.back.length > 0 };
    for (const l of this.listeners) l();
  }

  private cache(now: Date): CachedCount {
    return readProgress(this.deps.storage, now, this.user);
  }

  private store(now: Date, count: number): void {
    writeProgress(this.deps.storage, now, this.user, count);
  }

  /** Sets goal, user and filter and starts a session: on entry and whenever the goal or the user changes. */
  configure(goal: number, user: string | null, filter: ReviewFilter): Promise<void> {
    this.goal = goal;
    this.user = user;
    this.filter = filter;
    return this.start();
  }

  /** After the window came back: a new local date starts a new session. */
  checkDate(): Promise<void> {
    return localDate(this.deps.now()) === this.startedDate ? Promise.resolve() : this.start();
  }

  async start(): Promise<void> {
    const seq = ++this.seq;
    const now = this.deps.now();
    const today = localDate(now);
    if (today !== this.startedDate) this.set({ extraGoal: 0, extendCount: 0, kept: null });
    this.startedDate = today;
    this.back = [];
    this.forward = [];
    this.answered = new Set();
    this.ahead = null;
    this.submitting = false;
    const kept = this.state.kept ?? readKept(this.deps.storage, now, this.user);
    let cache = this.cache(now);
    const completed = cache.valid ? cache.count : 0;
    if (readWrapped(this.deps.storage, now, this.user)) {
      this.set({ phase: "done", wrapped: true, card: null, completed, kept, nextPreview: null, hasNextCard: undefined });
      return;
    }
    this.set({ phase: "loading", wrapped: false, card: null, completed, kept, nextPreview: null, hasNextCard: undefined });
    const target = this.goal + this.state.extraGoal;
    if (completed >= target) {
      // The cache alone reaches the goal: the server's count decides, so a count the server never saw
      // (another device's day, a cleared review) does not end the day. A failed check ends it all the same.
      let server: number | undefined;
      try {
        server = (await this.deps.client.stats({ todayStartTs: dayStartTs(now) })).todayReviewCount;
      } catch {
        server = undefined;
      }
      if (seq !== this.seq) return;
      const count = server ?? completed;
      this.store(now, count);
      cache = { count, valid: true };
      if (count >= target) {
        this.set({ phase: "done", completed: count });
        return;
      }
      this.set({ completed: count });
    }
    const key = filterKey(this.filter);
    const taken = (this.deps.takePrefetched ?? takePrefetchedReviewCard)(this.filter);
    let answer: NextAnswer;
    try {
      answer = await (taken ?? this.deps.client.next(nextQueryFor(this.filter, now, this.state.sessionId || undefined)));
    } catch {
      if (seq !== this.seq || key !== filterKey(this.filter)) return;
      if (cache.valid && cache.count >= target) {
        this.set({ phase: "done" });
        return;
      }
      await this.askNext(seq, 0);
      return;
    }
    if (seq !== this.seq || key !== filterKey(this.filter)) return;
    const count = mergeCount(this.cache(now), answer.todayReviewCount);
    this.store(now, count);
    if (count >= target) {
      this.set({ phase: "done", completed: count, sessionId: answer.sessionId || this.state.sessionId });
      return;
    }
    this.set({ completed: count });
    this.apply(answer);
  }

  /** Asks for a card with "loading" shown; a failure tries `retries` more times, then shows "error". */
  private async askNext(seq: number, retries: number): Promise<void> {
    this.set({ phase: "loading", card: null });
    const key = filterKey(this.filter);
    try {
      const answer = await this.deps.client.next(nextQueryFor(this.filter, this.deps.now(), this.state.sessionId || undefined));
      if (seq !== this.seq || key !== filterKey(this.filter)) return;
      this.apply(answer);
    } catch {
      if (seq !== this.seq || key !== filterKey(this.filter)) return;
      if (retries > 0) await this.askNext(seq, retries - 1);
      else this.set({ phase: "error" });
    }
  }

  private apply(answer: NextAnswer): void {
    const sessionId = answer.sessionId || this.state.sessionId;
    if (answer.exhausted || !answer.memo) {
      this.set({ phase: "exhausted", card: null, sessionId, remaining: answer.remainingEstimate, nextPreview: null, hasNextCard: false });
      return;
    }
    this.set({ phase: "ready", card: answer.memo, sessionId, remaining: answer.remainingEstimate });
    this.fetchAhead();
  }

  /** While a card shows, the next one is fetched ahead, one request at a time; its memo is the preview. */
  private fetchAhead(): void {
    if (this.state.phase !== "ready") return;
    if (this.forward.length > 0) {
      this.set({ nextPreview: this.forward[this.forward.length - 1]!, hasNextCard: true });
      return;
    }
    if (this.ahead) {
      this.showAhead();
      return;
    }
    const pending: Pending = { promise: this.deps.client.next(nextQueryFor(this.filter, this.deps.now(), this.state.sessionId || undefined)) };
    this.ahead = pending;
    this.set({ nextPreview: null, hasNextCard: undefined });
    pending.promise.then(
      (answer) => {
        pending.answer = answer;
        if (this.ahead === pending) this.showAhead();
      },
      () => {
        if (this.ahead === pending) this.ahead = null;
      },
    );
  }

  private showAhead(): void {
    const a = this.ahead?.answer;
    if (!a) return;
    const memo = a.exhausted ? null : a.memo;
    this.set({ nextPreview: memo, hasNextCard: memo !== null, remaining: a.remainingEstimate });
  }

  async nextCard(): Promise<void> {
    const seq = ++this.seq;
    const popped = this.forward.pop();
    if (popped) {
      this.set({ phase: "ready", card: popped });
      this.fetchAhead();
      return;
    }
    const pending = this.ahead;
    this.ahead = null;
    if (pending) {
      this.set({ nextPreview: null, hasNextCard: undefined });
      try {
        const answer = await pending.promise;
        if (seq !== this.seq) return;
        this.apply(answer);
        return;
      } catch {
        if (seq !== this.seq) return;
      }
    }
    await this.askNext(seq, 1);
  }

  /** A swipe or key towards the next card: "keep" once per card, then the next card or the end. */
  async submit(): Promise<void> {
    const card = this.state.card;
    if (!card || this.state.phase !== "ready" || this.submitting) return;
    if (this.answered.has(card.name)) {
      this.back.push(card);
      await this.nextCard();
      return;
    }
    this.submitting = true;
    try {
      await this.deps.client.feedback(card.name, "keep");
    } catch (e) {
      this.deps.onActionError(e);
      return;
    } finally {
      this.submitting = false;
    }
    if (this.state.card !== card) return;
    const now = this.deps.now();
    this.answered.add(card.name);
    let kept = this.state.kept;
    if (!kept) {
      kept = { name: card.name, snippet: normalizedText(card.snippet || card.content).slice(0, 200) };
      writeKept(this.deps.storage, now, this.user, kept);
    }
    const completed = this.state.completed + 1;
    this.store(now, completed);
    this.back.push(card);
    if (completed >= this.goal + this.state.extraGoal) {
      ++this.seq;
      this.set({ phase: "done", card: null, completed, kept });
      return;
    }
    this.set({ completed, kept });
    await this.nextCard();
  }

  goBack(): void {
    const prev = this.back.pop();
    if (!prev || !this.state.card) return;
    ++this.seq;
    this.forward.push(this.state.card);
    this.set({ phase: "ready", card: prev });
    this.fetchAhead();
  }

  wrapUp(): void {
    if (!this.canWrapUp()) return;
    ++this.seq;
    writeWrapped(this.deps.storage, this.deps.now(), this.user);
    this.set({ phase: "done", wrapped: true, card: null });
  }

  async more(): Promise<void> {
    if (!this.canExtend()) return;
    clearWrapped(this.deps.storage);
    const s = this.state;
    this.set({ wrapped: false, extraGoal: Math.max(s.extraGoal, s.completed - this.goal) + EXTEND_STEP, extendCount: s.extendCount + 1 });
    await this.nextCard();
  }

  /** The filter changed while the page is open. */
  async setFilter(filter: ReviewFilter): Promise<void> {
    if (filterKey(filter) === filterKey(this.filter)) return;
    this.filter = filter;
    this.ahead = null;
    this.forward = [];
    this.set({ nextPreview: null, hasNextCard: undefined });
    const phase = this.state.phase;
    if (phase === "exhausted" || phase === "error" || phase === "loading") await this.start();
    else if (phase === "ready") this.fetchAhead();
  }

  /** The shown card left (archived from its own menu): the next one comes without an answer. */
  async dropCard(name: string): Promise<void> {
    if (this.state.card?.name !== name) return;
    await this.nextCard();
  }
}

/** Whether the streak is marked now: once per date, not after a wrap-up, only with a finished day. */
export function shouldMarkStreak(s: Pick<ReviewState, "phase" | "wrapped" | "completed" | "extraGoal">, goal: number, streakLastDate: string | undefined, today: string, markedDate: string | null): boolean {
  if (markedDate === today || streakLastDate === today || s.wrapped || s.completed <= 0) return false;
  return s.phase === "exhausted" || (s.phase === "done" && s.completed >= goal + s.extraGoal);
}
