// What a walk card shows as its body.
import { MARKER_PREFIXES } from "../../format/markers";

const IMAGE_LINE = /^\s*!\[[^\]\n]*\]\([^)\n]*\)\s*$/;

const isMarkerLine = (line: string) => {
  const t = line.trim();
  return t.endsWith("-->") && MARKER_PREFIXES.some((p) => t.startsWith(p)) && t.indexOf("-->") === t.length - 3;
};

/** The memo text without lines that are only an image or only an attachment marker. */
export function cardBody(content: string): string {
  return content
    .split("\n")
    .filter((line) => !IMAGE_LINE.test(line) && !isMarkerLine(line))
    .join("\n")
    .trim();
}

/** The index's preview without a leading heading, quote or list marker. */
export function plainPreview(preview: string): string {
  return preview.replace(/^\s*(?:#{1,6}\s+|>\s*|[-*+]\s+(?:\[[ xX]\]\s+)?|\d+[.)]\s+)/, "").trim();
}

/** Short month and day; the year too when it is not this year. */
export function cardDate(createdAtSec: number, locale: string, now = new Date()): string {
  const d = new Date(createdAtSec * 1000);
  const opts: Intl.DateTimeFormatOptions = { month: "short", day: "numeric" };
  if (d.getFullYear() !== now.getFullYear()) opts.year = "numeric";
  return d.toLocaleDateString(locale, opts);
}
