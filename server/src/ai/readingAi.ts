// The reading AI of the stand-in: four results per book (next steps, insights, relations, changes of
// thinking), built deterministically from the book's imported cards. Generation runs as a job that walks
// QUEUED, PREPARING, REASONING, VERIFYING and SAVING, one stage per tick, then stores the result; a test
// can make the next job of a kind fail with an error code.
import type { App } from "../app.js";
import { memoName } from "../util.js";

export const READING_AI_KINDS = {
  "book-next-steps": "book_next_steps",
  "book-insights": "book_insights",
  "book-relations": "book_relations",
  "cognitive-changes": "cognitive_changes",
} as const;
export type ReadingAiPath = keyof typeof READING_AI_KINDS;
export type ReadingAiKind = (typeof READING_AI_KINDS)[ReadingAiPath];

export const STAGES = ["QUEUED", "PREPARING", "REASONING", "VERIFYING", "SAVING"] as const;

interface Job {
  stage: number;
  state: "generating" | "failed" | "done";
  errorCode: string;
  failWith: string;
}

interface Card {
  uid: string;
  itemType: string;
  quote: string;
  thought: string;
  chapter: string;
  title: string;
  created: number;
}

export interface ReadingAiTesting {
  /** Moves every running job one stage on (one user's when named). */
  advance(user?: string): void;
  /** The next job of the kind fails at its last stage with this code. */
  failNext(kind: ReadingAiKind, errorCode: string): void;
  /** Between two stages of a running job; 0: only `advance` moves jobs. */
  setTickMs(ms: number): void;
}

export class ReadingAiJobs {
  private jobs = new Map<string, Job>();
  private results = new Map<string, unknown>();
  private relationStatus = new Map<string, string>();
  private swaps = new Map<string, number>();
  private failures = new Map<string, string>();
  private timer: NodeJS.Timeout | undefined;
  tickMs = 700;

