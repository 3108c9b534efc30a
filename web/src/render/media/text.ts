// Texts of the players and cards: times, sizes, the dock's ruler, document kinds.

const pad2 = (n: number) => String(n).padStart(2, "0");

/** Minutes (unpadded), ":" and two-digit seconds; "--:--" while the duration is unknown. */
export function clockText(seconds: number | null | undefined): string {
  if (seconds == null || !Number.isFinite(seconds) || seconds < 0) return "--:--";
  const s = Math.floor(seconds);
  return `${Math.floor(s / 60)}:${pad2(s % 60)}`;
}

/** The dock's large time: two-digit minutes, seconds and hundredths ("03:07.25"). */
export function dockClockText(seconds: number): string {
  const safe = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  const hundredths = Math.floor(safe * 100 + 1e-6);
  return `${pad2(Math.floor(hundredths / 6000))}:${pad2(Math.floor(hundredths / 100) % 60)}.${pad2(hundredths % 100)}`;
}

/** A video's length as "h:mm:ss" or "m:ss". */
export function videoDurationText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s % 60)}` : `${m}:${pad2(s % 60)}`;
}

/** The dock's ruler: a tick every 10 s, every 20 s past 90 s, labelled "00:" + mm + ":" + ss. */
export function rulerTicks(duration: number): Array<{ at: number; label: string }> {
  if (!(duration > 0) || !Number.isFinite(duration)) return [];
  const step = duration > 90 ? 20 : 10;
  const out: Array<{ at: number; label: string }> = [];
  for (let at = 0; at <= duration; at += step) out.push({ at, label: `00:${pad2(Math.floor(at / 60))}:${pad2(at % 60)}` });
  return out;
}

const UNITS = ["B", "KB", "MB", "GB", "TB"];

/** A file card's size: "0 B", plain digits for bytes, else one decimal of the largest fitting unit. */
export function fileSizeText(bytes: number): string {
  if (!(bytes > 0)) return "0 B";
  let k = 0;
  while (k < UNITS.length - 1 && bytes >= 1024 ** (k + 1)) k++;
  return k === 0 ? `${Math.floor(bytes)} B` : `${(bytes / 1024 ** k).toFixed(1)} ${UNITS[k]}`;
}

export type DocumentKind = "markdown" | "html" | "text";

const BY_EXTENSION: Record<string, DocumentKind> = {
  md: "markdown",
  markdown: "markdown",
  mdown: "markdown",
  html: "html",
  htm: "html",
  txt: "text",
  json: "text",
  csv: "text",
  log: "text",
  yaml: "text",
  yml: "text",
};

/** How a file can be previewed, or null when it cannot (it downloads instead). */
export function documentKind(type: string, filename: string): DocumentKind | null {
  const t = (type ?? "").toLowerCase().split(";")[0]!.trim();
  if (t === "" || t === "application/octet-stream" || t === "text/plain") {
    const dot = filename.lastIndexOf(".");
    return dot < 0 ? null : (BY_EXTENSION[filename.slice(dot + 1).toLowerCase()] ?? null);
  }
  if (t === "text/markdown" || t === "text/x-markdown") return "markdown";
  if (t === "text/html") return "html";
  if (t.startsWith("text/") || t === "application/json" || t === "application/yaml" || t === "application/x-yaml") return "text";
  return null;
}
