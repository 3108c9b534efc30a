// The web-clip and developer sections' rules, free of React: pairing codes, the pairing service's
// errors, list orders and the token rows' text.

/** The code as sent: trimmed and upper-cased (empty means nothing to send). */
export function normalizePairingCode(text: string): string {
  return text.trim().toUpperCase();
}

/** A failed reply's text: its JSON body's `message`, else "HTTP " and the status. */
export function replyMessage(status: number, bodyText: string): string {
  try {
    const body = JSON.parse(bodyText) as { message?: unknown } | null;
    if (body && typeof body.message === "string" && body.message) return body.message;
  } catch {
    // not JSON
  }
  return `HTTP ${status}`;
}

export interface ClipBrowser {
  id: string;
  name: string;
  createdAt: number;
  lastUsedAt?: number;
}

export function newestFirst<T>(rows: T[], time: (row: T) => number): T[] {
  return [...rows].sort((a, b) => time(b) - time(a));
}

/** The expiry choices of a new token, in days (0: never). */
export const TOKEN_EXPIRY_DAYS = [30, 90, 0] as const;

/** A token row's second line: its creation time and, when it expires, " · " and the expiry. */
export function tokenTimes(createdSec: number, expiresSec: number | undefined, expiresLabel: string, format: (d: Date) => string): string {
  const created = format(new Date(createdSec * 1000));
  return expiresSec ? `${created} · ${expiresLabel}${format(new Date(expiresSec * 1000))}` : created;
}

/** The sample payload the developer section shows for a webhook. */
export const SAMPLE_PAYLOAD = JSON.stringify(
  {
    activityType: "memos.memo.created",
    creator: "users/123",
    memo: { name: "memos/abc123", state: 1, creator: "users/123", content: "Hello #webhook", visibility: 1, create_time: { seconds: 1735689600 } },
  },
  null,
  2,
);

export const WEBHOOK_EVENTS = [
  ["memos.memo.created", "setting.webhook-section.event-created"],
  ["memos.memo.updated", "setting.webhook-section.event-updated"],
  ["memos.memo.deleted", "setting.webhook-section.event-deleted"],
] as const;
