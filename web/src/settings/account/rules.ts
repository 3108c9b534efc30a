// The account section's rules: the nickname's cleaning and check, the phone shown for an account, the
// deletion dialog's summary and its confirmation word.

const INVISIBLE = /[\u200B\u200C\u200E\u200F\u2060\uFEFF\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F]/g;

export function cleanNickname(typed: string): string {
  return typed.replace(INVISIBLE, "").replace(/\s+/g, " ").trim();
}

/** 2 to 16 code points with at least one letter or digit of any script. */
export function isValidNickname(cleaned: string): boolean {
  const length = [...cleaned].length;
  return length >= 2 && length <= 16 && /[\p{L}\p{N}]/u.test(cleaned);
}

const MAINLAND_MOBILE = /^1[3-9]\d{9}$/;

/** The bound phone; else a user name that is a mainland mobile number, masked; else none. */
export function shownPhone(boundPhone: string | undefined, username: string | undefined): string {
  if (boundPhone) return boundPhone;
  if (username && MAINLAND_MOBILE.test(username)) return `${username.slice(0, 3)}****${username.slice(-4)}`;
  return "";
}

export function isDeletionWord(typed: string): boolean {
  const t = typed.trim();
  return t === "注销" || t === "註銷";
}

export interface DeletionStats {
  totalMemoCount?: number;
  tagCount?: Record<string, number>;
  memoCreateDayCounts?: Record<string, number>;
  memoCreateTimestamps?: string[];
  memoDisplayDayCounts?: Record<string, number>;
  memoDisplayTimestamps?: string[];
}

export type Span = { unit: "years" | "months" | "days"; n: number };

export interface DeletionSummary {
  memos: number;
  activeDays: number;
  first: Date;
  span: Span;
}

const pad = (n: number) => String(n).padStart(2, "0");
const localDay = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

function daysOf(counts: Record<string, number> | undefined, stamps: string[] | undefined): string[] {
  const keys = Object.keys(counts ?? {});
  if (keys.length > 0) return keys;
  const days = new Set<string>();
  for (const s of stamps ?? []) {
    const d = new Date(s);
    if (!Number.isNaN(d.getTime())) days.add(localDay(d));
  }
  return [...days];
}

export function spanSince(first: Date, today: Date): Span {
  let months = 12 * (today.getFullYear() - first.getFullYear()) + (today.getMonth() - first.getMonth());
  if (today.getDate() < first.getDate()) months -= 1;
  if (months >= 12) return { unit: "years", n: Math.floor(months / 12) };
  if (months >= 1) return { unit: "months", n: months };
  return { unit: "days", n: Math.max(1, Math.round((today.getTime() - first.getTime()) / 86_400_000)) };
}

export function deletionSummary(stats: DeletionStats, today: Date): DeletionSummary | null {
  const memos = Math.max(0, (stats.totalMemoCount ?? 0) - (stats.tagCount?.tutorial ?? 0));
  if (memos === 0) return null;
  let days = daysOf(stats.memoCreateDayCounts, stats.memoCreateTimestamps);
  if (days.length === 0) days = daysOf(stats.memoDisplayDayCounts, stats.memoDisplayTimestamps);
  const valid = days.filter((d) => /^\d{4}-\d{2}-\d{2}$/.test(d)).sort();
  if (valid.length === 0) return null;
  const [y, m, d] = valid[0]!.split("-").map(Number);
  const first = new Date(y!, m! - 1, d!);
  return { memos, activeDays: valid.length, first, span: spanSince(first, today) };
}
