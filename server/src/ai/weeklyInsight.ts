// The fake weekly insight: a week's memos (the caller's own, created within the asked range) become a
// deterministic "weekly-insight/1" result: themes from their tags, highlights from their first lines, actions
// from their open tasks. Stored insights, saved weeks, questions and pins live in memory for the server's
// life. The answers the client tells apart: 204 (nothing this week), 400 "not enough memos", 409 {existing}.
import { create } from "@bufbuild/protobuf";
import { MemoSchema } from "@quorvale/proto";
import type { App } from "../app.js";
import { extractTags } from "../content.js";
import type { MemoRow } from "../memos.js";
import { firstLine } from "./compose.js";
import { AiError } from "./reply.js";
import type { AiAnswer, AiRequest } from "./index.js";

interface Stat {
  id: number;
  userId: number;
  kind: string;
  startDate: string;
  endDate: string;
  createdTs: number;
  memoCount: number;
  resultJson: string;
  starred: boolean;
  savedAt: number;
}

interface Qa {
  id: number;
  userId: number;
  statId: number;
  key: string;
  question: string;
  answer: string;
  createdTs: number;
}

interface Pin {
  userId: number;
  sourceKind: string;
  sourceStat: number;
  actionText: string;
  memoUid: string;
  aiTake: string;
}

interface Store {
  stats: Stat[];
  qa: Qa[];
  pins: Pin[];
  nextId: number;
}

const stores = new WeakMap<App, Store>();
function store(app: App): Store {
  let s = stores.get(app);
  if (!s) stores.set(app, (s = { stats: [], qa: [], pins: [], nextId: 1 }));
  return s;
}

const nowSec = () => Math.floor(Date.now() / 1000);
type Json = Record<string, unknown>;
const rec = (v: unknown): Json => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Json) : {});
const str = (v: unknown): string => (typeof v === "string" ? v : "");

function instant(text: string, name: string): number {
  // Local timestamps with their offset, as the page writes them.
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:Z|[+-]\d{2}:\d{2})$/.test(text)) throw new AiError(400, "invalid_argument", `${name} is not a timestamp`);
  return Math.floor(Date.parse(text) / 1000);
}

interface Range {
  start: string;
  end: string;
  from: number;
  to: number;
}

function rangeOf(start: unknown, end: unknown): Range {
  const s = str(start);
  const e = str(end);
  const from = instant(s, "weekStart");
  const to = instant(e, "weekEnd");
  if (to < from) throw new AiError(400, "invalid_argument", "weekEnd before weekStart");
  return { start: s, end: e, from, to };
}

function weekMemos(app: App, userId: number, r: Range): MemoRow[] {
  return app.db
    .prepare(
      `SELECT * FROM memo WHERE creator_id = ? AND state = 'NORMAL' AND parent_uid IS NULL AND collection = 0
       AND create_time >= ? AND create_time <= ? ORDER BY create_time, id`,
    )
    .all(userId, r.from, r.to) as MemoRow[];
}

function themesOf(memos: MemoRow[]): { name: string; uids: string[] }[] {
  const by = new Map<string, string[]>();
  for (const m of memos) for (const t of extractTags(m.content)) by.set(t, [...(by.get(t) ?? []), m.uid]);
  return [...by.entries()].map(([name, uids]) => ({ name, uids })).sort((a, b) => b.uids.length - a.uids.length || (a.name < b.name ? -1 : 1));
}

const OPEN_TASK = /^\s*[-*+] \[ \] (.+)$/gm;

function tierOf(count: number): "spark" | "emerging" | "full" {
  return count <= 1 ? "spark" : count === 2 ? "emerging" : "full";
}

/** ISO week number of a date's calendar day (read in UTC from the local date written in the timestamp). */
function isoWeek(localDate: string): number {
  const [y, m, d] = localDate.slice(0, 10).split("-").map(Number) as [number, number, number];
  const day = new Date(Date.UTC(y, m - 1, d));
  const thursday = new Date(day.getTime() + (3 - ((day.getUTCDay() + 6) % 7)) * 86_400_000);
  const jan4 = new Date(Date.UTC(thursday.getUTCFullYear(), 0, 4));
  return 1 + Math.round(((thursday.getTime() - jan4.getTime()) / 86_400_000 - 3 + ((jan4.getUTCDay() + 6) % 7)) / 7);
}

