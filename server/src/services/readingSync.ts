// The reading source of the stand-in: a fake WeRead provider with seeded books, highlights, thoughts and
// colours. Linking takes a key with the provider's prefix ("invalid" after it is refused); a sync round
// imports one selected book per tick as memos with source "weread" and a reading record per card mode.
// The key itself is never kept or logged: only its hash and a masked form are.
import { Code, ConnectError, type ConnectRouter } from "@connectrpc/connect";
import { create, toJsonString } from "@bufbuild/protobuf";
import {
  MemoSchema,
  Memo_ReadingRefSchema,
  ReadingBookInfoSchema,
  ReadingBookSchema,
  ReadingNoteSchema,
  ReadingSourceSchema,
  ReadingSyncService,
  type BookSelection,
  type Memo,
  type ReadingBook,
  type ReadingSource,
} from "@quorvale/proto";
import type { App } from "../app.js";
import type { Caller } from "../memos.js";
import { decodePageToken, encodePageToken, invalid, memoName, nowSec, pageSizeOf, sha256 } from "../util.js";

export const READING_KEY_PREFIX = "wrk-";
/** The one key the fake provider refuses. */
export const INVALID_READING_KEY = `${READING_KEY_PREFIX}invalid`;
const PROVIDER = "weread";

export interface SeedNote {
  id: string;
  type: "highlight" | "thought";
  text: string;
  thought?: string;
  chapterIdx: number;
  chapter: string;
  color: number;
  /** Days before the server started. */
  daysAgo: number;
}

export interface SeedBook {
  id: string;
  title: string;
  author: string;
  category: string;
  intro: string;
  progress: number;
  finished: boolean;
  /** 2 reading, 4 finished, 1 want to read. */
  markedStatus: number;
  firstSeenDaysAgo: number;
  notes: SeedNote[];
}

const DAY = 86_400;

function notes(bookId: string, rows: [SeedNote["type"], string, string | undefined, number, string, number, number][]): SeedNote[] {
  return rows.map(([type, text, thought, chapterIdx, chapter, color, daysAgo], i) => ({
    id: `${bookId}-n${i + 1}`,
    type,
    text,
    thought,
    chapterIdx,
    chapter,
    color,
    daysAgo,
  }));
}

/** The fake provider's shelf, the same for every account. */
export const SEED_BOOKS: SeedBook[] = [
  {
    id: "wr-101",
    title: "深度工作",
    author: "卡尔·纽波特",
    category: "个人成长-时间管理",
    intro: "如何在分心的世界里专注。",
    progress: 64,
    finished: false,
    markedStatus: 2,
    firstSeenDaysAgo: 200,
    notes: notes("wr-101", [
      ["highlight", "专注是一种能力，需要刻意训练。", undefined, 1, "第一章 深度工作是有价值的", 1, 40],
      ["thought", "把手机放在另一个房间。", "我可以每天早上先写作一小时", 1, "第一章 深度工作是有价值的", 0, 30],
      ["highlight", "浮浅工作不会带来新的价值。", undefined, 2, "第二章 深度工作是稀缺的", 3, 20],
      ["highlight", "拥抱无聊，才能抵抗分心。", undefined, 3, "第三章 拥抱无聊", 2, 2],
    ]),
  },
  {
    id: "wr-102",
    title: "设计/结构: 写作笔记",
    author: "林一",
    category: "文学-写作",
    intro: "关于写作结构的随笔。",
    progress: 100,
    finished: true,
    markedStatus: 4,
    firstSeenDaysAgo: 300,
    notes: notes("wr-102", [
      ["highlight", "结构先于句子。", undefined, 1, "一 结构", 4, 60],
      ["thought", "段落要有一个中心。", "以后每段先写一句主旨", 2, "二 段落", 0, 50],
    ]),
  },
  {
    id: "wr-103",
    title: "Thinking in Systems",
    author: "Donella Meadows",
    category: "Science-Systems",
    intro: "A primer on systems thinking.",
    progress: 0,
    finished: false,
    markedStatus: 1,
    firstSeenDaysAgo: 120,
    notes: notes("wr-103", [
      ["highlight", "A system is more than the sum of its parts.", undefined, 1, "The Basics", 5, 100],
      ["highlight", "Stocks change through flows.", undefined, 1, "The Basics", 1, 99],
    ]),
  },
  {
    id: "wr-104",
    title: "置身事内",
    author: "兰小欢",
    category: "经济-宏观",
    intro: "中国政府与经济发展。",
    progress: 12,
    finished: false,
    markedStatus: 2,
    firstSeenDaysAgo: 10,
    notes: notes("wr-104", [["thought", "土地财政是关键。", "需要再读第三章", 3, "第三章 土地财政", 0, 5]]),
  },
];

