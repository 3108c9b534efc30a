// The ask conversations of one page view, one per key (a highlight's memo id, or "wi:stat:" and the stat id
// for the whole week). The first opening of a key shows the stored questions without the seed, or sends the
// seed when there are none; later openings show what is there and send nothing.

export interface AskMessage {
  role: "user" | "ai";
  text: string;
  /** Milliseconds. */
  time: number;
  qaId?: number;
  failed?: boolean;
  error?: unknown;
}

export interface AskContext {
  statId?: number;
  highlight?: { memoUid: string; quote: string; aiTake: string };
  week?: { weekStart: string; weekEnd: string };
}

export interface AskDeps {
  list(o: { statId?: number; highlightMemoUid: string }): Promise<unknown>;
  ask(req: Record<string, unknown> & { isSeed?: boolean }): Promise<{ answer?: unknown; qaId?: unknown }>;
  seedQuestion(whole: boolean): string;
  now(): number;
}

export interface Conversation {
  messages: AskMessage[];
  running: boolean;
  error: unknown;
}

export const conversationKey = (ctx: AskContext): string => ctx.highlight?.memoUid || `wi:stat:${ctx.statId ?? ""}`;

type Json = Record<string, unknown>;
const rec = (v: unknown): Json => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Json) : {});

export class AskConversations {
  private convs = new Map<string, Conversation>();
  private opened = new Set<string>();
  private listeners = new Set<() => void>();
  constructor(private deps: AskDeps) {}

  subscribe = (fn: () => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  get(key: string): Conversation {
    return this.convs.get(key) ?? EMPTY;
  }

  private set(key: string, c: Conversation) {
    this.convs.set(key, c);
    for (const fn of this.listeners) fn();
  }

  /** Opens a conversation; only its first opening in this page view reads or seeds. */
  async open(ctx: AskContext): Promise<void> {
    const key = conversationKey(ctx);
    if (this.opened.has(key)) return;
    this.opened.add(key);
    this.set(key, { messages: [], running: true, error: null });
    let stored: AskMessage[] = [];
    try {
      const list = await this.deps.list({ statId: ctx.statId, highlightMemoUid: key });
      const rows = (Array.isArray(list) ? list : []).map(rec);
      // The very first stored question is the seed: left out.
      stored = rows.slice(1).flatMap((q) => {
        const t = (Number(q.createdTs) || 0) * 1000;
        return [
          { role: "user" as const, text: String(q.question ?? ""), time: t },
          { role: "ai" as const, text: String(q.answer ?? ""), time: t + 1, qaId: Number(q.id) || undefined },
        ];
      });
      if (rows.length > 0) {
        this.set(key, { messages: stored, running: false, error: null });
        return;
      }
    } catch {
      /* nothing stored to show: seed below */
    }
    const req: Record<string, unknown> = {
      statId: ctx.statId,
      question: this.deps.seedQuestion(!ctx.highlight),
      highlightMemoUid: key,
      isSeed: true,
    };
    if (ctx.highlight) req.highlightContext = `${ctx.highlight.quote}\n\n${ctx.highlight.aiTake}`;
    if (ctx.statId === undefined && ctx.week) Object.assign(req, ctx.week);
    await this.answer(key, req, []);
  }

  /** A follow-up question: shown at once, its answer appended when it comes. */
  async follow(ctx: AskContext, question: string): Promise<void> {
    const key = conversationKey(ctx);
    const c = this.get(key);
    const text = question.trim();
    if (!text || c.running) return;
    const mine: AskMessage = { role: "user", text, time: this.deps.now() };
    const parent = [...c.messages].reverse().find((m) => m.role === "ai" && m.qaId !== undefined)?.qaId;
    await this.answer(key, { statId: ctx.statId, question: text, parentQaId: parent, highlightMemoUid: key }, [...c.messages, mine]);
  }

  private async answer(key: string, req: Record<string, unknown>, shown: AskMessage[]) {
    this.set(key, { messages: shown, running: true, error: null });
    try {
      const r = await this.deps.ask(req);
      const qaId = Number(r.qaId);
      this.set(key, {
        messages: [...shown, { role: "ai", text: typeof r.answer === "string" ? r.answer : "", time: this.deps.now(), qaId: Number.isFinite(qaId) && qaId > 0 ? qaId : undefined }],
        running: false,
        error: null,
      });
    } catch (error) {
      this.set(key, { messages: [...shown, { role: "ai", text: "", time: this.deps.now(), failed: true, error }], running: false, error });
    }
  }
}

const EMPTY: Conversation = { messages: [], running: false, error: null };
