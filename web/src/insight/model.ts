// What the insight page reads and decides: stored stats and their "weekly-insight/1" results (with the
// client's defaults), the live snapshot, the first view, said versus done, converted actions, and the texts
// of the memos the page writes.
import { markAiAssisted } from "../format/frontmatter";
import { memoTodoItems } from "../todo/items";
import { parseTimestamp, weekKey, weekKeyOf, type Week } from "./week";

export const RESULT_VERSION = "weekly-insight/1";
export type Tier = "full" | "spark" | "emerging";

type Json = Record<string, unknown>;
const rec = (v: unknown): Json => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Json) : {});
const arr = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v)) ? Number(v) : 0);
const strs = (v: unknown): string[] => arr(v).filter((x): x is string => typeof x === "string");
const tierOf = (v: unknown): Tier => (v === "spark" || v === "emerging" ? v : "full");

export interface Theme {
  id: string;
  name: string;
  memoCount: number;
  summary: string;
  tags: string[];
}
export interface Highlight {
  memoUid: string;
  quote: string;
  aiTake: string;
  reason: string;
}
export interface SparkReflection {
  memoUid: string;
  time: string;
  title: string;
  quote: string;
  reflection: string;
  followUp: string;
}
export interface EmergingTheme {
  theme: string;
  memoUids: string[];
  memos: { uid: string; title: string; quote: string }[];
  days: number | null;
  reflection: string;
}

export interface InsightResult {
  version: string;
  headline: string;
  headlineFootnote: string;
  themes: Theme[];
  highlights: Highlight[];
  actions: string[];
  recurringQuestion: { frequency: number; question: string; analysis: string } | null;
  blindspot: { summary: string; validations: string[] } | null;
  metadata: { model: string; promptVersion: string; durationMs: number };
  memoCount: number;
  templateCounts: { name: string; count: number }[];
  weekIndex: number;
  rangeStart: string;
  rangeEnd: string;
  tier: Tier;
  spark: { reflections: SparkReflection[]; perspective: string } | null;
  emerging: { themes: EmergingTheme[]; crossThemeQuestion: string } | null;
  statId?: number;
}

/** A result of the current format (from its JSON text or object), with defaults; null for anything else. */
export function parseResult(input: unknown, week?: Week & { startText?: string; endText?: string }): InsightResult | null {
  let o: Json;
  if (typeof input === "string") {
    try {
      o = rec(JSON.parse(input));
    } catch {
      return null;
    }
  } else o = rec(input);
  if (o.version !== RESULT_VERSION) return null;
  const rq = o.recurringQuestion === null || o.recurringQuestion === undefined ? null : rec(o.recurringQuestion);
  const bs = o.blindspot === null || o.blindspot === undefined ? null : rec(o.blindspot);
  const md = rec(o.metadata);
  const sp = o.spark === null || o.spark === undefined ? null : rec(o.spark);
  const em = o.emerging === null || o.emerging === undefined ? null : rec(o.emerging);
  return {
    version: RESULT_VERSION,
    headline: str(o.headline),
    headlineFootnote: str(o.headlineFootnote),
    themes: arr(o.themes).map((t) => {
      const x = rec(t);
      return { id: str(x.id), name: str(x.name), memoCount: num(x.memoCount), summary: str(x.summary), tags: strs(x.tags) };
    }),
    highlights: arr(o.highlights).map((h) => {
      const x = rec(h);
      return { memoUid: str(x.memoUid), quote: str(x.quote), aiTake: str(x.aiTake), reason: str(x.reason) };
    }),
    actions: strs(o.actions),
    recurringQuestion: rq ? { frequency: num(rq.frequency), question: str(rq.question), analysis: str(rq.analysis) } : null,
    blindspot: bs ? { summary: str(bs.summary), validations: strs(bs.validations) } : null,
    metadata: { model: str(md.model), promptVersion: str(md.promptVersion), durationMs: num(md.durationMs) },
    memoCount: num(o.memoCount),
    templateCounts: arr(o.templateCounts).map((c) => ({ name: str(rec(c).name), count: num(rec(c).count) })),
    weekIndex: num(o.weekIndex),
    rangeStart: str(o.rangeStart) || week?.startText || "",
    rangeEnd: str(o.rangeEnd) || week?.endText || "",
    tier: tierOf(o.tier),
    spark: sp
      ? {
          reflections: arr(sp.reflections).map((r) => {
            const x = rec(r);
            return { memoUid: str(x.memoUid), time: str(x.time), title: str(x.title), quote: str(x.quote), reflection: str(x.reflection), followUp: str(x.followUp) };
          }),
          perspective: str(sp.perspective),
        }
      : null,
    emerging: em
      ? {
          themes: arr(em.themes).map((t) => {
            const x = rec(t);
            return {
              theme: str(x.theme),
              memoUids: strs(x.memoUids),
              memos: arr(x.memos).map((m) => ({ uid: str(rec(m).uid), title: str(rec(m).title), quote: str(rec(m).quote) })),
              days: typeof x.days === "number" ? x.days : null,
              reflection: str(x.reflection),
            };
          }),
          crossThemeQuestion: str(em.crossThemeQuestion),
        }
      : null,
  };
}