function resultOf(memos: MemoRow[], r: Range) {
  const themes = themesOf(memos);
  const tier = tierOf(memos.length);
  const actions = memos.flatMap((m) => [...m.content.matchAll(OPEN_TASK)].map((x) => x[1]!.trim())).slice(0, 5);
  const title = (m: MemoRow) => firstLine(m.content) || m.uid;
  return {
    version: "weekly-insight/1",
    headline: themes.length ? `This week circled 「${themes[0]!.name}」` : `This week held ${memos.length} notes`,
    headlineFootnote: `${memos.length} notes read`,
    themes: themes.slice(0, 4).map((t, i) => ({ id: `t${i + 1}`, name: t.name, memoCount: t.uids.length, summary: `${t.uids.length} notes on ${t.name}`, tags: [t.name] })),
    highlights: memos.slice(0, 3).map((m) => ({ memoUid: m.uid, quote: title(m), aiTake: `A thought worth keeping: ${title(m)}`, reason: "It came back more than once." })),
    actions: actions.length ? actions : memos.slice(0, 2).map((m) => `Return to ${title(m)}`),
    recurringQuestion: memos.length >= 2 ? { frequency: memos.length, question: `What does 「${title(memos[0]!)}」 ask of you?`, analysis: "It shows up across the week." } : null,
    blindspot: themes.length ? { summary: `Little beyond ${themes[0]!.name}.`, validations: ["Look at an untagged note."] } : null,
    metadata: { model: "fake", promptVersion: "1", durationMs: 1200 },
    memoCount: memos.length,
    templateCounts: [],
    weekIndex: isoWeek(r.start),
    rangeStart: r.start,
    rangeEnd: r.end,
    tier,
    spark:
      tier === "spark"
        ? {
            reflections: memos.map((m) => ({ memoUid: m.uid, time: new Date(m.create_time * 1000).toISOString(), title: title(m), quote: title(m), reflection: `You noted ${title(m)}.`, followUp: "What comes next?" })),
            perspective: "One note is a start.",
          }
        : undefined,
    emerging:
      tier === "emerging"
        ? {
            themes: [{ theme: themes[0]?.name ?? "notes", memoUids: memos.map((m) => m.uid), memos: memos.map((m) => ({ uid: m.uid, title: title(m), quote: title(m) })), days: memos.length, reflection: "Two notes, one thread." }],
            crossThemeQuestion: "What ties them?",
          }
        : undefined,
  };
}

function statJson(s: Stat) {
  return { id: s.id, kind: s.kind, startDate: s.startDate, endDate: s.endDate, createdTs: s.createdTs, memoCount: s.memoCount, resultJson: s.resultJson, starred: s.starred };
}

const WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"];

function snapshot(app: App, r: AiRequest): AiAnswer {
  const range = rangeOf(r.query.get("weekStart"), r.query.get("weekEnd"));
  const memos = weekMemos(app, r.userId, range);
  if (memos.length === 0) return { json: null, status: 204 };
  const themes = themesOf(memos);
  const prev = themesOf(weekMemos(app, r.userId, { ...range, from: range.from - 7 * 86_400, to: range.to - 7 * 86_400 }));
  const now = nowSec();
  const elapsed = Math.max(0, Math.min(7, Math.ceil((Math.min(now, range.to) - range.from) / 86_400)));
  const perDay = WEEKDAYS.map(() => 0);
  for (const m of memos) perDay[Math.min(6, Math.floor((m.create_time - range.from) / 86_400))]!++;
  const today = Math.floor((now - range.from) / 86_400);
  const top = themes[0]?.name ?? "";
  return {
    json: {
      memoCount: memos.length,
      suggestedTier: tierOf(memos.length),
      rangeStart: range.start,
      rangeEnd: range.end,
      softObservation: top ? `Your week keeps returning to ${top}.` : `You wrote ${memos.length} notes so far.`,
      highlightSpan: top,
      daysElapsed: elapsed,
      themeDistribution: themes.slice(0, 5).map((t, i) => ({ name: t.name, count: t.uids.length, isAccent: i === 0 })),
      themeTotal: themes.length,
      dailyRhythm: WEEKDAYS.map((weekday, i) => ({ weekday, count: perDay[i]!, isToday: i === today, isFuture: i > today })),
      rhythmCompare: "Steadier than last week.",
      emergingThemes: themes.filter((t) => !prev.some((p) => p.name === t.name)).map((t) => ({ name: t.name, memoCount: t.uids.length, note: "new" })),
      continuingThemes: themes.filter((t) => prev.some((p) => p.name === t.name)).map((t) => ({ name: t.name, currentCount: t.uids.length, previousCount: prev.find((p) => p.name === t.name)!.uids.length })),
      candidates: memos.slice(0, 3).map((m) => ({ memoUid: m.uid, quote: firstLine(m.content), createdAt: new Date(m.create_time * 1000).toISOString(), primaryTheme: extractTags(m.content)[0] ?? "" })),
      memos: memos.map((m) => ({ uid: m.uid, title: firstLine(m.content), createdTs: m.create_time, quote: firstLine(m.content) })),
    },
  };
}

