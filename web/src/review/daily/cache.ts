// Today's review as this device remembers it: the count, the first card kept and whether the user wrapped
// up early, each for one local date and user. Days start at local midnight by the calendar, so a day of a
// clock change is still one day.

export const PROGRESS_KEY = "random-review-today-progress";
export const KEPT_KEY = "random-review-today-kept";
export const WRAPPED_KEY = "random-review-today-wrapped";

export interface Progress {
  date: string;
  count: number;
  dayStartTs: number;
  user: string;
}

export interface KeptCard {
  name: string;
  snippet: string;
}

const pad = (n: number) => String(n).padStart(2, "0");

export function localDate(now: Date): string {
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** Local midnight of the calendar day of `now`, in seconds. */
export function dayStartTs(now: Date): number {
  return Math.floor(new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime() / 1000);
}

/** A stored date with month and day padded, so "2026-1-5" reads as "2026-01-05". */
function paddedDate(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(value.trim());
  return m ? `${m[1]}-${pad(Number(m[2]))}-${pad(Number(m[3]))}` : null;
}

type Store = Pick<Storage, "getItem" | "setItem" | "removeItem">;

function read(storage: Store | undefined, key: string): Record<string, unknown> | null {
  try {
    const raw = storage?.getItem(key);
    if (!raw) return null;
    const v: unknown = JSON.parse(raw);
    return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function write(storage: Store | undefined, key: string, value: unknown): void {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch {
    // A full or refused storage only loses the cache.
  }
}

/** Any user matches while none is known. */
const sameUser = (stored: unknown, user: string | null) => !user || stored === user;

export interface CachedCount {
  count: number;
  valid: boolean;
}

export function readProgress(storage: Store | undefined, now: Date, user: string | null): CachedCount {
  const r = read(storage, PROGRESS_KEY);
  const count = r && typeof r.count === "number" && Number.isFinite(r.count) && r.count >= 0 ? Math.floor(r.count) : 0;
  const valid = !!r && paddedDate(r.date) === localDate(now) && r.dayStartTs === dayStartTs(now) && sameUser(r.user, user);
  return { count, valid };
}

export function writeProgress(storage: Store | undefined, now: Date, user: string | null, count: number): void {
  write(storage, PROGRESS_KEY, { date: localDate(now), count, dayStartTs: dayStartTs(now), user: user ?? "" } satisfies Progress);
}

/** A cached count merged with the server's: the larger when the cache is today's, else the server's. */
export function mergeCount(cache: CachedCount, server: number | undefined): number {
  if (server === undefined || !Number.isFinite(server)) return cache.valid ? cache.count : 0;
  return cache.valid ? Math.max(cache.count, server) : server;
}

export function readKept(storage: Store | undefined, now: Date, user: string | null): KeptCard | null {
  const r = read(storage, KEPT_KEY);
  if (!r || paddedDate(r.date) !== localDate(now) || !sameUser(r.user, user) || typeof r.name !== "string" || r.name === "") return null;
  return { name: r.name, snippet: typeof r.snippet === "string" ? r.snippet : "" };
}

export function writeKept(storage: Store | undefined, now: Date, user: string | null, card: KeptCard): void {
  write(storage, KEPT_KEY, { date: localDate(now), user: user ?? "", name: card.name, snippet: card.snippet });
}

export function readWrapped(storage: Store | undefined, now: Date, user: string | null): boolean {
  const r = read(storage, WRAPPED_KEY);
  return !!r && paddedDate(r.date) === localDate(now) && sameUser(r.user, user);
}

export function writeWrapped(storage: Store | undefined, now: Date, user: string | null): void {
  write(storage, WRAPPED_KEY, { date: localDate(now), user: user ?? "" });
}

export function clearWrapped(storage: Store | undefined): void {
  try {
    storage?.removeItem(WRAPPED_KEY);
  } catch {
    // Ignored as every other storage failure.
  }
}
