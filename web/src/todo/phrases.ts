// Chinese date, time and priority phrases, the one-line capture parser built on them and the suggestions
// offered after "@" on a task line. Every pattern is bounded (no nested repetition), so a long or hostile
// line costs time linear in its length.

import { addDays, daysBetween, daysInMonth, formatLocalDate, parseLocalDate, utcWeekday, ymd, PRIORITY_EMOJI, type Priority } from "../tasks";

export interface CaptureDraft {
  title: string;
  note?: string;
  priority: Priority | null;
  start?: string;
  scheduled?: string;
  due?: string;
  reminder?: string;
  repeat?: string;
  matched?: string[];
}

export interface CaptureOverrides {
  scheduled?: string;
  priority?: Priority | null;
  listUid?: string;
}

export type DateField = "due" | "start" | "scheduled";
export interface DateSuggestion {
  label: string;
  date: string;
  field: DateField;
}
export interface PrioritySuggestion {
  label: string;
  insert: string;
}

const NUMBER_WORDS: Record<string, number> = { 一: 1, 两: 2, 二: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9, 十: 10 };
// JavaScript weekday numbers: Sunday 0
const WEEKDAY_CHARS: Record<string, number> = { 一: 1, 二: 2, 三: 3, 四: 4, 五: 5, 六: 6, 日: 0, 天: 0 };

const FIXED_DAYS: Record<string, number> = { 今天: 0, 明天: 1, 后天: 2, 大后天: 3, 一周后: 7, 两周后: 14, 今晚: 0, 明早: 1 };

function parts(today: string): { y: number; m: number; d: number } {
  const [y, m, d] = today.split("-").map(Number);
  return { y, m, d };
}

const exists = (y: number, m: number, d: number) => m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);

export function parseDatePhrase(text: string, now: Date | number): string | null {
  const t = typeof text === "string" ? text.trim() : "";
  if (!t || t.length > 32) return null;
  const today = formatLocalDate(now);
  const { y, m, d } = parts(today);
  const weekday = utcWeekday(today) ?? 0;
  if (t in FIXED_DAYS) return addDays(today, FIXED_DAYS[t]);
  if (t === "下个月") {
    const ny = m === 12 ? y + 1 : y;
    const nm = m === 12 ? 1 : m + 1;
    return ymd(ny, nm, Math.min(d, daysInMonth(ny, nm)));
  }
  if (t === "月底") return ymd(y, m, daysInMonth(y, m));
  let match = /^下周([一二三四五六日天])$/.exec(t);
  if (match) {
    const toMonday = (8 - weekday) % 7 || 7;
    const target = WEEKDAY_CHARS[match[1]];
    return addDays(today, toMonday + (target === 0 ? 6 : target - 1));
  }
  match = /^(?:周|星期)([一二三四五六日天])$/.exec(t);
  if (match) {
    const ahead = (WEEKDAY_CHARS[match[1]] - weekday + 7) % 7 || 7;
    return addDays(today, ahead);
  }
  match = /^(\d{1,5}|[一两二三四五六七八九十])天后$/.exec(t);
  if (match) {
    const n = /\d/.test(match[1]) ? Number(match[1]) : NUMBER_WORDS[match[1]];
    return n >= 1 ? addDays(today, n) : null;
  }
  match = /^(\d{1,2})月(\d{1,2})[号日]$/.exec(t);
  if (match) {
    const mm = Number(match[1]);
    const dd = Number(match[2]);
    if (!exists(y, mm, dd)) return null;
    const thisYear = ymd(y, mm, dd);
    if (thisYear >= today) return thisYear;
    // the next year's date is not checked again: a past 29 February rolls over to 1 March
    const next = parseLocalDate(ymd(y + 1, mm, dd));
    return next ? formatLocalDate(next) : null;
  }
  match = /^(\d{1,2})[号日]$/.exec(t);
  if (match) {
    const dd = Number(match[1]);
    if (exists(y, m, dd) && dd >= d) return ymd(y, m, dd);
    const ny = m === 12 ? y + 1 : y;
    const nm = m === 12 ? 1 : m + 1;
    return exists(ny, nm, dd) ? ymd(ny, nm, dd) : null;
  }
  match = /^(?:(\d{4})-)?(\d{1,2})-(\d{1,2})$/.exec(t);
  if (match) {
    const yy = match[1] ? Number(match[1]) : y;
    const mm = Number(match[2]);
    const dd = Number(match[3]);
    return exists(yy, mm, dd) ? ymd(yy, mm, dd) : null;
  }
  return null;
}

const PERIODS = "上午|早上|清晨|中午|下午|傍晚|晚上";
const TIME_FULL = new RegExp(`^(${PERIODS})?(\\d{1,2})(?:[:：](\\d{2})|[点时](?:(半)|(\\d{1,2})分?)?)$`);