function rangeStats(app: App, r: AiRequest): AiAnswer {
  const memos = weekMemos(app, r.userId, rangeOf(r.query.get("weekStart"), r.query.get("weekEnd")));
  return { json: { memoCount: memos.length, themeCount: themesOf(memos).length } };
}

function generate(app: App, r: AiRequest): AiAnswer {
  const b = rec(r.body);
  const range = rangeOf(b.weekStart, b.weekEnd);
  const s = store(app);
  const memos = weekMemos(app, r.userId, range);
  if (memos.length === 0) return { json: { message: "not enough memos this week" }, status: 400 };
  const existing = s.stats.find((x) => x.userId === r.userId && x.startDate.slice(0, 10) === range.start.slice(0, 10));
  if (existing && b.force !== true) return { json: { message: "weekly insight exists", existing: existing.id }, status: 409 };
  if (existing) s.stats = s.stats.filter((x) => x !== existing);
  const stat: Stat = {
    id: existing?.id ?? s.nextId++,
    userId: r.userId,
    kind: "weekly-insight",
    startDate: range.start,
    endDate: range.end,
    createdTs: nowSec(),
    memoCount: memos.length,
    resultJson: JSON.stringify(resultOf(memos, range)),
    starred: existing?.starred ?? false,
    savedAt: existing?.savedAt ?? 0,
  };
  s.stats.push(stat);
  return { json: statJson(stat) };
}

/** The caller's stats, newest week first. */
function ownStats(app: App, userId: number): Stat[] {
  return store(app)
    .stats.filter((x) => x.userId === userId)
    .sort((a, b) => Date.parse(b.startDate) - Date.parse(a.startDate) || b.id - a.id);
}

function stats(app: App, r: AiRequest): AiAnswer {
  const limit = Math.max(1, Math.min(100, Number(r.query.get("limit")) || 20));
  const offset = Math.max(0, Number(r.query.get("offset")) || 0);
  const kind = r.query.get("kind");
  const list = ownStats(app, r.userId).filter((x) => !kind || x.kind === kind);
  return { json: list.slice(offset, offset + limit).map(statJson) };
}

function statOf(app: App, r: AiRequest, id: unknown): Stat {
  const stat = store(app).stats.find((x) => x.id === Number(id) && x.userId === r.userId);
  if (!stat) throw new AiError(404, "not_found", `insight not found: ${String(id)}`);
  return stat;
}

function archiveSummary(app: App, r: AiRequest): AiAnswer {
  const list = ownStats(app, r.userId);
  if (list.length === 0) return { json: null, status: 204 };
  const memos = list.reduce((n, x) => n + x.memoCount, 0);
  return { json: { narrative: `${list.length} weeks, ${memos} notes (${r.query.get("scope") ?? "all"}).`, cached: false, generatedAt: nowSec() } };
}

function pins(app: App, r: AiRequest): AiAnswer {
  return { json: store(app).pins.filter((p) => p.userId === r.userId).map(({ userId: _u, ...p }) => p) };
}

function weekTag(stat: Stat): string {
  return `#w${isoWeek(stat.startDate)}-goal`;
}

