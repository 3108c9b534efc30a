// Reading source rules free of React: the key prefix, note rules of a book, the period of a selection,
// which books a picker lists, how a book's notes are classified, the sync-result toast and the states of
// the reading page and the sync settings.

/** The fixed prefix of a WeRead key (three lower-case letters and a hyphen). */
export const READING_KEY_PREFIX = "wrk-";
export const NS = "setting.reading-sync-section";

export const keyLooksValid = (text: string) => text.trim().startsWith(READING_KEY_PREFIX);
/** A clipboard text is taken only when the input is empty and the text carries the prefix. */
export function clipboardKey(input: string, clipboard: string | null | undefined): string | null {
  if (input !== "" || !clipboard) return null;
  const text = clipboard.trim();
  return text.startsWith(READING_KEY_PREFIX) ? text : null;
}

export interface NoteRules {
  minLength: number;
  colors: number[];
  onlyWithThought: boolean;
  excludedIds: string[];
}

export function normaliseRules(r: Partial<NoteRules>): NoteRules {
  return {
    minLength: Math.max(0, Math.floor(r.minLength ?? 0)),
    colors: [...new Set(r.colors ?? [])].sort((a, b) => a - b),
    onlyWithThought: !!r.onlyWithThought,
    excludedIds: [...new Set(r.excludedIds ?? [])].sort(),
  };
}
export const hasRules = (r: Partial<NoteRules>) => {
  const n = normaliseRules(r);
  return n.minLength > 0 || n.colors.length > 0 || n.onlyWithThought || n.excludedIds.length > 0;
};
export const rulesEqual = (a: Partial<NoteRules>, b: Partial<NoteRules>) => JSON.stringify(normaliseRules(a)) === JSON.stringify(normaliseRules(b));

export type Period = "all" | "today" | "3m" | "1y" | "custom";

const midnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate());

/** A "YYYY-MM-DD" date at local midnight; null when unreadable. */
export function parseDay(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getFullYear() === Number(m[1]) && d.getMonth() === Number(m[2]) - 1 && d.getDate() === Number(m[3]) ? d : null;
}

