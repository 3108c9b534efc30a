// Calendar facts: mainland China public days off and make-up workdays, lunar dates and solar terms.

import { daysBetween, formatLocalDate, parseLocalDate, parseStrictDate, utcWeekday } from "./dates";
import { LUNAR_TABLE } from "./lunarTable";

export interface HolidayYear {
  /** "MM-DD" or "MM-DD~MM-DD", both ends included. */
  off: string[];
  /** Make-up workdays "MM-DD". */
  work: string[];
  /** "MM-DD" -> [simplified, traditional]. */
  names: Record<string, [string, string]>;
}

const HOLIDAY_NAMES: Record<string, [string, string]> = {
  "01-01": ["元旦", "元旦"],
  "04-05": ["清明", "清明"],
  "05-01": ["劳动", "勞動"],
  "10-01": ["国庆", "國慶"],
};

export const HOLIDAY_TABLE: Record<string, HolidayYear> = {
  "2026": {
    off: ["01-01~01-03", "02-15~02-23", "04-04~04-06", "05-01~05-05", "06-19~06-21", "09-25~09-27", "10-01~10-07"],
    work: ["01-04", "02-14", "02-28", "05-09", "09-20", "10-10"],
    names: HOLIDAY_NAMES,
  },
  "2027": {
    off: ["01-01~01-03", "02-05~02-13", "04-03~04-05", "05-01~05-05", "06-09", "09-15", "10-01~10-07"],
    work: ["01-31", "02-14", "05-08", "09-26", "10-09"],
    names: HOLIDAY_NAMES,
  },
};

export const LUNAR_MONTH_NAMES = ["正", "二", "三", "四", "五", "六", "七", "八", "九", "十", "冬", "腊"] as const;

export const LUNAR_FESTIVALS: Record<string, [string, string]> = {
  "1-1": ["春节", "春節"],
  "1-15": ["元宵", "元宵"],
  "5-5": ["端午", "端午"],
  "7-7": ["七夕", "七夕"],
  "8-15": ["中秋", "中秋"],
  "9-9": ["重阳", "重陽"],
};

/** The day (China Standard Time) on which each solar term falls, 2026 and 2027. */
export const SOLAR_TERMS: Record<string, string> = {
  "2026-01-05": "小寒", "2026-01-20": "大寒", "2026-02-04": "立春", "2026-02-18": "雨水",
  "2026-03-05": "惊蛰", "2026-03-20": "春分", "2026-04-05": "清明", "2026-04-20": "谷雨",
  "2026-05-05": "立夏", "2026-05-21": "小满", "2026-06-05": "芒种", "2026-06-21": "夏至",
  "2026-07-07": "小暑", "2026-07-23": "大暑", "2026-08-07": "立秋", "2026-08-23": "处暑",
  "2026-09-07": "白露", "2026-09-23": "秋分", "2026-10-08": "寒露", "2026-10-23": "霜降",
  "2026-11-07": "立冬", "2026-11-22": "小雪", "2026-12-07": "大雪", "2026-12-22": "冬至",
  "2027-01-05": "小寒", "2027-01-20": "大寒", "2027-02-04": "立春", "2027-02-19": "雨水",
  "2027-03-06": "惊蛰", "2027-03-21": "春分", "2027-04-05": "清明", "2027-04-20": "谷雨",
  "2027-05-06": "立夏", "2027-05-21": "小满", "2027-06-06": "芒种", "2027-06-21": "夏至",
  "2027-07-07": "小暑", "2027-07-23": "大暑", "2027-08-08": "立秋", "2027-08-23": "处暑",
  "2027-09-08": "白露", "2027-09-23": "秋分", "2027-10-08": "寒露", "2027-10-23": "霜降",
  "2027-11-07": "立冬", "2027-11-22": "小雪", "2027-12-07": "大雪", "2027-12-22": "冬至",
};

export interface LunarDate {
  month: number;
  leap: boolean;
  day: number;
}

export interface LunarLabel {
  text: string;
  festival: boolean;
  monthStart: boolean;
}

export interface DayLabel {
  text: string;
  festival: boolean;
  term: boolean;
  monthStart: boolean;
  weekend: boolean;
}

// ---------------------------------------------------------------------------------------------
// Days off and workdays

const yearMaps = new Map<string, Map<string, "off" | "work">>();