function pinAsGoal(app: App, r: AiRequest): AiAnswer {
  const b = rec(r.body);
  const stat = statOf(app, r, b.statId);
  const s = store(app);
  const pinned = (text: string) => s.pins.some((p) => p.userId === r.userId && p.sourceStat === stat.id && p.sourceKind === "next-week-goal" && p.actionText === text);
  const make = (content: string) => app.memos.createMemo(r.caller, create(MemoSchema, { content }), "").name.slice("memos/".length);
  if (Array.isArray(b.actions)) {
    // A bundle: one todo memo with every action not converted yet.
    const fresh = [...new Set(b.actions.filter((a): a is string => typeof a === "string" && a.trim() !== "" && a !== "__bundle__"))].filter((a) => !pinned(a));
    if (fresh.length === 0) return { json: { memoUid: "", count: 0 } };
    const uid = make(`${fresh.map((a) => `- [ ] ${a}`).join("\n")}\n\n#todo ${weekTag(stat)}`);
    for (const a of fresh) s.pins.push({ userId: r.userId, sourceKind: "next-week-goal", sourceStat: stat.id, actionText: a, memoUid: uid, aiTake: "" });
    s.pins.push({ userId: r.userId, sourceKind: "next-week-goal", sourceStat: stat.id, actionText: "__bundle__", memoUid: uid, aiTake: "" });
    return { json: { memoUid: uid, count: fresh.length } };
  }
  const text = str(b.actionText).trim();
  if (!text) throw new AiError(400, "invalid_argument", "actionText is required");
  if (pinned(text)) throw new AiError(409, "already_converted", "action already converted");
  const uid = make(`- [ ] ${text}\n\n#todo ${weekTag(stat)}`);
  s.pins.push({ userId: r.userId, sourceKind: "next-week-goal", sourceStat: stat.id, actionText: text, memoUid: uid, aiTake: "" });
  return { json: { memoUid: uid } };
}

function ask(seed: boolean) {
  return (app: App, r: AiRequest): AiAnswer => {
    const b = rec(r.body);
    const question = str(b.question).trim();
    if (!question) throw new AiError(400, "invalid_argument", "question is required");
    const statId = b.statId === undefined || b.statId === null ? 0 : statOf(app, r, b.statId).id;
    if (!statId && seed) rangeOf(b.weekStart, b.weekEnd);
    const key = str(b.highlightMemoUid);
    const context = seed ? str(b.highlightContext) : "";
    const s = store(app);
    const earlier = s.qa.filter((q) => q.userId === r.userId && q.statId === statId && q.key === key).length;
    const answer = `On "${question}"${context ? ` about ${firstLine(context)}` : ""}: answer ${earlier + 1}.`;
    const qa: Qa = { id: s.nextId++, userId: r.userId, statId, key, question, answer, createdTs: nowSec() };
    s.qa.push(qa);
    return { json: { answer, qaId: qa.id } };
  };
}

function listQa(app: App, r: AiRequest): AiAnswer {
  const statId = Number(r.query.get("statId")) || 0;
  const key = r.query.get("highlightMemoUid") ?? "";
  return {
    json: store(app)
      .qa.filter((q) => q.userId === r.userId && q.statId === statId && q.key === key)
      .map((q) => ({ id: q.id, question: q.question, answer: q.answer, createdTs: q.createdTs })),
  };
}

function toggleSaved(app: App, r: AiRequest, id: string): AiAnswer {
  const stat = statOf(app, r, id);
  stat.starred = !stat.starred;
  stat.savedAt = stat.starred ? nowSec() : 0;
  return { json: { starred: stat.starred } };
}

function saved(app: App, r: AiRequest): AiAnswer {
  return {
    json: ownStats(app, r.userId)
      .filter((x) => x.starred)
      .map((x) => ({ statId: x.id, savedAt: x.savedAt, headline: "", weekIndex: isoWeek(x.startDate), rangeStart: x.startDate, rangeEnd: x.endDate, memoCount: x.memoCount, themeCount: 0, highlightCount: 0 })),
  };
}

const BASE = "/api/v1/ai/weekly-insight";

export const weeklyInsightRoutes: [string, (app: App, r: AiRequest) => AiAnswer][] = [
  [`GET ${BASE}/snapshot`, snapshot],
  [`GET ${BASE}/range-stats`, rangeStats],
  [`POST ${BASE}/generate`, generate],
  [`GET ${BASE}/archive-summary`, archiveSummary],
  [`GET ${BASE}/stats`, stats],
  [`GET ${BASE}/pins`, pins],
  [`POST ${BASE}/actions/pin-as-goal`, pinAsGoal],
  [`POST ${BASE}/qa/seed`, ask(true)],
  [`POST ${BASE}/qa`, ask(false)],
  [`GET ${BASE}/qa`, listQa],
  [`GET ${BASE}/saved`, saved],
];

export const weeklyInsightPatternRoutes: [RegExp, (app: App, r: AiRequest, m: RegExpExecArray) => AiAnswer][] = [
  [/^POST \/api\/v1\/ai\/weekly-insight\/stats\/(\d+)\/toggle-saved$/, (app, r, m) => toggleSaved(app, r, m[1]!)],
];
