// The inbox's rows: the daily reminders of one kind gathered into groups with a streak, every other
// notification a row of its own, all sorted into day sections. Plain rules, no React.

export type NoteType = "MEMO_COMMENT" | "SYSTEM_NOTIFICATION" | "FEEDBACK_REPLY" | "OTHER";
export type ReminderKind = "review" | "write" | "other";
export type Section = "today" | "week" | "earlier";
export type InboxFilter = "all" | "unread" | "read";

export interface InboxNote {
  name: string;
  sender: string;
  unread: boolean;
  /** Creation time in milliseconds; null when the server gave none. */
  createMs: number | null;
  type: NoteType;
  activityId: number;
  feedbackId: number;
  title: string;
  content: string;
  link: string;
}

export type InboxRow =
  | { kind: "single"; key: string; note: InboxNote }
  | { kind: "group"; key: string; group: "review" | "write"; unread: boolean; notes: InboxNote[]; streak: number };

export const SECTION_ORDER: readonly Section[] = ["today", "week", "earlier"];

/** "/random-review" is a review reminder, "/" a writing reminder; the query and fragment do not count. */
export function reminderKind(link: string): ReminderKind {
  const path = link.split(/[?#]/, 1)[0];
  if (path === "/random-review") return "review";
  if (path === "/") return "write";
  return "other";
}

const DAY_MS = 86_400_000;

function localDayNumber(ms: number): number {
  const d = new Date(ms);
  // Whole days since the epoch of the local calendar date, so daylight-saving shifts do not count.
  return Math.round(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / DAY_MS);
}

export function sectionOf(createMs: number | null, nowMs: number): Section {
  if (createMs === null) return "earlier";
  const age = localDayNumber(nowMs) - localDayNumber(createMs);
  if (age <= 0) return "today";
  if (age <= 6) return "week";
  return "earlier";
}

/** Consecutive local days with a notification, counted back from the latest one's day (at least 1). */
export function streakOf(notes: readonly InboxNote[]): number {
  const days = new Set(notes.filter((n) => n.createMs !== null).map((n) => localDayNumber(n.createMs!)));
  if (days.size === 0) return 1;
  let day = Math.max(...days);
  let streak = 0;
  while (days.has(day)) {
    streak++;
    day--;
  }
  return streak;
}

export function filterNotes(notes: readonly InboxNote[], filter: InboxFilter): InboxNote[] {
  if (filter === "unread") return notes.filter((n) => n.unread);
  if (filter === "read") return notes.filter((n) => !n.unread);
  return [...notes];
}

/** The sections in their order, empty ones left out; each row's notifications newest first. */
export function buildRows(notes: readonly InboxNote[], nowMs: number): { section: Section; rows: InboxRow[] }[] {
  const sorted = [...notes].sort((a, b) => (b.createMs ?? -Infinity) - (a.createMs ?? -Infinity));
  const groups = new Map<string, Extract<InboxRow, { kind: "group" }>>();
  const rows: InboxRow[] = [];
  for (const note of sorted) {
    const kind = note.type === "SYSTEM_NOTIFICATION" ? reminderKind(note.link) : "other";
    if (kind === "other") {
      rows.push({ kind: "single", key: note.name, note });
      continue;
    }
    const key = note.unread ? `unread:${kind}` : `read:${kind}:${sectionOf(note.createMs, nowMs)}`;
    const existing = groups.get(key);
    if (existing) existing.notes.push(note);
    else {
      const row = { kind: "group" as const, key, group: kind, unread: note.unread, notes: [note], streak: 1 };
      groups.set(key, row);
      rows.push(row);
    }
  }
  for (const g of groups.values()) g.streak = streakOf(g.notes);
  const out = new Map<Section, InboxRow[]>();
  for (const row of rows) {
    const latest = row.kind === "single" ? row.note : row.notes[0]!;
    const section = sectionOf(latest.createMs, nowMs);
    out.set(section, [...(out.get(section) ?? []), row]);
  }
  return SECTION_ORDER.filter((s) => out.has(s)).map((section) => ({ section, rows: out.get(section)! }));
}

// Leading pictographs, their variation selectors and joiners, and spaces.
const LEADING_DECORATION = /^[\p{Extended_Pictographic}\p{Emoji_Presentation}\u{FE00}-\u{FE0F}\u{200D}\u{20E3}\s]+/u;

/** A reminder group's title: the latest content's first non-empty line without leading pictographs. */
export function groupTitle(latest: InboxNote): string {
  const first = latest.content.split("\n").find((l) => l.trim() !== "");
  const cleaned = first?.replace(LEADING_DECORATION, "").trim();
  return cleaned || latest.title;
}

/** The lines after the title that begin with "· ", without those two characters. */
export function peekLines(latest: InboxNote): string[] {
  const lines = latest.content.split("\n");
  const first = lines.findIndex((l) => l.trim() !== "");
  return lines.slice(first + 1).filter((l) => l.startsWith("· ")).map((l) => l.slice(2));
}

export type LinkAction = { inside: string } | { outside: string } | null;

/**
 * Where a system notification's link goes: a path with one leading "/" inside the app; http(s) and mailto
 * addresses outside, a bare domain name as https; anything else (script or data addresses) nowhere.
 */
export function linkAction(link: string): LinkAction {
  const text = link.trim();
  if (!text || /[\u0000-\u001f\u007f\\]/.test(text)) return null;
  if (text.startsWith("/")) return text.startsWith("//") ? null : { inside: text };
  if (/^[a-z][a-z0-9+.-]*:/i.test(text)) {
    try {
      const url = new URL(text);
      if (url.protocol === "http:" || url.protocol === "https:" || url.protocol === "mailto:") return { outside: url.href };
    } catch {
      /* not an address */
    }
    return null;
  }
  // A bare domain name, possibly with a path: "example.com/news".
  if (/^[a-z0-9-]+(\.[a-z0-9-]+)+(?::\d+)?(?:[/?#]\S*)?$/i.test(text)) return { outside: `https://${text}` };
  return null;
}

/** Relative under a day (at least a minute; hours from 60 minutes), else a date, with the year when not this year. */
export function inboxTime(createMs: number | null, nowMs: number, locale: string): string {
  if (createMs === null) return "";
  const age = nowMs - createMs;
  if (age < DAY_MS) {
    const rtf = new Intl.RelativeTimeFormat(locale, { numeric: "always" });
    const minutes = Math.max(1, Math.floor(age / 60_000));
    return minutes < 60 ? rtf.format(-minutes, "minute") : rtf.format(-Math.floor(minutes / 60), "hour");
  }
  const d = new Date(createMs);
  const sameYear = d.getFullYear() === new Date(nowMs).getFullYear();
  return d.toLocaleDateString(locale, sameYear ? { month: "short", day: "numeric", weekday: "short" } : { year: "numeric", month: "short", day: "numeric" });
}