interface BookState {
  selected: boolean;
  minLength: number;
  colors: number[];
  onlyWithThought: boolean;
  excludedIds: string[];
  synced: Set<string>;
  syncedCount: number;
}

interface SourceState {
  keyHash: string;
  masked: string;
  status: string;
  autoSync: boolean;
  needsSelection: boolean;
  timeFrom: number;
  scope: string;
  cardMode: string;
  lastSyncTime: number;
  syncing: boolean;
  roundQueue: string[];
  roundDone: number;
  roundTotal: number;
  roundMemos: string[];
  roundEndedAt: number;
  books: Map<string, BookState>;
}

export interface ReadingSyncOptions {
  /** Between two imported books of a round; 0: only `tick` advances rounds. */
  tickMs: number;
  /** After a round ends, a new one is refused this long. */
  cooldownMs: number;
}

export interface ReadingSyncTesting {
  /** Imports the next book of every running round (of one user when named). */
  tick(user?: string): void;
  setOptions(o: Partial<ReadingSyncOptions>): void;
  /** The stored key of a user turns invalid, as when it expires at the provider. */
  expireKey(user: string): void;
}

/** The masked form of a key: its prefix, dots, and its last four characters. */
export function maskCredential(key: string): string {
  const tail = key.length > READING_KEY_PREFIX.length + 4 ? key.slice(-4) : "";
  return `${READING_KEY_PREFIX}••••••${tail}`;
}

function noteTime(n: SeedNote, base: number): number {
  return base - n.daysAgo * DAY;
}

function noteLength(text: string): number {
  return [...text].length;
}

export class ReadingSync {
  private sources = new Map<number, SourceState>();
  private timer: NodeJS.Timeout | undefined;
  opts: ReadingSyncOptions;
  /** Note times are counted back from here. */
  readonly base = nowSec();

  constructor(
    private app: App,
    opts: Partial<ReadingSyncOptions> = {},
  ) {
    this.opts = { tickMs: 1500, cooldownMs: 30_000, ...opts };
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = undefined;
  }

  private schedule(): void {
    const running = [...this.sources.values()].some((s) => s.syncing);
    if (!running || this.opts.tickMs <= 0) {
      this.stop();
      return;
    }
    if (this.timer) return;
    this.timer = setInterval(() => this.tickAll(), this.opts.tickMs);
    this.timer.unref?.();
  }

  setOptions(o: Partial<ReadingSyncOptions>): void {
    this.opts = { ...this.opts, ...o };
    this.stop();
    this.schedule();
  }

  source(userId: number): SourceState {
    const s = this.sources.get(userId);
    if (!s) throw new ConnectError("reading source not bound", Code.FailedPrecondition);
    return s;
  }

  private book(id: string): SeedBook {
    const b = SEED_BOOKS.find((x) => x.id === id);
    if (!b) throw invalid(`unknown book ${JSON.stringify(id)}`);
    return b;
  }

  bind(userId: number, key: string): SourceState {
    const k = key.trim();
    if (!k.startsWith(READING_KEY_PREFIX) || k.length < READING_KEY_PREFIX.length + 4 || k.length > 512) {
      throw invalid("credential invalid: the key is malformed");
    }
    if (k === INVALID_READING_KEY) throw invalid("credential invalid: the provider refused the key");
    const old = this.sources.get(userId);
    const books = old?.books ?? new Map(SEED_BOOKS.map((b) => [b.id, this.freshBook()]));
    const s: SourceState = old
      ? { ...old, keyHash: sha256(k), masked: maskCredential(k), status: "active" }
      : {
          keyHash: sha256(k),
          masked: maskCredential(k),
          status: "active",
          autoSync: true,
          needsSelection: true,
          timeFrom: 0,
          scope: "all",
          cardMode: "highlight",
          lastSyncTime: 0,
          syncing: false,
          roundQueue: [],
          roundDone: 0,
          roundTotal: 0,
          roundMemos: [],
          roundEndedAt: 0,
          books,
        };
    this.sources.set(userId, s);
    return s;
  }

  private freshBook(): BookState {
    return { selected: false, minLength: 0, colors: [], onlyWithThought: false, excludedIds: [], synced: new Set(), syncedCount: 0 };
  }

