// Marks that can never be syntax, hidden from the parser. The Markdown library spends a token (and
// on some shapes a scan back over the paragraph) on every "[", "]" and "(" it meets: a paragraph of
// 256 KB of "[", "[a](" or "]" takes seconds to minutes; and it pairs emphasis marks with a splice of
// the block's events. The brackets that cannot open or close a link, an image, a reference or a
// footnote call, and the emphasis marks of a block beyond a cap, are swapped one for one with rare
// punctuation before the parse (so every position stays) and swapped back in the tree after it.

import type { Root } from "mdast";
import type { Position } from "unist";

// Punctuation to the parser (as "[", "]" and "(" are), so emphasis flanking reads the same.
const STAND_INS = ["\uFE5D", "\uFE5E", "\uFE59", "\u301A", "\u301B", "\u2E22", "\u2E23", "\u27E6", "\u27E7", "\u2E24", "\u2E25", "\uFE5A", "\u2E26", "\u2E27", "\u2E28", "\u2E29"];
/** The characters swapped, by their code in the swap table (1 …). */
const SWAPPED = ["[", "]", "(", "*", "_", "~"];

/**
 * Emphasis and strike marks the parser reads per block; the marks after these are read as text. The
 * library pairs marks with a splice over the block's whole event list each time, so a block of
 * "a*a*a*…" costs the square of its length (128 KB: minutes). No memo block needs a thousand.
 */
export const MAX_EMPHASIS_MARKS = 1000;

const OPEN = 91; // [
const CLOSE = 93; // ]
const PAREN = 40; // (
const PAREN_CLOSE = 41; // )

/** Inside a label, these may hide a bracket from the parser (code, HTML, autolinks, math, escapes, table cells). */
const HIDERS = new Set([96, 60, 62, 36, 92, 124]);

const isLineEnd = (c: number) => c === 10 || c === 13;
const isBlankAt = (text: string, from: number, to: number) => {
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c !== 32 && c !== 9) return false;
  }
  return true;
};
const isSpace = (c: number) => c === 32 || c === 9 || c === 10 || c === 13;

/** Blocks of the text: runs of lines between blank lines (no label spans a blank line). */
function blocks(text: string): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  let blockStart = -1;
  let start = 0;
  while (start <= text.length) {
    let end = start;
    while (end < text.length && !isLineEnd(text.charCodeAt(end))) end++;
    if (isBlankAt(text, start, end)) {
      if (blockStart !== -1) out.push([blockStart, start]);
      blockStart = -1;
    } else if (blockStart === -1) blockStart = start;
    if (end >= text.length) break;
    start = end + (text.charCodeAt(end) === 13 && text.charCodeAt(end + 1) === 10 ? 2 : 1);
  }
  if (blockStart !== -1) out.push([blockStart, text.length]);
  return out;
}

/**
 * Characters inside a literal autolink ("www.", "http://", "https://" up to the next space or "<"): the
 * parser reads brackets and parentheses there by rules of their own.
 */
function literalLinkSpans(text: string): Uint8Array | null {
  const re = /www\.|https?:\/\//gi;
  let marks: Uint8Array | null = null;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    marks ??= new Uint8Array(text.length);
    let i = m.index;
    while (i < text.length && !isSpace(text.charCodeAt(i)) && text.charCodeAt(i) !== 60) marks[i++] = 1;
    re.lastIndex = Math.max(re.lastIndex, i);
  }
  return marks;
}

/** Whether the character at i is escaped by an odd run of backslashes. */
function escaped(text: string, i: number): boolean {
  let n = 0;
  while (i - n - 1 >= 0 && text.charCodeAt(i - n - 1) === 92) n++;
  return n % 2 === 1;
}

/** Brackets of CDATA ("<![CDATA[" … "]]>"), which HTML blocks read by their brackets. */
function cdataBracket(text: string, i: number): boolean {
  const c = text.charCodeAt(i);
  if (c === OPEN) return text.startsWith("<!", i - 2) || text.startsWith("<![CDATA", i - 8);
  return text.startsWith("]]>", i) || text.startsWith("]>", i);
}