export interface InsightStat {
  id: number;
  kind: string;
  startDate: string;
  endDate: string;
  createdTs: number;
  memoCount: number;
  resultJson: string;
  starred: boolean;
}

export function parseStat(v: unknown): InsightStat | null {
  const o = rec(v);
  const id = num(o.id);
  if (!id) return null;
  return {
    id,
    kind: str(o.kind),
    startDate: str(o.startDate),
    endDate: str(o.endDate),
    createdTs: num(o.createdTs),
    memoCount: num(o.memoCount),
    resultJson: typeof o.resultJson === "string" ? o.resultJson : o.resultJson === undefined ? "" : JSON.stringify(o.resultJson),
    starred: o.starred === true,
  };
}

/** A page of stats, as a list or under "stats". */
export function statsOf(answer: unknown): InsightStat[] {
  const list = Array.isArray(answer) ? answer : arr(rec(answer).stats ?? rec(answer).items);
  return list.map(parseStat).filter((s): s is InsightStat => s !== null);
}

/** The stat's result with its id, or null for a legacy stat or another version. */
export function statResult(stat: InsightStat): InsightResult | null {
  const r = parseResult(stat.resultJson, undefined);
  if (!r) return null;
  return { ...r, rangeStart: r.rangeStart || stat.startDate, rangeEnd: r.rangeEnd || stat.endDate, statId: stat.id };
}

/** A legacy stat's Markdown: its JSON's `content`, else its raw text. */
export function legacyText(stat: InsightStat): string {
  try {
    const c = rec(JSON.parse(stat.resultJson)).content;
    if (typeof c === "string") return c;
  } catch {
    /* raw text below */
  }
  return stat.resultJson;
}

export const statWeekKey = (s: InsightStat): string => weekKeyOf(s.startDate);

/** The first loaded stat of a week. */
export function statOfWeek(stats: readonly InsightStat[], key: string): InsightStat | undefined {
  return stats.find((s) => statWeekKey(s) === key);
}

export interface Snapshot {
  memoCount: number;
  suggestedTier: Tier;
  rangeStart: string;
  rangeEnd: string;
  softObservation: string;
  highlightSpan: string;
  daysElapsed: number;
  themeDistribution: { name: string; count: number; isAccent: boolean }[];
  themeTotal: number | null;
  dailyRhythm: { weekday: string; count: number; isToday: boolean; isFuture: boolean }[];
  rhythmCompare: string;
  emergingThemes: { name: string; memoCount: number; note: string }[];
  continuingThemes: { name: string; currentCount: number; previousCount: number }[];
  candidates: { memoUid: string; quote: string; createdAt: string; primaryTheme: string }[];
  memos: { uid: string; title: string; createdTs: number; quote: string }[];
}