function yearMap(year: string): Map<string, "off" | "work"> | null {
  const cached = yearMaps.get(year);
  if (cached) return cached;
  const table = HOLIDAY_TABLE[year];
  if (!table) return null;
  const map = new Map<string, "off" | "work">();
  const expand = (entry: string, kind: "off" | "work") => {
    const [a, b = a] = entry.split("~");
    const start = Date.UTC(Number(year), Number(a.slice(0, 2)) - 1, Number(a.slice(3, 5)));
    const end = Date.UTC(Number(year), Number(b.slice(0, 2)) - 1, Number(b.slice(3, 5)));
    for (let t = start; t <= end; t += 86_400_000) map.set(new Date(t).toISOString().slice(0, 10), kind);
  };
  table.off.forEach((e) => expand(e, "off"));
  table.work.forEach((e) => expand(e, "work"));
  yearMaps.set(year, map);
  return map;
}

export function holidayKind(date: string): "off" | "work" | null {
  if (typeof date !== "string") return null;
  const year = date.slice(0, 4);
  if (!/^\d{4}$/.test(year)) return null;
  return yearMap(year)?.get(date) ?? null;
}

export function isWeekend(date: string): boolean {
  const wd = utcWeekday(date);
  return wd === 0 || wd === 6;
}

export function isHolidayOff(date: string): boolean {
  return holidayKind(date) === "off";
}

export function isLegalWorkday(date: string): boolean {
  const kind = holidayKind(date);
  return kind === "work" || (!isWeekend(date) && kind !== "off");
}

export function holidayName(date: string, traditional = false): string | null {
  if (typeof date !== "string") return null;
  const entry = HOLIDAY_TABLE[date.slice(0, 4)]?.names[date.slice(5)];
  return entry ? entry[traditional ? 1 : 0] : null;
}

// ---------------------------------------------------------------------------------------------
// Lunar calendar
//
// The lunar months come from lunar-javascript's astronomical tables rather than the platform's
// Intl Chinese calendar: ICU places a few new moons that fall just before midnight in Beijing on the
// wrong day (1999, 2012, 2018, 2027 and 2030 between 1990 and 2060), which would put the 2027 Spring
// Festival on 7 February instead of 6 February and shift that whole month's labels by a day.
// The library is large, so the months from 1900 to 2100 are answered synchronously from a packed table
// made from it (lunarTable.ts); only a date outside that span loads the library, and is unknown (null)
// until it has arrived.

interface MonthSpan {
  start: string;
  days: number;
  month: number;
  leap: boolean;
}

const BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

/** The table's months as first days (days after its start), lengths, numbers and leap flags. */
interface TableMonths {
  offset: Int32Array;
  days: Uint8Array;
  month: Uint8Array;
  leap: Uint8Array;
}

let tableMonths: TableMonths | null = null;

function unpackTable(): TableMonths {
  if (tableMonths) return tableMonths;
  const n = LUNAR_TABLE.count;
  const t: TableMonths = { offset: new Int32Array(n), days: new Uint8Array(n), month: new Uint8Array(n), leap: new Uint8Array(n) };
  let start = 0;
  let month = LUNAR_TABLE.startMonth as number;
  for (let i = 0; i < n; i++) {
    const bits = (BASE64.indexOf(LUNAR_TABLE.months[Math.floor(i / 3)]) >> (2 * (i % 3))) & 3;
    const leap = (bits & 2) !== 0;
    if (i === 0) t.leap[0] = LUNAR_TABLE.startLeap ? 1 : 0;
    else {
      if (!leap) month = (month % 12) + 1;
      t.leap[i] = leap ? 1 : 0;
    }
    t.offset[i] = start;
    t.days[i] = bits & 1 ? 30 : 29;
    t.month[i] = month;
    start += t.days[i];
  }
  tableMonths = t;
  return t;
}

function tableLunarDate(key: string): LunarDate | null | undefined {
  if (key < LUNAR_TABLE.first || key > LUNAR_TABLE.last) return undefined;
  const t = unpackTable();
  const day = daysBetween(LUNAR_TABLE.start, key);
  let lo = 0;
  let hi = t.offset.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (t.offset[mid] <= day) lo = mid;
    else hi = mid - 1;
  }
  const within = day - t.offset[lo];
  return within >= 0 && within < t.days[lo] ? { month: t.month[lo], leap: t.leap[lo] === 1, day: within + 1 } : null;
}

type LunarLibrary = typeof import("lunar-javascript").default;
let library: LunarLibrary | null = null;
let libraryLoad: Promise<void> | null = null;
const lunarListeners = new Set<() => void>();
let lunarVersion = 0;

/** Loads the lunar library (for dates outside the table); resolves once lunar dates of any year are known. */
export function loadLunarLibrary(): Promise<void> {
  libraryLoad ??= import("lunar-javascript").then(
    (m) => {
      library = m.default;
      monthTables.clear();
      lunarCache.clear();
      lunarVersion++;
      lunarListeners.forEach((fn) => fn());
    },
    (e: unknown) => {
      // Left unknown; a later need tries again.
      libraryLoad = null;
      console.error("The lunar calendar could not be loaded:", e);
    },
  );
  return libraryLoad;
}