/** Characters of e-mail autolinks (the parser reads "_" there as part of the address). */
function emailSpans(text: string): Uint8Array | null {
  let marks: Uint8Array | null = null;
  const atext = (c: number) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 46 || c === 43 || c === 45 || c === 95;
  for (let at = text.indexOf("@"); at !== -1; at = text.indexOf("@", at + 1)) {
    marks ??= new Uint8Array(text.length);
    if (marks[at]) continue;
    marks[at] = 1;
    for (let i = at - 1; i >= 0 && !marks[i] && atext(text.charCodeAt(i)); i--) marks[i] = 1;
    let i = at + 1;
    while (i < text.length && atext(text.charCodeAt(i))) marks[i++] = 1;
  }
  return marks;
}

const EMPHASIS = new Map([
  [42, 4],
  [95, 5],
  [126, 6],
]);
const isLetter = (c: number) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c > 127;

/**
 * Marks the emphasis and strike marks of each block beyond MAX_EMPHASIS_MARKS to be read as text. Only
 * marks after a letter on their line: line starts hold list bullets, rules and fences.
 */
function capEmphasis(text: string, literal: Uint8Array | null, swap: Uint8Array): boolean {
  let count = 0;
  for (let i = 0; i < text.length && count <= MAX_EMPHASIS_MARKS; i++) if (EMPHASIS.has(text.charCodeAt(i))) count++;
  if (count <= MAX_EMPHASIS_MARKS) return false;
  const email = emailSpans(text);
  let any = false;
  for (const [from, to] of blocks(text)) {
    let marks = 0;
    let letter = false;
    for (let i = from; i < to; i++) {
      const c = text.charCodeAt(i);
      if (isLineEnd(c)) letter = false;
      else if (isLetter(c)) letter = true;
      const code = EMPHASIS.get(c);
      if (code === undefined || !letter || escaped(text, i)) continue;
      if (++marks <= MAX_EMPHASIS_MARKS || (literal !== null && literal[i] === 1) || (email !== null && email[i] === 1)) continue;
      swap[i] = code;
      any = true;
    }
  }
  return any;
}

export interface HiddenMarks {
  /** The text to parse: same length, brackets that cannot be syntax swapped for stand-ins. */
  text: string;
  /** Puts the original characters back into every string of a tree parsed from `text`. */
  restore(tree: Root): void;
}

export interface LabelsDefined {
  /** Whether the text may define link references ("[x]: …"). */
  links: boolean;
  /** Whether the text may define footnotes ("[^x]: …"). */
  notes: boolean;
}

/**
 * Finds the "[", "]" and "(" of `text` that cannot be syntax and swaps them for stand-ins:
 * - "(" with no ")" after it before the next blank line (no link destination can close);
 * - a "[" … "]" pair (paired as the parser pairs them) whose "]" is followed by neither "(" nor "[",
 *   when no reference of its kind is defined: it can only be a reference, and none resolves (a task
 *   box "[ ]"/"[x]" stays); pairs whose label holds code, HTML, math, an escape or a cell border stay;
 * - "]" with no "[" before it in its block, and "[" with no remaining "]" (nor literal autolink) after
 *   it in its block.
 * Escaped brackets, CDATA brackets and those inside literal autolinks are never swapped. Emphasis and
 * strike marks beyond MAX_EMPHASIS_MARKS in a block are swapped too (read as text).
 * Returns null when nothing is swapped (or no stand-ins are free).
 */