export function parseSnapshot(v: unknown): Snapshot | null {
  if (v === null || v === undefined) return null;
  const o = rec(v);
  return {
    memoCount: num(o.memoCount),
    suggestedTier: tierOf(o.suggestedTier),
    rangeStart: str(o.rangeStart),
    rangeEnd: str(o.rangeEnd),
    softObservation: str(o.softObservation),
    highlightSpan: str(o.highlightSpan),
    daysElapsed: Math.max(0, Math.min(7, num(o.daysElapsed))),
    themeDistribution: arr(o.themeDistribution).map((t) => ({ name: str(rec(t).name), count: num(rec(t).count), isAccent: rec(t).isAccent === true })),
    themeTotal: typeof o.themeTotal === "number" ? o.themeTotal : null,
    dailyRhythm: arr(o.dailyRhythm).map((d) => ({ weekday: str(rec(d).weekday), count: num(rec(d).count), isToday: rec(d).isToday === true, isFuture: rec(d).isFuture === true })),
    rhythmCompare: str(o.rhythmCompare),
    emergingThemes: arr(o.emergingThemes).map((t) => ({ name: str(rec(t).name), memoCount: num(rec(t).memoCount), note: str(rec(t).note) })),
    continuingThemes: arr(o.continuingThemes).map((t) => ({ name: str(rec(t).name), currentCount: num(rec(t).currentCount), previousCount: num(rec(t).previousCount) })),
    candidates: arr(o.candidates).map((c) => ({ memoUid: str(rec(c).memoUid), quote: str(rec(c).quote), createdAt: str(rec(c).createdAt), primaryTheme: str(rec(c).primaryTheme) })),
    memos: arr(o.memos).map((m) => ({ uid: str(rec(m).uid), title: str(rec(m).title), createdTs: num(rec(m).createdTs), quote: str(rec(m).quote) })),
  };
}

export type View =
  | { kind: "loading" }
  | { kind: "zero" }
  | { kind: "inProgress" }
  | { kind: "pending"; week: Week }
  | { kind: "result"; result: InsightResult; generatedAt: number | null }
  | { kind: "archive" };

/** The first view, once the latest stat and the snapshot have loaded. */
export function firstView(latest: InsightStat | null, snapshot: Snapshot | null, now: Date): View {
  if (latest && statWeekKey(latest) === weekKey(now)) {
    const result = statResult(latest);
    if (result) return { kind: "result", result, generatedAt: latest.createdTs || null };
  }
  return snapshot ? { kind: "inProgress" } : { kind: "zero" };
}

/** The week a result covers. */
export function resultWeek(r: InsightResult): Week | null {
  const start = parseTimestamp(r.rangeStart);
  const end = parseTimestamp(r.rangeEnd);
  return start && end ? { start, end } : null;
}

/** Text with its 「…」 parts marked for emphasis. */
export function emphasisParts(text: string): { text: string; strong: boolean }[] {
  const out: { text: string; strong: boolean }[] = [];
  const re = /「[^」]*」/g;
  let at = 0;
  for (const m of text.matchAll(re)) {
    if (m.index! > at) out.push({ text: text.slice(at, m.index), strong: false });
    out.push({ text: m[0], strong: true });
    at = m.index! + m[0].length;
  }
  if (at < text.length) out.push({ text: text.slice(at), strong: false });
  return out;
}

/** The soft observation with the first occurrence of the span marked. */
export function spanParts(text: string, span: string): { text: string; strong: boolean }[] {
  const at = span ? text.indexOf(span) : -1;
  if (at < 0) return [{ text, strong: false }];
  return [
    { text: text.slice(0, at), strong: false },
    { text: span, strong: true },
    { text: text.slice(at + span.length), strong: false },
  ].filter((p) => p.text !== "");
}

export interface SaidVsDone {
  total: number;
  completed: number;
  cancelled: number;
  open: { text: string; memoName: string }[];
  dominantTag: { tag: string; count: number } | null;
}

/** The said-versus-done filter of a user's week (seconds, end exclusive). */
export function weekMemoFilter(userId: number, week: Week, tasksOnly: boolean): string {
  const from = Math.floor(week.start.getTime() / 1000);
  const to = Math.floor(week.end.getTime() / 1000) + 1;
  const terms = [`creator_id == ${Math.trunc(userId)}`, `created_ts >= ${from}`, `created_ts < ${to}`];
  if (tasksOnly) terms.push("has_task_list == true");
  return terms.join(" && ");
}