export function formatDay(d: Date): string {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

/** The start of a period as local time, or null for none. */
export function periodStart(period: Period, now: Date, custom = ""): Date | null {
  switch (period) {
    case "today":
      return midnight(now);
    case "3m":
      return midnight(new Date(now.getTime() - 7_776_000_000));
    case "1y": {
      const d = new Date(now.getFullYear() - 1, now.getMonth(), now.getDate());
      // 29 February of a leap year has no date a year back: the day rolls over like the calendar's.
      return d;
    }
    case "custom":
      return parseDay(custom);
    default:
      return null;
  }
}

export interface BookLike {
  bookId: string;
  title: string;
  author: string;
  reviewCount: number;
  noteCount: number;
  lastNoteTime: bigint | number;
  isNew: boolean;
  selected: boolean;
  syncedCount?: number;
}

const secs = (v: bigint | number) => Number(v);

export function bookInPeriod(book: BookLike, start: Date | null, scope: string): boolean {
  if (start && secs(book.lastNoteTime) * 1000 < start.getTime()) return false;
  return scope !== "thoughts" || book.reviewCount > 0;
}

/** The picker's list: searched by title or author, new books first, then newest last note first. */
export function pickerList<B extends BookLike>(books: readonly B[], o: { mode: "bind" | "manage"; start: Date | null; scope: string; query: string; filter: "all" | "on" | "off"; isOn: (b: B) => boolean }): B[] {
  const q = o.query.trim().toLowerCase();
  return books
    .filter((b) => o.mode === "manage" || bookInPeriod(b, o.start, o.scope))
    .filter((b) => o.mode === "bind" || o.filter === "all" || (o.filter === "on") === o.isOn(b))
    .filter((b) => !q || b.title.toLowerCase().includes(q) || b.author.toLowerCase().includes(q))
    .sort((a, b) => Number(b.isNew) - Number(a.isNew) || secs(b.lastNoteTime) - secs(a.lastNoteTime));
}

export type NoteClass = "ruled-out" | "excluded" | "sync";

export interface NoteLike {
  id: string;
  type: string;
  createdTime: bigint | number;
  colorStyle: number;
}

export function classifyNote(note: NoteLike, o: { start: Date | null; scope: string; rules: NoteRules }): NoteClass {
  const created = secs(note.createdTime);
  if (o.start && (created <= 0 || created * 1000 < o.start.getTime())) return "ruled-out";
  const highlight = note.type === "highlight";
  if (highlight && o.scope === "thoughts") return "ruled-out";
  if (highlight && o.rules.colors.length > 0 && !o.rules.colors.includes(note.colorStyle)) return "ruled-out";
  if (o.rules.excludedIds.includes(note.id)) return "excluded";
  return "sync";
}

/** Tapping a note: a ruled-out note does not change; any other toggles its exclusion and resets the other rules. */
export function toggleNote(rules: NoteRules, note: NoteLike, cls: NoteClass): NoteRules {
  if (cls === "ruled-out") return rules;
  const ids = new Set(rules.excludedIds);
  if (ids.has(note.id)) ids.delete(note.id);
  else ids.add(note.id);
  return normaliseRules({ minLength: 0, colors: [], onlyWithThought: false, excludedIds: [...ids] });
}

/** The message key (and values) of the sync-result toast; `error` is false for the information ones. */
export function syncResultToast(r: { started: boolean; reason: string; retryAfterSeconds: number }): { key: string; values?: Record<string, number>; info: boolean } {
  if (r.started) return { key: `${NS}.sync-started`, info: false };
  if (r.reason === "already_syncing") return { key: `${NS}.sync-already-running`, info: true };
  if (r.retryAfterSeconds > 0) return { key: `${NS}.sync-cooldown-seconds`, values: { seconds: r.retryAfterSeconds }, info: true };
  return { key: `${NS}.sync-cooldown`, info: true };
}

export interface SourceLike {
  status: string;
  syncing: boolean;
  needsBookSelection: boolean;
  lastSyncTime: bigint | number;
  importedCount: number;
  roundBooksDone: number;
  roundBooksTotal: number;
  timeFrom: bigint | number;
  contentScope: string;
  cardMode: string;
}

export type WorkspaceState = "loading" | "connect" | "notStarted" | "shelf" | "syncing";

export function workspaceState(loading: boolean, failed: boolean, s: SourceLike | undefined): WorkspaceState {
  if (loading || failed) return "loading";
  if (!s) return "connect";
  const synced = secs(s.lastSyncTime) > 0;
  if (!s.syncing && (s.needsBookSelection || (!synced && s.importedCount === 0))) return "notStarted";
  if (synced || (s.importedCount > 0 && !s.syncing) || (s.syncing && s.roundBooksDone >= 1)) return "shelf";
  return "syncing";
}

/** The syncing progress text: done is the book being imported, at most the total. */
export function syncingProgress(s: Pick<SourceLike, "roundBooksDone" | "roundBooksTotal">): { key: string; values?: { done: number; total: number } } {
  if (s.roundBooksTotal <= 0) return { key: `${NS}.status-syncing` };
  return { key: `${NS}.status-syncing-progress`, values: { done: Math.min(s.roundBooksDone + 1, s.roundBooksTotal), total: s.roundBooksTotal } };
}

export const firstRoundPending = (s: SourceLike | undefined) =>
  !!s && !s.syncing && (s.needsBookSelection || (secs(s.lastSyncTime) === 0 && s.importedCount === 0));

export interface FirstChoices {
  date: string;
  scope: string;
  cardMode: string;
}

// The first-selection choices live in memory only: one value per page, gone on reload.
let remembered: FirstChoices | null = null;
export const firstChoices = {
  get: (): FirstChoices | null => remembered,
  set: (c: FirstChoices | null) => void (remembered = c),
};

/** What the first round is started with, from the remembered choices and the source. */
export function firstSelection(s: SourceLike, c: FirstChoices | null): { timeFrom: bigint; scope: string; cardMode: string } {
  const day = c?.date ? parseDay(c.date) : null;
  const timeFrom = day ? BigInt(Math.floor(day.getTime() / 1000)) : BigInt(secs(s.timeFrom));
  const scope = c?.scope || (s.contentScope === "thoughts" ? "thoughts" : "all");
  const cardMode = c?.cardMode || (s.cardMode === "chapter" || s.cardMode === "book" ? s.cardMode : "highlight");
  return { timeFrom, scope, cardMode };
}

/** The estimate of a first round: null count when it cannot be known (the period starts today). */
export function estimate(books: readonly BookLike[], date: string, scope: string, now: Date): { count: number | null; books: number; exact: boolean } {
  const start = date ? parseDay(date) : null;
  const chosen = books.filter((b) => b.selected && bookInPeriod(b, start, scope));
  const today = !!start && start.getTime() === midnight(now).getTime();
  if (today) return { count: null, books: chosen.length, exact: true };
  const count = chosen.reduce((n, b) => n + (scope === "thoughts" ? b.reviewCount : b.noteCount), 0);
  return { count, books: chosen.length, exact: !start };
}

/** "HH:MM" today, else "YYYY-MM-DD HH:MM". */
export function syncedAtText(sec: number, now: Date): string {
  const d = new Date(sec * 1000);
  const hm = `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
  return midnight(d).getTime() === midnight(now).getTime() ? hm : `${formatDay(d)} ${hm}`;
}

// ---- the shelf ----

export type BookState = "done" | "reading" | "want";
export function bookState(b: { finished: boolean; markedStatus: string | number; progress: number }): BookState {
  const marked = Number(b.markedStatus);
  if (b.finished || marked === 4) return "done";
  if (b.progress > 0 || marked === 2) return "reading";
  return "want";
}

const COVER_PAIRS: readonly [string, string][] = [
  ["#e05a52", "#ab2626"],
  ["#4fa3a5", "#2c6e70"],
  ["#7a8ca6", "#4e5f78"],
  ["#3e5c8f", "#26395c"],
  ["#8a5a44", "#5c3828"],
  ["#b08a5a", "#7a5a32"],
];

/** The placeholder cover's colours: a 32-bit rolling hash of the book id picks one pair. */
export function coverColors(bookId: string): [string, string] {
  let h = 0;
  for (let i = 0; i < bookId.length; i++) h = (Math.imul(h, 31) + bookId.charCodeAt(i)) >>> 0;
  return COVER_PAIRS[h % 6]!;
}

const DAY_MS = 86_400_000;
/** Want-to-read books first seen more than 90 days ago, the earliest first. */
export function idleWantBooks<B extends { firstSeenTime: bigint | number; finished: boolean; markedStatus: string | number; progress: number }>(books: readonly B[], now: number): B[] {
  return books
    .filter((b) => bookState(b) === "want" && secs(b.firstSeenTime) > 0 && now - secs(b.firstSeenTime) * 1000 > 90 * DAY_MS)
    .sort((a, b) => secs(a.firstSeenTime) - secs(b.firstSeenTime));
}