/** Calls `fn` whenever lunar dates that were unknown may have become known; returns the unsubscribe. */
export function subscribeLunarDates(fn: () => void): () => void {
  lunarListeners.add(fn);
  return () => lunarListeners.delete(fn);
}

/** Changes whenever lunar dates that were unknown may have become known. */
export function lunarDatesVersion(): number {
  return lunarVersion;
}

const monthTables = new Map<number, MonthSpan[] | null>();

function monthsAround(lib: LunarLibrary, year: number): MonthSpan[] | null {
  if (monthTables.has(year)) return monthTables.get(year)!;
  let spans: MonthSpan[] | null = null;
  try {
    spans = lib.LunarYear.fromYear(year)
      .getMonths()
      .map((m) => ({
        start: lib.Solar.fromJulianDay(m.getFirstJulianDay()).toYmd(),
        days: m.getDayCount(),
        month: Math.abs(m.getMonth()),
        leap: m.getMonth() < 0,
      }));
  } catch {
    spans = null;
  }
  monthTables.set(year, spans);
  return spans;
}

const lunarCache = new Map<string, LunarDate | null>();
const LUNAR_CACHE_LIMIT = 4096;

function toLocalDate(value: Date | string): Date | null {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value;
  return typeof value === "string" ? parseLocalDate(value) : null;
}

/**
 * The lunar month, leap flag and day of a local date, or null when it cannot be told. Dates from 1900 to
 * 2100 are always known; another date is null until the lunar library has loaded (this starts it).
 */
export function lunarDate(localDate: Date | string): LunarDate | null {
  const d = toLocalDate(localDate);
  if (!d) return null;
  const key = formatLocalDate(d);
  const fromTable = tableLunarDate(key);
  if (fromTable !== undefined) return fromTable;
  const hit = lunarCache.get(key);
  if (hit !== undefined) return hit;
  const year = d.getFullYear();
  if (year < 1 || year > 9999) return null;
  if (!library) {
    void loadLunarLibrary();
    return null;
  }
  let result: LunarDate | null = null;
  for (const span of monthsAround(library, year) ?? []) {
    const offset = daysBetween(span.start, key);
    if (offset >= 0 && offset < span.days) {
      result = { month: span.month, leap: span.leap, day: offset + 1 };
      break;
    }
  }
  if (lunarCache.size >= LUNAR_CACHE_LIMIT) lunarCache.clear();
  lunarCache.set(key, result);
  return result;
}

const DIGITS = ["一", "二", "三", "四", "五", "六", "七", "八", "九"];

export function lunarDayLabel(day: number): string {
  if (day === 10) return "初十";
  if (day === 20) return "二十";
  if (day === 30) return "三十";
  const tens = day < 10 ? "初" : day < 20 ? "十" : "廿";
  return tens + (DIGITS[(day % 10) - 1] ?? "");
}

function nextDay(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1, 12);
}

export function lunarLabel(localDate: Date | string, traditional = false): LunarLabel | null {
  const d = toLocalDate(localDate);
  if (!d) return null;
  const lunar = lunarDate(d);
  if (!lunar) return null;
  if (!lunar.leap) {
    const festival = LUNAR_FESTIVALS[`${lunar.month}-${lunar.day}`];
    if (festival) return { text: festival[traditional ? 1 : 0], festival: true, monthStart: false };
    if (lunar.month === 12) {
      const next = lunarDate(nextDay(d));
      if (next && !next.leap && next.month === 1 && next.day === 1) return { text: "除夕", festival: true, monthStart: false };
    }
  }
  if (lunar.day === 1) {
    let text = (lunar.leap ? "闰" : "") + LUNAR_MONTH_NAMES[lunar.month - 1] + "月";
    if (traditional) text = text.replace("腊", "臘").replace("闰", "閏");
    return { text, festival: false, monthStart: true };
  }
  return { text: lunarDayLabel(lunar.day), festival: false, monthStart: false };
}

export function calendarDayLabel(date: string, traditional = false): DayLabel | null {
  const d = parseStrictDate(date);
  if (!d) return null;
  const weekend = d.getDay() === 0 || d.getDay() === 6;
  const holiday = holidayName(date, traditional);
  if (holiday) return { text: holiday, festival: true, term: false, monthStart: false, weekend };
  const term = SOLAR_TERMS[date];
  if (term) return { text: term, festival: false, term: true, monthStart: false, weekend };
  const lunar = lunarLabel(d, traditional);
  if (lunar) return { ...lunar, term: false, weekend };
  return null;
}

/** True when a user-interface language tag reads as traditional Chinese. */
export function isTraditionalLanguage(tag: string): boolean {
  return typeof tag === "string" && /^zh-(Hant|TW|HK|MO)/i.test(tag);
}
