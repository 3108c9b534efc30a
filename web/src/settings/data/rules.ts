// The data section's rules, free of React: import sources and their file checks, the job's figures and
// texts, error codes, the dialog's next step after a poll, and export file names.

export type ImportFormat = "zip" | "enex" | "markdown";

export interface ImportSource {
  id: string;
  name: string;
  format: ImportFormat;
  icon: string;
}

export const IMPORT_SOURCES: readonly ImportSource[] = [
  { id: "obsidian", name: "Obsidian", format: "zip", icon: "/icons/import/obsidian.svg" },
  { id: "typora", name: "Typora", format: "zip", icon: "/icons/import/typora.png" },
  { id: "siyuan", name: "SiYuan", format: "zip", icon: "/icons/import/siyuan.svg" },
  { id: "bear", name: "Bear", format: "zip", icon: "/icons/import/bear.png" },
  { id: "flomo", name: "flomo", format: "zip", icon: "/icons/import/flomo.png" },
  { id: "evernote", name: "Evernote", format: "enex", icon: "/icons/import/evernote.svg" },
  { id: "markdown", name: "Markdown", format: "markdown", icon: "/icons/import/markdown.svg" },
];

export function sourceById(id: string): ImportSource | undefined {
  return IMPORT_SOURCES.find((s) => s.id === id);
}

export const FORMAT_RULES: Record<ImportFormat, { accept: string; endings: string[]; errorKey: string }> = {
  zip: { accept: ".zip,application/zip", endings: [".zip"], errorKey: "zip-only" },
  enex: { accept: ".enex,.zip,application/zip,text/xml", endings: [".zip", ".enex"], errorKey: "enex-only" },
  markdown: { accept: ".md,.markdown,.zip,application/zip,text/markdown", endings: [".zip", ".md", ".markdown"], errorKey: "md-only" },
};

/** Null when the name suits the format, else the message key (under the import prefix). */
export function fileNameError(name: string, format: ImportFormat): string | null {
  const lower = name.toLowerCase();
  const rule = FORMAT_RULES[format];
  return rule.endings.some((e) => lower.endsWith(e)) ? null : rule.errorKey;
}

export interface ImportJob {
  id: string;
  status: "PENDING" | "RUNNING" | "DONE" | "CANCELED" | "FAILED";
  source: string;
  filename: string;
  archiveSize: number;
  totalNotes: number;
  totalCards: number;
  totalTags: number;
  totalImages: number;
  totalAttachmentBytes: number;
  existingCards: number;
  unsupported: string[];
  processedNotes: number;
  processedCards: number;
  skippedCards: number;
  firstMemoUid?: string;
  finishedTs: number;
  updatedTs: number;
}

export const isActive = (job: Pick<ImportJob, "status">): boolean => job.status === "PENDING" || job.status === "RUNNING";

export function extensionBadge(filename: string): string {
  const lower = filename.toLowerCase();
  if (lower.endsWith(".enex")) return ".enex";
  if (lower.endsWith(".md") || lower.endsWith(".markdown")) return ".md";
  return ".zip";
}

export function shownFileName(filename: string, format: ImportFormat): string {
  if (filename) return filename;
  return format === "enex" ? "notes.enex" : format === "markdown" ? "notes.md" : "export.zip";
}

export function progressPercent(job: Pick<ImportJob, "totalCards" | "processedCards" | "skippedCards">): number {
  if (job.totalCards <= 0) return 0;
  return Math.min(100, Math.round(((job.processedCards + job.skippedCards) / job.totalCards) * 100));
}

export function pendingCards(job: Pick<ImportJob, "totalCards" | "processedCards" | "skippedCards">): number {
  return Math.max(0, job.totalCards - job.processedCards - job.skippedCards);
}

export function sizeText(bytes: number): string {
  if (!(bytes > 0)) return "0 MB";
  if (bytes < 1_048_576) {
    const k = Math.max(1, Math.round(bytes / 1024));
    return k >= 1024 ? "1 MB" : `${k} KB`;
  }
  const m = bytes / 1_048_576;
  if (m >= 1024) return `${(m / 1024).toFixed(1)} GB`;
  if (m >= 10) return `${Math.round(m)} MB`;
  return `${Math.max(1, Math.round(m))} MB`;
}

/** A failed import request as the page keeps it. */
export class NoteImportRequestError extends Error {
  constructor(
    readonly code: string,
    message: string,
    readonly status: number,
    readonly usedBytes?: number,
    readonly limitBytes?: number,
  ) {
    super(message);
    this.name = "NoteImportRequestError";
  }
}

/** From a non-success reply: code and message from its JSON body when present. */
export function importErrorOf(status: number, bodyText: string): NoteImportRequestError {
  let body: Record<string, unknown> | null = null;
  try {
    const parsed = JSON.parse(bodyText) as unknown;
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) body = parsed as Record<string, unknown>;
  } catch {
    // not JSON
  }
  const code = typeof body?.code === "string" && body.code ? body.code : "import_failed";
  const message = typeof body?.message === "string" && body.message ? body.message : `HTTP ${status}`;
  const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
  return new NoteImportRequestError(code, message, status, num(body?.usedBytes), num(body?.limitBytes));
}

const ERROR_KEYS: Record<string, string> = {
  unrecognized_archive: "error-invalid",
  archive_too_large: "error-too-large",
  note_too_large: "error-note-too-large",
  archive_expired: "error-expired",
  import_disabled: "error-disabled",
};

export function errorKey(code: string): string {
  return Object.hasOwn(ERROR_KEYS, code) ? ERROR_KEYS[code]! : "error-generic";
}

export type Step = "upload" | "precheck" | "importing" | "done" | "invalid" | "stopped" | "interrupted";

/** The step a polled job leads to from the importing step. */
export function stepAfterPoll(job: Pick<ImportJob, "status">): Step {
  if (job.status === "DONE") return "done";
  if (job.status === "CANCELED") return "stopped";
  if (job.status === "FAILED") return "interrupted";
  return "importing";
}

/** The line under the import buttons, by the latest job. */
export function lastJobLine(job: ImportJob, locale: string): { key: string; values: Record<string, string | number>; active: boolean } {
  switch (job.status) {
    case "DONE": {
      const ts = job.finishedTs || job.updatedTs;
      const date = new Date(ts * 1000).toLocaleDateString(locale, { month: "short", day: "numeric" });
      return { key: "last-done", values: { count: job.processedCards, date }, active: false };
    }
    case "RUNNING":
      return { key: "last-active", values: { done: job.processedCards + job.skippedCards, total: job.totalCards }, active: true };
    case "PENDING":
      return { key: "last-pending", values: {}, active: true };
    case "FAILED":
      return { key: "last-failed", values: {}, active: false };
    default:
      return { key: "last-canceled", values: { count: job.processedCards }, active: false };
  }
}

const pad = (n: number) => String(n).padStart(2, "0");

/** "prefix-YYYYMMDD-HHMMSS.zip" in local time. */
export function exportFileName(kind: "memos" | "full", at: Date): string {
  const stamp = `${at.getFullYear()}${pad(at.getMonth() + 1)}${pad(at.getDate())}-${pad(at.getHours())}${pad(at.getMinutes())}${pad(at.getSeconds())}`;
  return `${kind === "full" ? "quorvale-backup-" : "quorvale-export-"}${stamp}.zip`;
}

/** A failed download's toast: the error's own message when it is Chinese text, else the generic key. */
export function downloadFailureText(error: unknown, t: (key: string) => string): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return /[\u4e00-\u9fff]/.test(message) ? message : t("message.download-failed");
}