export function parseTimePhrase(text: string): string | null {
  const t = typeof text === "string" ? text.replace(/\s+/g, "") : "";
  if (!t || t.length > 16) return null;
  const m = TIME_FULL.exec(t);
  if (!m) return null;
  let hour = Number(m[2]);
  const minute = m[3] !== undefined ? Number(m[3]) : m[5] !== undefined ? Number(m[5]) : m[4] ? 30 : 0;
  if (hour > 23 || minute > 59) return null;
  const period = m[1];
  if ((period === "下午" || period === "傍晚" || period === "晚上") && hour < 12) hour += 12;
  else if (period === "中午" && hour >= 1 && hour <= 5) hour += 12;
  return `${String(hour).padStart(2, "0")}:${String(minute).padStart(2, "0")}`;
}

// ---------------------------------------------------------------------------------------------
// Capture

const PRIORITY_PHRASE = /[!！]\s*(高|重要|不急|低)/;
const TIME_IN_TEXT = new RegExp(`(?<!\\d)(?:(?:${PERIODS})\\s*)?\\d{1,2}\\s*(?::\\s*\\d{2}|[点时](?:\\s*半|\\s*\\d{1,2}分?)?)`, "g");
const HAN = "\\p{Script=Han}";
const DATE_CANDIDATES: RegExp[] = [
  /大后天|两周后|一周后|下个月|月底|今晚|明早|今天|明天|后天/gu,
  /下周[一二三四五六日天]/gu,
  /(?<![每上本])(?:星期|周)[一二三四五六日天]/gu,
  /(?<!\d)(?:\d{1,5}|[一两二三四五六七八九十])天后/gu,
  /(?<!\d)\d{4}-\d{1,2}-\d{1,2}(?!\d)/gu,
  new RegExp(`(?<!\\d)\\d{1,2}月\\d{1,2}[号日](?![\\d${HAN}])`, "gu"),
  new RegExp(`(?<![${HAN}\\d第])\\d{1,2}[号日](?![${HAN}\\d])`, "gu"),
  new RegExp(`(?<![${HAN}\\d])\\d{1,2}-\\d{1,2}(?![${HAN}\\d])`, "gu"),
];
const EDGE_PUNCT = /^[\s，。；：、,.;:\-—]+|[\s，。；：、,.;:\-—]+$/g;

interface Found {
  index: number;
  text: string;
}

function replaceAt(text: string, found: Found): string {
  return text.slice(0, found.index) + " " + text.slice(found.index + found.text.length);
}

function findTime(text: string): { found: Found; time: string } | null {
  TIME_IN_TEXT.lastIndex = 0;
  for (let m = TIME_IN_TEXT.exec(text); m; m = TIME_IN_TEXT.exec(text)) {
    const time = parseTimePhrase(m[0]);
    if (time) return { found: { index: m.index, text: m[0] }, time };
    TIME_IN_TEXT.lastIndex = m.index + 1;
  }
  return null;
}

function findDate(text: string, now: Date | number): { found: Found; date: string } | null {
  let best: { found: Found; date: string } | null = null;
  for (const re of DATE_CANDIDATES) {
    re.lastIndex = 0;
    for (let m = re.exec(text); m; m = re.exec(text)) {
      if (best && m.index > best.found.index) break;
      const date = parseDatePhrase(m[0], now);
      if (date) {
        const better = !best || m.index < best.found.index || (m.index === best.found.index && m[0].length > best.found.text.length);
        if (better) best = { found: { index: m.index, text: m[0] }, date };
        break;
      }
      if (m[0].length === 0) re.lastIndex++;
    }
  }
  return best;
}

function normalise(text: string): string {
  return text
    .replace(/[０-９]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xff10 + 0x30))
    .replace(/：/g, ":")
    .replace(/\s+/g, " ")
    .trim();
}

export function parseCaptureLine(text: string, now: Date | number): CaptureDraft | null {
  let t = normalise(typeof text === "string" ? text : "");
  if (!t) return null;
  let priority: Priority | null = null;
  const p = PRIORITY_PHRASE.exec(t);
  if (p) {
    priority = p[1] === "高" || p[1] === "重要" ? "high" : "lowest";
    t = t.slice(0, p.index) + " " + t.slice(p.index + p[0].length);
  }
  const matched: string[] = [];
  const time = findTime(t);
  if (time) t = replaceAt(t, time.found);
  const date = findDate(t, now);
  if (date) t = replaceAt(t, date.found);
  if (date) matched.push(date.found.text);
  if (time) matched.push(time.found.text);
  const title = t.replace(/\s+/g, " ").replace(EDGE_PUNCT, "");
  const draft: CaptureDraft = { title, priority, matched };
  const scheduled = date ? date.date : time ? formatLocalDate(now) : undefined;
  if (scheduled) draft.scheduled = scheduled;
  if (scheduled && time) draft.reminder = `${scheduled} ${time.time}`;
  return draft;
}