  proto(userId: number, s: SourceState): ReadingSource {
    const selected = [...s.books.values()].filter((b) => b.selected).length;
    return create(ReadingSourceSchema, {
      provider: PROVIDER,
      status: s.status,
      lastSyncTime: BigInt(s.lastSyncTime),
      importedCount: this.importedUids(userId).length,
      syncing: s.syncing,
      needsBookSelection: s.needsSelection,
      timeFrom: BigInt(s.timeFrom),
      contentScope: s.scope,
      roundBooksDone: s.roundDone,
      roundBooksTotal: s.roundTotal,
      cardMode: s.cardMode,
      maskedCredential: s.masked,
      autoSync: s.autoSync,
      totalBooksCount: SEED_BOOKS.length,
      selectedBooksCount: selected,
    });
  }

  importedUids(userId: number): string[] {
    return (
      this.app.db.prepare("SELECT uid FROM memo WHERE creator_id = ? AND source = 'weread' ORDER BY id").all(userId) as { uid: string }[]
    ).map((r) => r.uid);
  }

  books(userId: number): ReadingBook[] {
    const s = this.source(userId);
    return SEED_BOOKS.map((b) => {
      const st = s.books.get(b.id) ?? this.freshBook();
      const times = b.notes.map((n) => noteTime(n, this.base));
      return create(ReadingBookSchema, {
        bookId: b.id,
        title: b.title,
        author: b.author,
        coverUrl: "",
        noteCount: b.notes.length,
        reviewCount: b.notes.filter((n) => n.type === "thought").length,
        finished: b.finished,
        lastNoteTime: BigInt(Math.max(0, ...times)),
        selected: st.selected,
        isNew: !s.needsSelection && !st.selected && st.syncedCount === 0,
        syncedCount: st.syncedCount,
        minLength: st.minLength,
        colors: st.colors,
        onlyWithThought: st.onlyWithThought,
        excludedIds: st.excludedIds,
        rulesInvalid: false,
        progress: b.progress,
        markedStatus: String(b.markedStatus),
        firstSeenTime: BigInt(this.base - b.firstSeenDaysAgo * DAY),
        category: b.category,
      });
    });
  }

  select(userId: number, timeFrom: number, scope: string, cardMode: string, books: BookSelection[]): void {
    const s = this.source(userId);
    if (scope !== "" && scope !== "all" && scope !== "thoughts") throw invalid(`unknown content scope ${JSON.stringify(scope)}`);
    if (cardMode !== "" && !["highlight", "chapter", "book"].includes(cardMode)) throw invalid(`unknown card mode ${JSON.stringify(cardMode)}`);
    for (const sel of books) this.book(sel.bookId);
    s.timeFrom = Math.max(0, timeFrom);
    if (scope) s.scope = scope;
    if (cardMode) s.cardMode = cardMode;
    for (const sel of books) {
      const st = s.books.get(sel.bookId) ?? this.freshBook();
      st.selected = sel.selected;
      if (sel.rulesSet) {
        st.minLength = Math.max(0, sel.minLength);
        st.colors = [...new Set(sel.colors)].sort((a, b) => a - b);
        st.onlyWithThought = sel.onlyWithThought;
        st.excludedIds = [...new Set(sel.excludedIds)].sort();
      }
      s.books.set(sel.bookId, st);
    }
  }

  trigger(userId: number): { started: boolean; reason: string; retryAfterSeconds: number } {
    const s = this.source(userId);
    if (s.status === "invalid") throw new ConnectError("credential invalid", Code.FailedPrecondition);
    if (s.syncing) return { started: false, reason: "already_syncing", retryAfterSeconds: 0 };
    const wait = s.roundEndedAt + this.opts.cooldownMs - Date.now();
    if (s.roundEndedAt > 0 && wait > 0) return { started: false, reason: "cooldown", retryAfterSeconds: Math.ceil(wait / 1000) };
    const queue = SEED_BOOKS.filter((b) => s.books.get(b.id)?.selected).map((b) => b.id);
    s.syncing = true;
    s.status = s.status === "paused" ? "active" : s.status;
    s.roundQueue = queue;
    s.roundDone = 0;
    s.roundTotal = queue.length;
    s.roundMemos = [];
    // The first round settles the first selection.
    s.needsSelection = false;
    if (queue.length === 0) this.endRound(s);
    this.schedule();
    return { started: true, reason: "", retryAfterSeconds: 0 };
  }

  private endRound(s: SourceState): void {
    s.syncing = false;
    s.lastSyncTime = nowSec();
    s.roundEndedAt = Date.now();
    s.needsSelection = false;
  }

  tickAll(userId?: number): void {
    for (const [id, s] of this.sources) {
      if (userId !== undefined && id !== userId) continue;
      if (!s.syncing) continue;
      const next = s.roundQueue.shift();
      if (next) this.importBook(id, s, next);
      s.roundDone = s.roundTotal - s.roundQueue.length;
      if (s.roundQueue.length === 0) this.endRound(s);
    }
    this.schedule();
  }

