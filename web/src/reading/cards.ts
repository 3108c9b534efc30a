// Text rules of reading cards: the Markdown export of a book's cards and its file name, which memos show as
// a reading card, the reading time tiles, the display cut of trailing tag lines, the day grouping of memo
// rows, and the AI job's polling pace.
import type { Memo, Memo_ReadingRef } from "@quorvale/proto";
import { splitFrontmatterHead } from "../format/frontmatter";
import { parseMemoLinks } from "../format/links";

export interface ExportCard {
  quote: string;
  thought: string;
  chapter: string;
  /** Creation time in seconds (0: undated). */
  created: number;
}

const pad = (n: number) => String(n).padStart(2, "0");
const localDate = (sec: number) => {
  const d = new Date(sec * 1000);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

export interface ExportLabels {
  heading: string;
  chapter: string;
  date: string;
  thought: string;
}

/** The Markdown of a book's cards under a heading. */
export function cardsMarkdown(cards: readonly ExportCard[], l: ExportLabels): string {
  const blocks = cards.map((c) => {
    const quote = c.quote.trim();
    const thought = c.thought.trim();
    const lines = [`> 「${quote || thought}」`, ""];
    if (c.chapter) lines.push(`- ${l.chapter}：${c.chapter}`);
    if (c.created > 0) lines.push(`- ${l.date}：${localDate(c.created)}`);
    if (quote && thought) lines.push(`- ${l.thought}：${thought}`);
    while (lines.at(-1) === "") lines.pop();
    return lines.join("\n");
  });
  return `${[`# ${l.heading}`, ...blocks].join("\n\n")}\n`;
}

/** The heading with every character a file system may refuse made "_", plus ".md". */
export const exportFileName = (heading: string) => `${heading.replace(/[\\/:*?"<>|]/g, "_")}.md`;

const HIGHLIGHT_FALLBACK = ["#e0685a", "#9b6bd6", "#4f8fd9", "#5aa96b", "#e0b341"];
/** The colour of highlight colour n (1 to 5) from the theme, else a plain one; null for other values. */
export function highlightColor(n: number): string | null {
  return n >= 1 && n <= 5 ? `var(--color-weread-hl-${n}, ${HIGHLIGHT_FALLBACK[n - 1]})` : null;
}

export const isAggregate = (r: Memo_ReadingRef) => (r.itemType === "chapter" || r.itemType === "book") && !!r.bookTitle;
export const isProgressItem = (r: Memo_ReadingRef | undefined) => r?.itemType === "finish" || r?.itemType === "progress";

/** A memo shown as a reading card instead of its Markdown. */
export function showsReadingCard(memo: Pick<Memo, "source" | "reading">): boolean {
  const r = memo.reading;
  if (memo.source !== "weread" || !r || r.edited) return false;
  if (isProgressItem(r)) return !!r.bookTitle;
  return !!(r.quote || r.thought);
}

/** Reading time from seconds: "—" for none, minutes under an hour, hours alone when whole or 10 and more. */
export function readingTime(seconds: number): { hours: number; minutes: number } | null {
  const total = Math.ceil(seconds / 60);
  if (total <= 0) return null;
  if (total < 60) return { hours: 0, minutes: total };
  const hours = Math.floor(total / 60);
  const minutes = total % 60;
  return hours >= 10 || minutes === 0 ? { hours, minutes: 0 } : { hours, minutes };
}

/** A memo text without its trailing run of "#微信读书/" tag lines, then blank lines, one "—" line and blank lines again. */
export function displayText(content: string): string {
  const lines = content.split("\n");
  while (lines.length > 0 && lines.at(-1)!.trim() === "") lines.pop();
  const tag = (l: string) => l.trim().startsWith("#微信读书/");
  if (lines.length === 0 || !tag(lines.at(-1)!)) return content;
  while (lines.length > 0 && tag(lines.at(-1)!)) lines.pop();
  const blank = () => {
    while (lines.length > 0 && lines.at(-1)!.trim() === "") lines.pop();
  };
  blank();
  if (lines.length > 0 && lines.at(-1)!.trim().startsWith("—")) lines.pop();
  blank();
  return lines.join("\n");
}

/** The note an insight is saved as: links to its sources put into the description, or after it. */
export function insightNote(i: { title: string; description: string; sources: { memo: string; alias?: string; quote?: string }[] }): string {
  const seen = new Set<string>();
  let description = i.description;
  const extra: string[] = [];
  for (const s of i.sources) {
    if (seen.has(s.memo)) continue;
    seen.add(s.memo);
    const uid = s.memo.replace(/^memos\//, "");
    const linkAt = (phrase: string) => {
      // an occurrence outside links and not inside a hashtag
      const re = new RegExp(`(\\[\\[[^\\]]*\\]\\])|(#\\S*)|(${phrase.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")})`, "g");
      let done = false;
      const out = description.replace(re, (m, link, tag, hit) => {
        if (done || link || tag || !hit) return m;
        done = true;
        return `[[memo:${uid}|${hit}]]`;
      });
      if (done) description = out;
      return done;
    };
    if (s.alias && linkAt(s.alias)) continue;
    const quote = [...(s.quote ?? "")];
    let linked = false;
    for (let len = Math.min(12, quote.length); len >= 2 && !linked; len--) {
      for (let at = 0; at + len <= quote.length && !linked; at++) {
        const phrase = quote.slice(at, at + len).join("");
        if (description.includes(phrase)) linked = linkAt(phrase);
      }
    }
    if (linked) continue;
    extra.push(`[[memo:${uid}|${s.alias || quote.slice(0, 12).join("")}]]`);
  }
  return [i.title, "", description, ...(extra.length ? ["", extra.join(" ")] : [])].join("\n");
}

/** The user's memos an insight may have been saved as: those holding a memo link (50 newest are looked at). */
export function savedNotesRequest(userId: string | undefined): { filter: string; pageSize: number } {
  const links = `content.contains(${JSON.stringify("[[memo:")})`;
  return { filter: userId ? `creator_id == ${userId} && ${links}` : links, pageSize: 50 };
}

/**
 * Whether an insight is already among the notes: one whose first non-blank body line starts with the
 * insight's title and which links one of its sources. A blank title matches nothing.
 */
export function insightSaved(i: { title: string; sources: readonly { memo: string }[] }, notes: readonly { content: string }[]): boolean {
  const title = i.title.trim();
  if (!title) return false;
  const sources = new Set(i.sources.map((s) => s.memo.replace(/^memos\//, "")));
  return notes.some((n) => {
    const first = splitFrontmatterHead(n.content).body.split("\n").find((l) => l.trim() !== "");
    return !!first && first.trim().startsWith(title) && parseMemoLinks(n.content).some((l) => sources.has(l.uid));
  });
}

// ---- day grouping ----

export type RunPlace = "solo" | "first" | "mid" | "last";
export type GroupRow<M> = { kind: "header"; key: string; label: string } | { kind: "memo"; memo: M; place: RunPlace };

export interface GroupLabels {
  pinned: string;
  today: string;
  yesterday: string;
  recent7: string;
  none: string;
  /** Without coarse mode: the date (year given only when it is not this year). */
  date: (d: Date, sameYear: boolean) => string;
  month: (d: Date) => string;
  year: (d: Date) => string;
}

const dayStart = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

/** Memo rows with a header before the first memo of each day (or month, year in coarse mode). */
export function groupByDay<M extends { pinned?: boolean }>(
  memos: readonly M[],
  timeOf: (m: M) => number | undefined,
  o: { pinnedFirst: boolean; coarse: boolean; now: Date; labels: GroupLabels },
): GroupRow<M>[] {
  const today = dayStart(o.now);
  const yesterday = dayStart(new Date(o.now.getFullYear(), o.now.getMonth(), o.now.getDate() - 1));
  const weekAgo = dayStart(new Date(o.now.getFullYear(), o.now.getMonth(), o.now.getDate() - 6));
  const L = o.labels;
  const headerOf = (m: M): { key: string; label: string } => {
    if (o.pinnedFirst && m.pinned) return { key: "pinned", label: L.pinned };
    const sec = timeOf(m);
    if (!sec) return { key: "none", label: L.none };
    const d = new Date(sec * 1000);
    const day = dayStart(d);
    if (day === today) return { key: "today", label: L.today };
    if (day === yesterday) return { key: "yesterday", label: L.yesterday };
    const sameYear = d.getFullYear() === o.now.getFullYear();
    if (!o.coarse) return { key: `d${day}`, label: L.date(d, sameYear) };
    if (day >= weekAgo && day <= today) return { key: "recent7", label: L.recent7 };
    if (sameYear) return { key: `m${d.getFullYear()}-${d.getMonth()}`, label: L.month(d) };
    return { key: `y${d.getFullYear()}`, label: L.year(d) };
  };
  const ordered = o.pinnedFirst ? [...memos.filter((m) => m.pinned), ...memos.filter((m) => !m.pinned)] : [...memos];
  const seen = new Set<string>();
  const rows: GroupRow<M>[] = [];
  const keys = ordered.map(headerOf);
  ordered.forEach((m, i) => {
    const h = keys[i]!;
    if (!seen.has(h.key)) {
      seen.add(h.key);
      rows.push({ kind: "header", ...h });
    }
    rows.push({ kind: "memo", memo: m, place: "solo" });
  });
  // places within runs of consecutive memo rows
  for (let i = 0; i < rows.length; i++) {
    const r = rows[i]!;
    if (r.kind !== "memo") continue;
    const prev = rows[i - 1]?.kind === "memo";
    const next = rows[i + 1]?.kind === "memo";
    r.place = prev && next ? "mid" : prev ? "last" : next ? "first" : "solo";
  }
  return rows;
}

// ---- AI jobs ----

export const JOB_STAGES = ["QUEUED", "PREPARING", "REASONING", "VERIFYING", "SAVING"] as const;
export const stageLabelKey = (stage: string) =>
  (JOB_STAGES as readonly string[]).includes(stage) ? `reading-ai-job.stage-${stage.toLowerCase()}` : null;

/** The wait before the next status poll: 3 s until three answers have come, then 10 s; none once not generating. */
export function jobPollDelay(state: string | undefined, answers: number): number | false {
  if (state !== "generating") return false;
  return answers < 3 ? 3000 : 10_000;
}
