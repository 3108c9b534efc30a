// The feedback dialog's rules: types, attachment checks, the diagnostic log (scrubbed of credentials
// before it leaves the device) and the client metadata. Plain code, no React.

export const FEEDBACK_TYPES = ["SUGGESTION", "BUG", "ACCOUNT", "OTHER"] as const;
export type FeedbackTypeName = (typeof FEEDBACK_TYPES)[number];

export function initialType(given: unknown): FeedbackTypeName {
  if (given === undefined || given === null || given === "") return "SUGGESTION";
  return (FEEDBACK_TYPES as readonly unknown[]).includes(given) ? (given as FeedbackTypeName) : "OTHER";
}

export const MAX_ATTACHMENTS = 5;
export const MAX_ATTACHMENT_BYTES = 10_485_760;
export const ALLOWED_TYPES: ReadonlySet<string> = new Set([
  "image/png",
  "image/jpeg",
  "image/webp",
  "image/gif",
  "image/heic",
  "video/mp4",
  "video/quicktime",
  "text/plain",
  "application/pdf",
  "application/zip",
  "application/json",
  "application/x-log",
]);

export function normalType(type: string): string {
  return (type || "application/octet-stream").split(";")[0]!.trim().toLowerCase();
}

export type AttachmentVerdict = { take: true } | { take: false; reason: "too-large" | "type-not-allowed" };

export interface PickPlan {
  /** More than the total allowed: none is taken. */
  tooMany: boolean;
  /** Each file in order, up to the room left. */
  files: { index: number; verdict: AttachmentVerdict }[];
}

export function planAttachments(files: readonly { size: number; type: string }[], already: number): PickPlan {
  if (already + files.length > MAX_ATTACHMENTS) return { tooMany: true, files: [] };
  const out: PickPlan["files"] = [];
  let room = MAX_ATTACHMENTS - already;
  files.forEach((f, index) => {
    if (room <= 0) return;
    if (f.size > MAX_ATTACHMENT_BYTES) out.push({ index, verdict: { take: false, reason: "too-large" } });
    else if (!ALLOWED_TYPES.has(normalType(f.type))) out.push({ index, verdict: { take: false, reason: "type-not-allowed" } });
    else {
      out.push({ index, verdict: { take: true } });
      room--;
    }
  });
  return { tooMany: false, files: out };
}

export const sizeKb = (bytes: number): string => `${(bytes / 1024).toFixed(1)} KB`;

const LOG_LIMIT = 120_000;
const REDACTED = "[redacted]";

/**
 * Removes what would let a reader act as the user: bearer and refresh tokens, access-token parameters,
 * stream addresses' tokens, API keys and the reading key.
 */
export function scrubLog(text: string): string {
  return text
    .replace(/(\bBearer\s+)[A-Za-z0-9._~+/=-]+/gi, `$1${REDACTED}`)
    .replace(/(["']?(?:access_?token|refresh_?token|accessToken|refreshToken|token|reading_?key|readingKey|api_?key|apiKey)["']?\s*[:=]\s*["']?)[^"'\s&,;}]+/gi, `$1${REDACTED}`)
    .replace(/([?&](?:access_token|token|stream_token|key|reading_key)=)[^&#\s"']+/gi, `$1${REDACTED}`)
    .replace(/(\/stream\/)[A-Za-z0-9]{20,}/g, `$1${REDACTED}`)
    .replace(/(\/stream-token\/)[A-Za-z0-9]{20,}/g, `$1${REDACTED}`)
    .replace(/\bqvpat_[A-Za-z0-9_-]+/g, REDACTED)
    .replace(/(memos_refresh=)[^;\s]+/g, `$1${REDACTED}`);
}

/** The shell's log first (when it gave lines), then the page's console; the last 120,000 characters, scrubbed. */
export function composeClientLog(appLines: readonly string[] | null, consoleText: string): string {
  const whole = appLines && appLines.length > 0 ? `${appLines.join("\n")}\n--- webview ---\n${consoleText}` : consoleText;
  const scrubbed = scrubLog(whole);
  return scrubbed.length > LOG_LIMIT ? scrubbed.slice(scrubbed.length - LOG_LIMIT) : scrubbed;
}

export function chromiumMajor(userAgent: string): number | null {
  const m = /Chrom(?:e|ium)\/(\d+)/.exec(userAgent);
  return m ? Number(m[1]) : null;
}

export function clientMeta(env: { platform: string; userAgent: string; href: string; language: string; supportsHas: boolean }): string {
  return JSON.stringify({
    platform: env.platform,
    userAgent: env.userAgent,
    href: scrubLog(env.href),
    language: env.language,
    chromiumMajor: chromiumMajor(env.userAgent),
    webviewDegraded: !env.supportsHas,
  });
}

/** YYYY-MM-DD HH:MM:SS in local time. */
export function stamp(ms: number): string {
  const d = new Date(ms);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

export const badgeCount = (n: number): string => (n > 99 ? "99+" : String(n));

export type DialogTarget = { view: "compose"; type?: unknown } | { view: "mine"; thread: string | null };

/** Which view an opening event asks for: the named thread, else a positive id's thread, else the list. */
export function mineTarget(detail: { feedbackId?: unknown; initialFeedbackName?: unknown } | null | undefined): DialogTarget {
  const name = detail?.initialFeedbackName;
  if (typeof name === "string" && /^feedbacks\/[1-9][0-9]*$/.test(name)) return { view: "mine", thread: name };
  const id = detail?.feedbackId;
  if (typeof id === "number" && Number.isInteger(id) && id > 0) return { view: "mine", thread: `feedbacks/${id}` };
  return { view: "mine", thread: null };
}