  /** The notes of a book that the source's period, scope and the book's rules let through. */
  wanted(s: SourceState, book: SeedBook): SeedNote[] {
    const st = s.books.get(book.id) ?? this.freshBook();
    return book.notes.filter((n) => {
      if (s.timeFrom > 0 && noteTime(n, this.base) < s.timeFrom) return false;
      if (s.scope === "thoughts" && n.type !== "thought") return false;
      if (st.colors.length > 0 && n.type === "highlight" && !st.colors.includes(n.color)) return false;
      if (st.onlyWithThought && n.type !== "thought") return false;
      if (st.minLength > 0 && noteLength(n.text) < st.minLength) return false;
      return !st.excludedIds.includes(n.id);
    });
  }

  private importBook(userId: number, s: SourceState, bookId: string): void {
    const book = this.book(bookId);
    const st = s.books.get(bookId)!;
    const fresh = this.wanted(s, book).filter((n) => !st.synced.has(n.id));
    const caller: Caller = { userId, sessionId: null } as unknown as Caller;
    const deepLink = `https://weread.qq.com/web/reader/${encodeURIComponent(book.id)}`;
    const tagLine = `#微信读书/${book.title.replace(/[\s#/]+/g, "_")}`;
    const write = (content: string, ref: Parameters<typeof create<typeof Memo_ReadingRefSchema>>[1], created: number) => {
      const memo = this.app.memos.createMemo(caller, create(MemoSchema, { content }) as Memo, "");
      const uid = memo.name.slice("memos/".length);
      const reading = toJsonString(Memo_ReadingRefSchema, create(Memo_ReadingRefSchema, { bookId: book.id, bookTitle: book.title, author: book.author, deepLink, ...ref }));
      this.app.db.prepare("UPDATE memo SET source = 'weread', reading = ?, create_time = ?, display_time = ? WHERE uid = ?").run(reading, created, created, uid);
      s.roundMemos.push(uid);
    };
    const lineOf = (n: SeedNote) => (n.type === "thought" ? `${n.thought ?? ""}\n\n> ${n.text}` : `> ${n.text}`);
    if (s.cardMode === "highlight") {
      for (const n of fresh) {
        write(`${lineOf(n)}\n\n${tagLine}`, { itemType: n.type, chapterTitle: n.chapter, colorStyle: n.color, quote: n.text, thought: n.thought ?? "" }, noteTime(n, this.base));
      }
    } else {
      const groups = new Map<string, SeedNote[]>();
      for (const n of fresh) {
        const key = s.cardMode === "chapter" ? n.chapter : "";
        groups.set(key, [...(groups.get(key) ?? []), n]);
      }
      for (const [chapter, list] of groups) {
        const body = list.map(lineOf).join("\n\n");
        const last = Math.max(...list.map((n) => noteTime(n, this.base)));
        write(`${body}\n\n${tagLine}`, { itemType: s.cardMode, chapterTitle: chapter, quote: list.map((n) => n.text).join("\n"), quoteColors: list.map((n) => n.color) }, last);
      }
    }
    if (book.progress > 0 && st.syncedCount === 0) {
      write(
        `${book.finished ? "读完" : "在读"}《${book.title}》\n\n${tagLine}`,
        {
          itemType: book.finished ? "finish" : "progress",
          progress: book.progress,
          readingSeconds: BigInt(book.notes.length * 1800),
          highlightCount: book.notes.filter((n) => n.type === "highlight").length,
          thoughtCount: book.notes.filter((n) => n.type === "thought").length,
        },
        this.base,
      );
    }
    for (const n of fresh) st.synced.add(n.id);
    st.syncedCount = st.synced.size;
    this.app.changed([userId], null);
  }

  notes(userId: number, bookId: string) {
    const s = this.source(userId);
    const book = this.book(bookId);
    const st = s.books.get(bookId) ?? this.freshBook();
    const latin = book.notes.filter((n) => /^[\x00-\x7f]*$/.test(n.text)).length * 2 > book.notes.length;
    return {
      latinDominant: latin,
      notes: book.notes.map((n) =>
        create(ReadingNoteSchema, {
          id: n.id,
          type: n.type,
          text: n.text,
          chapterIdx: n.chapterIdx,
          colorStyle: n.color,
          createdTime: BigInt(noteTime(n, this.base)),
          hasThought: n.type === "thought",
          length: latin ? n.text.split(/\s+/).filter(Boolean).length : noteLength(n.text),
          synced: st.synced.has(n.id),
        }),
      ),
    };
  }

