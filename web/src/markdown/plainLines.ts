// Long runs of plain lines, read by the parser as one line. The Markdown library spends about as much on
// every line of a paragraph as on a whole paragraph (a chunk, a token and a splice per line in each of
// its three passes), so 256 KB of short lines cost five times as much as 256 KB of prose. Inside a
// run of lines that hold only letters, digits and a few harmless marks, and that stands between blank
// lines, nothing can be syntax: the line breaks are swapped one for one with a rare space before the
// parse (every offset stays) and put back in the tree after it, lines and columns counted again.

import type { Root } from "mdast";
import type { Point } from "unist";
import { rewriteStrings } from "./inertMarks";

/** Runs shorter than this parse as they are. */
export const MIN_JOINED_LINES = 8;

// Spaces to the parser (so nothing around them reads differently from a line break); none is a space
// or tab, so no line-end trimming applies to them.
const STAND_INS = ["\u2007", "\u2008", "\u200A", "\u205F", "\u3000", "\u1680"];

// A letter first (no block starts there), then letters, digits, marks, single spaces and punctuation
// that no inline syntax uses; no "." or ":" (literal autolinks), no space at either end (hard breaks).
const PLAIN_LINE = /^\p{L}(?:[\p{L}\p{M}\p{N},;'"?!-]| (?! *$))*$/u;

export interface JoinedLines {
  /** The text to parse: same length, the line breaks inside long plain runs swapped. */
  text: string;
  /** Puts the line breaks back into every string of a tree parsed from `text` and fixes its positions. */
  restore(tree: Root): void;
}

/** Offsets where lines start, with the parser's line endings ("\r\n", "\r", "\n"). */
function lineStarts(text: string): number[] {
  const out = [0];
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 13 && text.charCodeAt(i + 1) === 10) i++;
    if (c === 10 || c === 13) out.push(i + 1);
  }
  return out;
}

/** Swaps the "\n" between the lines of each blank-bounded run of at least MIN_JOINED_LINES plain lines; null when none. */
export function joinPlainLines(text: string): JoinedLines | null {
  const standIn = STAND_INS.find((c) => !text.includes(c));
  if (standIn === undefined) return null;
  const swaps: number[] = [];
  // The line breaks of the current run, and whether it started after a blank line (or the text start).
  let run: number[] = [];
  let plain = 0;
  let afterBlank = true;
  const endRun = (blankFollows: boolean) => {
    if (blankFollows && plain >= MIN_JOINED_LINES) for (let k = 0; k < plain - 1; k++) swaps.push(run[k]);
    run = [];
    plain = 0;
  };
  let start = 0;
  while (start <= text.length) {
    let end = start;
    while (end < text.length && text.charCodeAt(end) !== 10 && text.charCodeAt(end) !== 13) end++;
    const line = text.slice(start, end);
    const lf = text.charCodeAt(end) === 10;
    if (line.trim() === "") {
      endRun(true);
      afterBlank = true;
    } else if ((afterBlank || plain > 0) && PLAIN_LINE.test(line)) {
      run.push(end);
      plain++;
      afterBlank = false;
      // Only "\n" is swapped; a run ends at any other line ending.
      if (end < text.length && !lf) {
        endRun(false);
      }
    } else {
      endRun(false);
      afterBlank = false;
    }
    if (end >= text.length) {
      endRun(true);
      break;
    }
    start = end + (text.charCodeAt(end) === 13 && text.charCodeAt(end + 1) === 10 ? 2 : 1);
  }
  if (swaps.length === 0) return null;

  let out = "";
  let last = 0;
  for (const i of swaps) {
    out += text.slice(last, i) + standIn;
    last = i + 1;
  }
  out += text.slice(last);
  const firstSwap = swaps[0];
  return {
    text: out,
    restore(tree: Root) {
      const starts = lineStarts(text);
      const point = (p: Point): Point => {
        const offset = p.offset ?? 0;
        if (offset <= firstSwap) return p;
        let lo = 0;
        let hi = starts.length - 1;
        while (lo < hi) {
          const mid = (lo + hi + 1) >> 1;
          if (starts[mid] <= offset) lo = mid;
          else hi = mid - 1;
        }
        return { line: lo + 1, column: offset - starts[lo] + 1, offset };
      };
      rewriteStrings(
        tree,
        (v) => (v.includes(standIn) ? v.replaceAll(standIn, "\n") : v),
        // New objects: the parser may share points between nodes.
        (p) => ({ start: point(p.start), end: point(p.end) }),
      );
    },
  };
}