export function hideInertMarks(text: string, defined: LabelsDefined): HiddenMarks | null {
  const literal = literalLinkSpans(text);
  const free = STAND_INS.filter((c) => !text.includes(c));
  if (free.length < SWAPPED.length) return null;
  const swap = new Uint8Array(text.length); // 1 + index in SWAPPED
  let any = capEmphasis(text, literal, swap);
  const keep = (i: number) => (literal !== null && literal[i] === 1) || escaped(text, i);
  // Hiders in a label: prefix counts, so a label is checked in constant time.
  const hiders = new Uint32Array(text.length + 1);
  for (let i = 0; i < text.length; i++) {
    hiders[i + 1] = hiders[i] + (HIDERS.has(text.charCodeAt(i)) || (literal !== null && literal[i] === 1) ? 1 : 0);
  }

  for (const [from, to] of text.includes("[") || text.includes("]") ? blocks(text) : []) {
    // "(" that no ")" follows.
    let closeParen = false;
    for (let i = to - 1; i >= from; i--) {
      const c = text.charCodeAt(i);
      if (c === PAREN_CLOSE) closeParen = true;
      else if (c === PAREN && !closeParen && !keep(i)) {
        swap[i] = 3;
        any = true;
      }
    }
    // Pairs that can only be undefined references; "]" with no "[" before it.
    const stack: number[] = [];
    let openSeen = false;
    for (let i = from; i < to; i++) {
      const c = text.charCodeAt(i);
      if (c === OPEN) {
        openSeen = true;
        if (!escaped(text, i)) stack.push(i);
        continue;
      }
      if (c !== CLOSE || escaped(text, i)) continue;
      if (!openSeen) {
        if (!keep(i) && !cdataBracket(text, i)) {
          swap[i] = 2;
          any = true;
        }
        continue;
      }
      const o = stack.pop();
      if (o === undefined) continue;
      const next = text.charCodeAt(i + 1);
      if ((next === PAREN && swap[i + 1] !== 3) || next === OPEN) continue;
      const note = text.charCodeAt(o + 1) === 94; // ^
      if (note ? defined.notes : defined.links) continue;
      if (i - o === 2 && " \txX".includes(text[o + 1])) continue;
      if (hiders[i] - hiders[o + 1] > 0 || keep(o) || keep(i) || cdataBracket(text, o) || cdataBracket(text, i)) continue;
      swap[o] = 1;
      swap[i] = 2;
      any = true;
    }
    // "[" that no remaining "]" follows. An open "[" also keeps the parser from reading a literal
    // autolink after it (the link is then found on the tree, without a position): such stay.
    let closeLeft = false;
    for (let i = to - 1; i >= from; i--) {
      const c = text.charCodeAt(i);
      if ((c === CLOSE && swap[i] !== 2) || (literal !== null && literal[i] === 1)) closeLeft = true;
      else if (c === OPEN && swap[i] === 0 && !closeLeft && !keep(i) && !cdataBracket(text, i)) {
        swap[i] = 1;
        any = true;
      }
    }
  }
  if (!any) return null;

  let out = "";
  let last = 0;
  for (let i = 0; i < text.length; i++) {
    if (swap[i] === 0) continue;
    out += text.slice(last, i) + free[swap[i] - 1];
    last = i + 1;
  }
  out += text.slice(last);
  const standIns = free.slice(0, SWAPPED.length).join("");
  const back = new RegExp(`[${standIns}]`, "g");
  const holds = new RegExp(`[${standIns}]`);
  const original = new Map(SWAPPED.map((c, k) => [free[k], c]));
  const put = (s: string) => s.replace(back, (c) => original.get(c)!);
  return {
    text: out,
    restore(tree: Root) {
      rewriteStrings(tree, (v) => (holds.test(v) ? put(v) : v));
    },
  };
}

/**
 * Rewrites every string of a tree but node types, also those the converter's data holds (a formula's
 * element), and each position when `position` is given.
 */
export function rewriteStrings(tree: Root, string: (v: string) => string, position?: (p: Position) => Position): void {
  const stack: object[] = [tree];
  while (stack.length > 0) {
    const node = stack.pop()! as Record<string, unknown>;
    for (const key of Object.keys(node)) {
      const v = node[key];
      if (typeof v === "string") {
        if (key !== "type") node[key] = string(v);
      } else if (key === "position") {
        if (v && position) node.position = position(v as Position);
      } else if (v !== null && typeof v === "object") stack.push(v);
    }
  }
}