  info(bookId: string) {
    const b = this.book(bookId);
    return create(ReadingBookInfoSchema, { bookId: b.id, title: b.title, author: b.author, coverUrl: "", category: b.category, intro: b.intro, publisher: "" });
  }

  memosOf(userId: number, lastRound: boolean, bookId: string): string[] {
    const s = this.source(userId);
    if (lastRound) return [...s.roundMemos].reverse();
    return (
      this.app.db
        .prepare(
          "SELECT uid FROM memo WHERE creator_id = ? AND source = 'weread' AND json_extract(reading, '$.bookId') = ? ORDER BY create_time DESC, id DESC",
        )
        .all(userId, bookId) as { uid: string }[]
    ).map((r) => r.uid);
  }

  unbind(userId: number, deleteMemos: boolean): void {
    this.source(userId);
    if (deleteMemos) {
      const caller = { userId, sessionId: null } as unknown as Caller;
      for (const uid of this.importedUids(userId)) this.app.memos.deleteMemo(caller, memoName(uid));
    }
    this.sources.delete(userId);
    this.schedule();
  }

  expire(userId: number): void {
    const s = this.sources.get(userId);
    if (s) s.status = "invalid";
  }
}

export function registerReadingSyncService(router: ConnectRouter, app: App, sync: ReadingSync): void {
  const provider = (p: string) => {
    if (p !== PROVIDER) throw invalid(`unknown provider ${JSON.stringify(p)}`);
  };
  router.service(ReadingSyncService, {
    listReadingSources(_req, ctx) {
      const { userId } = app.caller(ctx);
      const s = (sync as unknown as { sources: Map<number, SourceState> }).sources.get(userId);
      return { sources: s ? [sync.proto(userId, s)] : [] };
    },
    bindReadingSource(req, ctx) {
      const { userId } = app.caller(ctx);
      provider(req.provider);
      return sync.proto(userId, sync.bind(userId, req.credential));
    },
    unbindReadingSource(req, ctx) {
      const { userId } = app.caller(ctx);
      provider(req.provider);
      sync.unbind(userId, req.deleteMemos);
      return {};
    },
    setReadingSourceStatus(req, ctx) {
      const { userId } = app.caller(ctx);
      provider(req.provider);
      if (req.status !== "active" && req.status !== "paused") throw invalid(`unknown status ${JSON.stringify(req.status)}`);
      const s = sync.source(userId);
      if (s.status === "invalid") throw new ConnectError("credential invalid", Code.FailedPrecondition);
      s.status = req.status;
      return sync.proto(userId, s);
    },
    setReadingSourceAutoSync(req, ctx) {
      const { userId } = app.caller(ctx);
      provider(req.provider);
      const s = sync.source(userId);
      s.autoSync = req.autoSync;
      return sync.proto(userId, s);
    },
    triggerReadingSync(req, ctx) {
      const { userId } = app.caller(ctx);
      provider(req.provider);
      return sync.trigger(userId);
    },
    listReadingBooks(req, ctx) {
      const { userId } = app.caller(ctx);
      provider(req.provider);
      const s = sync.source(userId);
      return { books: sync.books(userId), timeFrom: BigInt(s.timeFrom), contentScope: s.scope, selectionState: s.needsSelection ? "pending" : "done", infoPendingCount: 0 };
    },
    updateReadingSelection(req, ctx) {
      const { userId } = app.caller(ctx);
      provider(req.provider);
      sync.select(userId, Number(req.timeFrom), req.contentScope, req.cardMode, req.books);
      return sync.proto(userId, sync.source(userId));
    },
    getReadingBookNotes(req, ctx) {
      const { userId } = app.caller(ctx);
      provider(req.provider);
      return sync.notes(userId, req.bookId);
    },
    getReadingBookInfo(req, ctx) {
      app.caller(ctx);
      provider(req.provider);
      return sync.info(req.bookId);
    },
    listReadingMemos(req, ctx) {
      const { userId } = app.caller(ctx);
      provider(req.provider);
      const uids = sync.memosOf(userId, req.lastRound, req.bookId);
      const size = pageSizeOf(req.pageSize, 50, 200);
      const offset = decodePageToken(req.pageToken);
      const page = uids.slice(offset, offset + size);
      const rows = page.map((uid) => app.memos.row(uid)).filter((r) => r !== undefined);
      return {
        memos: app.memos.toProtos(rows, userId),
        nextPageToken: offset + size < uids.length ? encodePageToken(offset + size) : "",
      };
    },
    ackReadingRoundResult(req, ctx) {
      app.caller(ctx);
      provider(req.provider);
      return {};
    },
  });
}