export function applyCaptureOverrides(text: string, overrides: CaptureOverrides, now: Date | number): CaptureDraft | null {
  const parsed = parseCaptureLine(text, now);
  if (!parsed) return null;
  const scheduled = overrides.scheduled !== undefined ? overrides.scheduled : parsed.scheduled ?? "";
  const priority = overrides.priority !== undefined ? overrides.priority : parsed.priority;
  const time = parsed.reminder ? parsed.reminder.slice(11) : "";
  const draft: CaptureDraft = { title: parsed.title, priority, matched: parsed.matched };
  if (scheduled) {
    draft.scheduled = scheduled;
    if (time) draft.reminder = `${scheduled} ${time}`;
  }
  return draft;
}

export function formatCaptureLine(draft: CaptureDraft): string {
  let out = (draft.title ?? "").trimEnd();
  if (draft.priority) out += " " + PRIORITY_EMOJI[draft.priority];
  if (draft.start) out += " 🛫 " + draft.start;
  if (draft.scheduled) out += " ⏳ " + draft.scheduled;
  if (draft.due) out += " 📅 " + draft.due;
  if (draft.reminder) out += " ⏰ " + draft.reminder;
  if (draft.repeat) out += " 🔁 " + draft.repeat;
  return out;
}

const WEEKDAY_KEYS = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"];

/** The capture chip's label of a date and time; t translates a message key. */
export function captureDateLabel(date: string | null | undefined, time: string | null | undefined, now: Date | number, t: (key: string) => string): string {
  if (!date) return t("todo.capture.no-date");
  const today = formatLocalDate(now);
  const diff = daysBetween(today, date);
  let label: string;
  if (diff === 0) label = t("todo.date.today");
  else if (diff === 1) label = t("todo.date.tomorrow");
  else if (diff === 2) label = t("todo.capture.day-after");
  else if (diff >= 3 && diff <= 7) label = t(`todo.capture.weekday.${WEEKDAY_KEYS[utcWeekday(date) ?? 0]}`);
  else label = date.slice(0, 4) === today.slice(0, 4) ? date.slice(5) : date;
  return time ? `${label} ${time}` : label;
}

// ---------------------------------------------------------------------------------------------
// Suggestions after "@"

const DATE_PRESETS = ["今天", "明天", "后天", "下周一", "一周后", "下个月", "月底"];

export function dateSuggestions(text: string, now: Date | number): DateSuggestion[] {
  const trimmed = typeof text === "string" ? text.trim() : "";
  let field: DateField = "due";
  let prefix = "";
  if (trimmed.startsWith("开始")) {
    field = "start";
    prefix = "开始";
  } else if (trimmed.startsWith("计划")) {
    field = "scheduled";
    prefix = "计划";
  }
  const rest = trimmed.slice(prefix.length).trim();
  const out: DateSuggestion[] = [];
  const own = parseDatePhrase(rest, now);
  if (own) out.push({ label: prefix ? trimmed : rest, date: own, field });
  for (const preset of DATE_PRESETS) {
    if (out.length >= 6) break;
    if (preset === rest || (rest !== "" && !preset.includes(rest))) continue;
    const date = parseDatePhrase(preset, now);
    if (date) out.push({ label: prefix + preset, date, field });
  }
  return out.slice(0, 6);
}

const PRIORITY_ROWS: ReadonlyArray<{ label: string; insert: string; keywords: string }> = [
  { label: "重要且紧急", insert: PRIORITY_EMOJI.high, keywords: "重要且紧急高优先要紧" },
  { label: "重要不紧急", insert: PRIORITY_EMOJI.medium, keywords: "重要不紧急中优先" },
  { label: "紧急不重要", insert: PRIORITY_EMOJI.low, keywords: "紧急不重要低优先" },
  { label: "不重要不紧急", insert: PRIORITY_EMOJI.lowest, keywords: "不重要不紧急最末优先不急" },
];

export function prioritySuggestions(query: string): PrioritySuggestion[] {
  const q = typeof query === "string" ? query.trim() : "";
  return PRIORITY_ROWS.filter((r) => !q || r.label.includes(q) || r.keywords.includes(q)).map(({ label, insert }) => ({ label, insert }));
}

export function fieldEmoji(field: DateField): string {
  return field === "due" ? "📅" : field === "start" ? "🛫" : "⏳";
}