  constructor(private app: App) {}

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = undefined;
  }

  private schedule(): void {
    const running = [...this.jobs.values()].some((j) => j.state === "generating");
    if (!running || this.tickMs <= 0) return this.stop();
    if (this.timer) return;
    this.timer = setInterval(() => this.advance(), this.tickMs);
    this.timer.unref?.();
  }

  setTickMs(ms: number): void {
    this.tickMs = ms;
    this.stop();
    this.schedule();
  }

  failNext(kind: string, code: string): void {
    this.failures.set(kind, code);
  }

  private key(userId: number, kind: string, subject: string): string {
    return `${userId}\u0000${kind}\u0000${subject}`;
  }

  status(userId: number, kind: string, subject: string): Record<string, unknown> {
    const j = this.jobs.get(this.key(userId, kind, subject));
    if (!j) return { state: this.results.has(this.key(userId, kind, subject)) ? "ready" : "none", stage: "", errorCode: "" };
    return { state: j.state === "done" ? "ready" : j.state, stage: STAGES[Math.min(j.stage, STAGES.length - 1)], errorCode: j.errorCode };
  }

  /** Starts a job, or answers at once when `async` is off. */
  generate(userId: number, path: ReadingAiPath, bookId: string, async: boolean): { status: number; body: unknown } {
    const kind = READING_AI_KINDS[path];
    const k = this.key(userId, kind, bookId);
    if (!async) {
      const fail = this.failures.get(kind);
      if (fail) {
        this.failures.delete(kind);
        return { status: 502, body: { code: fail, message: "generation failed" } };
      }
      this.results.set(k, this.build(userId, kind, bookId));
      return { status: 200, body: this.read(userId, path, bookId) };
    }
    const running = this.jobs.get(k);
    if (running?.state === "generating") return { status: 202, body: this.status(userId, kind, bookId) };
    const failWith = this.failures.get(kind) ?? "";
    this.failures.delete(kind);
    this.jobs.set(k, { stage: 0, state: "generating", errorCode: "", failWith });
    this.schedule();
    return { status: 202, body: this.status(userId, kind, bookId) };
  }

  advance(userId?: number): void {
    for (const [k, j] of this.jobs) {
      if (j.state !== "generating") continue;
      const [uid, kind, subject] = k.split("\u0000") as [string, string, string];
      if (userId !== undefined && Number(uid) !== userId) continue;
      if (j.stage < STAGES.length - 1) {
        j.stage++;
        continue;
      }
      if (j.failWith) {
        j.state = "failed";
        j.errorCode = j.failWith;
        continue;
      }
      this.results.set(k, this.build(Number(uid), kind, subject));
      j.state = "done";
    }
    this.schedule();
  }

  read(userId: number, path: ReadingAiPath, bookId: string): unknown {
    const kind = READING_AI_KINDS[path];
    const stored = this.results.get(this.key(userId, kind, bookId));
    if (kind === "book_relations") return this.withRelationStatus(userId, stored ?? { relations: [], crossBook: [] });
    if (stored) return stored;
    return (
      { book_next_steps: { steps: [] }, book_insights: { insights: [], themes: [], crossBook: [] }, cognitive_changes: { bookTitle: "", changes: [] } } as Record<string, unknown>
    )[kind];
  }

  relationAction(userId: number, action: string, memo: string, related: string): void {
    const k = `${userId}\u0000${memo}\u0000${related}`;
    const status = { adopt: "adopted", ignore: "ignored", revoke: "pending", unignore: "pending" }[action];
    if (!status) throw new Error(`unknown relation action ${action}`);
    this.relationStatus.set(k, status);
  }

  swapSuggestion(userId: number, bookId: string, change: string): unknown {
    const k = `${userId}\u0000${bookId}\u0000${change}`;
    this.swaps.set(k, (this.swaps.get(k) ?? 0) + 1);
    const resultKey = this.key(userId, "cognitive_changes", bookId);
    this.results.set(resultKey, this.build(userId, "cognitive_changes", bookId));
    return this.results.get(resultKey);
  }

  private withRelationStatus(userId: number, r: unknown): unknown {
    const o = r as { relations: Record<string, unknown>[]; crossBook: Record<string, unknown>[] };
    const mark = (x: Record<string, unknown>) => ({ ...x, status: this.relationStatus.get(`${userId}\u0000${x.cardMemo}\u0000${x.memo}`) ?? "pending" });
    return { ...o, relations: o.relations.map(mark), crossBook: o.crossBook.map(mark) };
  }

  private cards(userId: number, bookId: string): Card[] {
    const rows = this.app.db
      .prepare(
        "SELECT uid, reading, create_time FROM memo WHERE creator_id = ? AND source = 'weread' AND json_extract(reading, '$.bookId') = ? ORDER BY create_time, id",
      )
      .all(userId, bookId) as { uid: string; reading: string; create_time: number }[];
    return rows.map((r) => {
      const ref = JSON.parse(r.reading) as Record<string, unknown>;
      const text = (k: string) => (typeof ref[k] === "string" ? (ref[k] as string) : "");
      return { uid: r.uid, itemType: text("itemType"), quote: text("quote"), thought: text("thought"), chapter: text("chapterTitle"), title: text("bookTitle"), created: r.create_time };
    });
  }

  private build(userId: number, kind: string, bookId: string): unknown {
    const all = this.cards(userId, bookId);
    const cards = all.filter((c) => c.itemType !== "progress" && c.itemType !== "finish" && (c.quote || c.thought));
    const title = all[0]?.title ?? "";
    const short = (s: string) => [...s].slice(0, 12).join("");
    switch (kind) {
      case "book_next_steps":
        if (cards.length === 0) return { steps: [], reason: "thin_material" };
        return {
          steps: cards.slice(0, 3).map((c) => ({
            action: `试着把「${short(c.quote || c.thought)}」用在这周的一件事上`,
            ...(c.thought ? { thought: c.thought } : { quote: c.quote }),
            dateTs: c.created,
            memo: memoName(c.uid),
            chapter: c.chapter,
          })),
        };
      case "book_insights": {
        const chapters = [...new Set(cards.map((c) => c.chapter).filter(Boolean))];
        return {
          insights: chapters.slice(0, 3).map((ch, i) => {
            const src = cards.filter((c) => c.chapter === ch);
            return {
              title: `线索 ${i + 1}：${ch}`,
              description: `${ch}里反复出现的想法：${short(src[0]!.quote || src[0]!.thought)}。`,
              sources: src.map((c) => ({ memo: memoName(c.uid), alias: ch, quote: c.quote || c.thought, chapter: c.chapter })),
            };
          }),
          themes: chapters.slice(0, 3),
          crossBook: [],
        };
      }
      case "book_relations": {
        const others = this.app.db
          .prepare("SELECT uid FROM memo WHERE creator_id = ? AND source != 'weread' AND parent_uid IS NULL AND state = 'NORMAL' ORDER BY id DESC LIMIT 3")
          .all(userId) as { uid: string }[];
        const relations = cards.slice(0, others.length).map((c, i) => ({
          relation: "support",
          reason: `「${short(c.quote || c.thought)}」与这条笔记说的是同一件事`,
          cardMemo: memoName(c.uid),
          memo: memoName(others[i]!.uid),
        }));
        return { relations, crossBook: [] };
      }
      case "cognitive_changes": {
        if (cards.length === 0) return { bookTitle: title, changes: [], reason: "no_cards" };
        const thoughts = cards.filter((c) => c.thought);
        if (thoughts.length === 0) return { bookTitle: title, changes: [], reason: "no_change_found" };
        return {
          bookTitle: title,
          changes: thoughts.slice(0, 2).map((c) => {
            const changeTitle = `对「${short(c.quote)}」的看法变了`;
            const n = this.swaps.get(`${userId}\u0000${bookId}\u0000${changeTitle}`) ?? 0;
            const suggestions = [`写下你现在对${short(c.quote)}的做法`, `和一位朋友聊聊${short(c.quote)}`, `一周后回顾${short(c.quote)}`];
            return {
              title: changeTitle,
              past: c.quote,
              now: c.thought,
              keywords: [short(c.quote)],
              cardCount: 1,
              noteMemos: [memoName(c.uid)],
              suggestion: { title: suggestions[n % suggestions.length], description: "一个小而具体的下一步。" },
              suggestionHistory: suggestions.slice(0, n % suggestions.length),
            };
          }),
        };
      }
    }
    return {};
  }
}

export function readingAiPathOf(segment: string): ReadingAiPath | null {
  return Object.prototype.hasOwnProperty.call(READING_AI_KINDS, segment) ? (segment as ReadingAiPath) : null;
}
