// The headings of a memo's text: levels 1 to 4 outside fenced code, as the outline panels list them.

/** Up to three spaces, one to four "#", a space or tab, then the text (trailing white space not kept). */
export const HEADING_LINE = /^ {0,3}(#{1,4})[ \t]+(.+?)\s*$/;
/** Three backquotes or tildes after optional white space open or close a fenced block. */
export const FENCE_LINE = /^\s*(?:```|~~~)/;

export interface Heading {
  text: string;
  level: number;
  /** Index of the heading's line. */
  line: number;
  /** Offset of the line's start in the text with CR LF and CR turned into LF. */
  offset: number;
}

export function headingsOf(text: string): Heading[] {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  const out: Heading[] = [];
  let fenced = false;
  let offset = 0;
  lines.forEach((line, i) => {
    if (FENCE_LINE.test(line)) fenced = !fenced;
    else if (!fenced) {
      const m = HEADING_LINE.exec(line);
      if (m) out.push({ text: m[2], level: m[1].length, line: i, offset });
    }
    offset += line.length + 1;
  });
  return out;
}

/** Index of the last heading whose line starts at or before the position; -1 for none. A position that is
 *  not a finite number stands for the first heading. */
export function activeHeading(headings: readonly Heading[], position: number): number {
  if (headings.length === 0) return -1;
  if (!Number.isFinite(position)) return 0;
  let lo = 0;
  let hi = headings.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (headings[mid].offset <= position) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found;
}

/** A heading's text reduced for matching against rendered headings: wiki links to their alias (else
 *  target), links to their text, no emphasis or code marks, no white space. */
export function normaliseHeading(text: string): string {
  return text
    .replace(/\[\[([^\]|]*)(?:\|([^\]]*))?\]\]/g, (_m, target: string, alias?: string) => alias ?? target)
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/[*_`~#]/g, "")
    .replace(/\s+/g, "");
}