export function saidVersusDone(memos: readonly { name: string; content: string; tags?: readonly string[] }[]): SaidVsDone {
  let total = 0;
  let completed = 0;
  let cancelled = 0;
  const open: SaidVsDone["open"] = [];
  const tagCounts = new Map<string, number>();
  let withOpen = 0;
  for (const m of memos) {
    let memoOpen = false;
    for (const item of memoTodoItems({ name: m.name, content: m.content })) {
      total++;
      if (item.cancelled) cancelled++;
      else if (item.checked) completed++;
      else {
        open.push({ text: item.text, memoName: m.name });
        memoOpen = true;
      }
    }
    if (memoOpen) {
      withOpen++;
      for (const tag of new Set(m.tags ?? [])) tagCounts.set(tag, (tagCounts.get(tag) ?? 0) + 1);
    }
  }
  let dominant: SaidVsDone["dominantTag"] = null;
  for (const [tag, count] of tagCounts) if (count * 2 > withOpen && (!dominant || count > dominant.count)) dominant = { tag, count };
  return { total, completed, cancelled, open, dominantTag: dominant };
}

export interface Pin {
  sourceKind: string;
  sourceStat: number;
  actionText: string;
  memoUid: string;
}

export function pinsOf(v: unknown): Pin[] {
  return arr(Array.isArray(v) ? v : rec(v).pins).map((p) => {
    const x = rec(p);
    return { sourceKind: str(x.sourceKind), sourceStat: num(x.sourceStat), actionText: str(x.actionText), memoUid: str(x.memoUid) };
  });
}

/** Whether an action of a stat counts as converted: by this page, or by a goal pin of that stat. */
export function isConverted(action: string, statId: number | undefined, pins: readonly Pin[], convertedHere: ReadonlyMap<string, string>): boolean {
  if (convertedHere.has(action)) return true;
  return action !== "__bundle__" && statId !== undefined && pins.some((p) => p.sourceKind === "next-week-goal" && p.sourceStat === statId && p.actionText === action);
}

/** A highlight kept as a memo: quote, take, tag line and provenance. */
export function highlightMemoText(h: Highlight, weekIndex: number, provenance: string): string {
  const tags = weekIndex > 0 ? `#insight #w${weekIndex}-highlight` : "#insight";
  return `> ${h.quote}\n\n${h.aiTake}\n\n${tags}\n${provenance}`;
}

/** An answer saved as a memo or a todo, with the AI mark. */
export function answerMemoText(answer: string, as: "memo" | "todo"): string {
  const body = as === "memo" ? `${answer}\n\n#insight-followup` : `- [ ] ${answer}\n\n#todo #insight-followup`;
  return markAiAssisted(body).content;
}

/** The change against the week before: "—", "new", or a signed percentage. */
export function deltaAgainst(now: number, before: number | null): { kind: "none" } | { kind: "new" } | { kind: "pct"; text: string } {
  if (before === null || (before === 0 && now === 0)) return { kind: "none" };
  if (before === 0) return { kind: "new" };
  const pct = Math.round(((now - before) / before) * 100);
  return { kind: "pct", text: `${pct > 0 ? "+" : ""}${pct}%` };
}

export const intensityPercent = (count: number): number => Math.min(Math.round((count / 44) * 100), 100);

export const barPercent = (count: number, largest: number): number => Math.round((count / Math.max(1, largest)) * 100);

/** A daily-rhythm column's height in percent. */
export function rhythmHeight(day: { count: number; isFuture: boolean }, largest: number): number {
  if (day.isFuture || day.count <= 0) return 0;
  return Math.max(8, barPercent(day.count, largest));
}

/** How long ago a week was saved, as a message key and count. */
export function savedAgo(savedAtSec: number, nowMs: number): { key: string; count: number } {
  const s = Math.max(0, Math.floor(nowMs / 1000 - savedAtSec));
  if (s < 60) return { key: "weekly-insight.saved-dialog.time-just-now", count: 0 };
  if (s < 3600) return { key: "weekly-insight.saved-dialog.time-minutes", count: Math.floor(s / 60) };
  if (s < 86_400) return { key: "weekly-insight.saved-dialog.time-hours", count: Math.floor(s / 3600) };
  return { key: "weekly-insight.saved-dialog.time-days", count: Math.floor(s / 86_400) };
}
