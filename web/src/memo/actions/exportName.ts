// The file name a memo is exported under: its first line made fit for a file system.

export type ExportFormat = "html" | "docx" | "epub" | "pdf" | "markdown";

export const EXPORT_FORMATS: readonly ExportFormat[] = ["html", "docx", "epub", "pdf", "markdown"];

const EXTENSION: Record<ExportFormat, string> = { html: "html", docx: "docx", epub: "epub", pdf: "pdf", markdown: "md" };

/** The format's name in the export address ("md" for Markdown). */
export const exportFormatParam = (format: ExportFormat) => EXTENSION[format];

const cutCodePoints = (text: string, max: number) => Array.from(text).slice(0, max).join("");

/** The text without a leading byte-order mark and frontmatter block ("---" lines around it). */
function withoutHead(content: string): string {
  const text = content.startsWith("\ufeff") ? content.slice(1) : content;
  const lines = text.split(/\r\n|\r|\n/);
  if (lines[0]?.trim() !== "---") return lines.join("\n");
  const close = lines.findIndex((l, i) => i > 0 && l.trim() === "---");
  return close < 0 ? lines.join("\n") : lines.slice(close + 1).join("\n");
}

/** A line as plain words: marks at its head, emphasis and code marks gone, links reduced to their text. */
function plainLine(line: string): string {
  return line
    .replace(/^\s*(?:>\s*)*/, "")
    .replace(/^#{1,6}\s+/, "")
    .replace(/^(?:[-*+]|\d+[.)])\s+(?:\[[ xX]\]\s+)?/, "")
    .replace(/!?\[([^\]\n]*)\]\([^)\n]*\)/g, "$1")
    .replace(/\[\[(?:[^\]|\n]*\|)?([^\]\n]*)\]\]/g, "$1")
    .replace(/\*+|~~|`+/g, "")
    .replace(/(^|[^\p{L}\p{N}])_+|_+(?=[^\p{L}\p{N}]|$)/gu, "$1");
}

/** The title part of the name: the first non-blank line, at most 40 code points ("笔记" when none). */
export function exportTitle(content: string): string {
  const line = withoutHead(content)
    .split("\n")
    .find((l) => l.trim() !== "");
  if (line === undefined) return "笔记";
  const heading = /^\s{0,3}#{1,6}\s+(.*)$/.exec(line);
  const text = (heading ? heading[1] : plainLine(line)).replace(/\[\^[^\]\s]+\]/g, "").trim();
  return cutCodePoints(text, 40);
}

const trimDots = (s: string) => s.replace(/^\.+|\.+$/g, "");

/** The file name of a memo exported in `format`. */
export function exportFileName(content: string, format: ExportFormat): string {
  const safe = trimDots(exportTitle(content).replace(/[/\\:*?"<>|]/g, "_").trim());
  const base = trimDots(cutCodePoints(safe, 60)) || "note";
  return `${base}.${EXTENSION[format]}`;
}
