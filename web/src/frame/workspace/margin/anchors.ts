// Anchors of margin notes: the selected text as it reads in the content's normalised text, with the
// offset of the selection when the text occurs more than once, so the note finds the nearest occurrence
// again after the text around it changed.

export const ANCHOR_SEPARATOR = "\u001f";

export interface ReadAnchor {
  text: string;
  offset: number | null;
}

function occurrences(haystack: string, needle: string): number[] {
  const out: number[] = [];
  if (!needle) return out;
  for (let i = haystack.indexOf(needle); i !== -1; i = haystack.indexOf(needle, i + 1)) out.push(i);
  return out;
}

/** The stored anchor of a selection of `text` starting at `offset` in the normalised text. */
export function encodeAnchor(normalised: string, text: string, offset: number): string {
  return occurrences(normalised, text).length === 1 ? text : `${text}${ANCHOR_SEPARATOR}${offset}`;
}

export function readAnchor(anchor: string): ReadAnchor {
  const parts = anchor.split(ANCHOR_SEPARATOR);
  if (parts.length === 1) return { text: anchor, offset: null };
  const last = parts[parts.length - 1];
  if (/^[0-9]+$/.test(last)) return { text: parts.slice(0, -1).join(ANCHOR_SEPARATOR), offset: Number(last) };
  return { text: parts.slice(1).join(ANCHOR_SEPARATOR), offset: null };
}

/** Start and end (exclusive) of the anchor's text in the normalised text: nearest its offset, else the first. */
export function locateAnchor(normalised: string, anchor: string): [number, number] | null {
  const { text, offset } = readAnchor(anchor);
  const wanted = text.replace(/\s+/g, " ").trim();
  if (!wanted) return null;
  const found = occurrences(normalised, wanted);
  if (found.length === 0) return null;
  let best = found[0];
  if (offset !== null) {
    for (const at of found) if (Math.abs(at - offset) < Math.abs(best - offset)) best = at;
  }
  return [best, best + wanted.length];
}

/** Trims the selected span of the normalised text; null when nothing is left. */
export function trimmedSpan(normalised: string, start: number, end: number): [number, number] | null {
  while (start < end && normalised[start] === " ") start++;
  while (end > start && normalised[end - 1] === " ") end--;
  return start < end ? [start, end] : null;
}
