// Three-way merge of memo texts (diff3, local first), with the resolution rules that settle most
// overlapping edits and conflict markers for the rest. Pure functions; the row side is merge-row.ts.

import { mergedTextTags } from "../format";
import { cutLines, cutOf, diffCuts, entriesOf, entryCount, InternCache, type Cut, type Hunk } from "./diff";

export const CONFLICT_OPEN = "<<<<<<< 本地";
export const CONFLICT_SEPARATOR = "=======";
export const CONFLICT_CLOSE = ">>>>>>> 服务器";

export interface MergeResult {
  content: string;
}

const isBlank = (line: string) => line.trim() === "";

function startsWith(lines: readonly string[], prefix: readonly string[]): boolean {
  if (prefix.length > lines.length) return false;
  for (let i = 0; i < prefix.length; i++) if (lines[i] !== prefix[i]) return false;
  return true;
}

function sameLines(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && startsWith(a, b);
}

/** Common head, P's middle, Q's middle, common tail: shared lines once, local side first. */
export function joinBothSides(p: readonly string[], q: readonly string[]): string[] {
  let head = 0;
  while (head < p.length && head < q.length && p[head] === q[head]) head++;
  let tail = 0;
  while (tail < p.length - head && tail < q.length - head && p[p.length - 1 - tail] === q[q.length - 1 - tail]) tail++;
  return [...p.slice(0, head), ...p.slice(head, p.length - tail), ...q.slice(head, q.length - tail), ...p.slice(p.length - tail)];
}

/** A side that extends the other wins unless it would bring back a base line the other removed. */
function extendsWithoutRevival(longer: readonly string[], shorter: readonly string[], base: Set<string>): boolean {
  if (!shorter.some((l) => !isBlank(l)) || !startsWith(longer, shorter)) return false;
  for (let i = shorter.length; i < longer.length; i++) {
    if (!isBlank(longer[i]) && base.has(longer[i])) return false;
  }
  return true;
}

export function resolveConflictBlock(local: readonly string[], base: readonly string[], server: readonly string[]): string[] | null {
  if (!base.some((l) => !isBlank(l))) return joinBothSides(local, server);
  const baseSet = new Set(base);
  if (extendsWithoutRevival(local, server, baseSet)) return [...local];
  if (extendsWithoutRevival(server, local, baseSet)) return [...server];
  const localExtends = startsWith(local, base);
  const serverExtends = startsWith(server, base);
  if (localExtends && serverExtends) {
    return [...base, ...joinBothSides(local.slice(base.length), server.slice(base.length))];
  }
  if (serverExtends) return joinBothSides(local, server.slice(base.length));
  if (localExtends) return joinBothSides(server, local.slice(base.length));
  return null;
}

type Seq = readonly string[];

const isMarker = (line: string) => line === CONFLICT_OPEN || line === CONFLICT_SEPARATOR || line === CONFLICT_CLOSE;

const MARKERS = [CONFLICT_OPEN, CONFLICT_SEPARATOR, CONFLICT_CLOSE];

/** Offset of the next line from `from` on that is exactly `marker`, or -1. */
function nextMarkerLine(text: string, marker: string, from: number): number {
  for (let p = text.indexOf(marker, from); p >= 0; p = text.indexOf(marker, p + 1)) {
    const end = p + marker.length;
    if ((p === 0 || text.charCodeAt(p - 1) === 10) && (end === text.length || text.charCodeAt(end) === 10)) return p;
  }
  return -1;
}

/**
 * Conflict blocks of earlier merges: an opening marker line whose next marker lines are a separator and then
 * a closing marker. Answers [start, end) offset pairs in the text. Any other marker line (typed by hand, half
 * of a block, with a carriage return) belongs to no block and is an ordinary line. Found by searching the
 * text, so no line is made a string of its own.
 */
function blockSpans(text: string): number[] {
  const spans: number[] = [];
  // The next marker line of each kind at or after `from`; they are taken in text order.
  const next = [0, 0, 0];
  const seek = (kind: number, from: number) => {
    if (next[kind] >= 0 && next[kind] < from) next[kind] = nextMarkerLine(text, MARKERS[kind], from);
  };
  const first = (from: number) => {
    let kind = -1;
    for (let k = 0; k < 3; k++) {
      seek(k, from);
      if (next[k] >= 0 && (kind < 0 || next[k] < next[kind])) kind = k;
    }
    return kind;
  };
  for (let k = 0; k < 3; k++) next[k] = nextMarkerLine(text, MARKERS[k], 0);
  let from = 0;
  for (let kind = first(from); kind >= 0; kind = first(from)) {
    const open = next[kind];
    from = open + 1;
    if (kind !== 0 || first(from) !== 1 || first(next[1] + 1) !== 2) continue;
    const end = next[2] + CONFLICT_CLOSE.length;
    spans.push(open, end);
    from = end;
  }
  return spans;
}

/**
 * The units a text is merged in, as a cut of it: its lines, except that every block of an earlier merge is
 * one unit (its lines joined with "\n", so joining the units gives the text back). All three texts are cut alike, so a
 * merge never splits a block: a block one side changed is taken whole, and one both changed is merged half
 * by half or becomes part of a new block. Markers therefore always come out balanced and never nested.
 */
export function mergeUnits(text: string): Cut {
  const cut = cutLines(text);
  if (!text.includes(CONFLICT_OPEN)) return cut;
  const spans = blockSpans(text);
  if (spans.length === 0) return cut;
  // Drop the line starts inside blocks, so that each block is one entry.
  const starts = cut.starts;
  let w = 0;
  let k = 0;
  for (let r = 0; r < starts.length; r++) {
    const at = starts[r];
    while (k < spans.length && at > spans[k + 1]) k += 2;
    if (k < spans.length && at > spans[k]) continue;
    starts[w++] = at;
  }
  return { text, starts: starts.subarray(0, w) };
}

/** A plain line never holds "\n"; a block unit always does. */
const isBlock = (unit: string) => unit.includes("\n");

/** The two halves of a block unit. */
function halves(block: string): [string[], string[]] {
  const lines = block.split("\n");
  const sep = lines.indexOf(CONFLICT_SEPARATOR);
  return [lines.slice(1, sep), lines.slice(sep + 1, lines.length - 1)];
}

/** The lines of units with the markers of their blocks left out: what a side says, for a new block. */
function contentLines(units: Seq): string[] {
  const out: string[] = [];
  for (const u of units) {
    if (!isBlock(u)) out.push(u);
    else {
      const [l, s] = halves(u);
      out.push(...l, ...s);
    }
  }
  return out;
}

interface Merged {
  /** Output pieces, each one or more whole lines; joined with "\n" they give the text. */
  pieces: string[];
  /** New conflict blocks written. */
  conflicts: number;
}

/** diff3 over the entries of three cuts, local first; unchanged runs are copied as one slice each. */
function mergeSeqs(base: Cut, local: Cut, server: Cut): Merged {
  const cache = new InternCache();
  const lh = diffCuts(base, local, cache);
  const sh = diffCuts(base, server, cache);
  const pieces: string[] = [];
  let conflicts = 0;
  const cuts = [base, local, server];
  const pushRun = (which: 0 | 1 | 2, from: number, to: number) => {
    if (to <= from) return;
    const { text, starts } = cuts[which];
    pieces.push(text.slice(starts[from], starts[to] - 1));
  };
  const pushUnits = (us: Seq) => {
    for (const u of us) pieces.push(u);
  };

  let basePos = 0;
  let li = 0;
  let si = 0;
  while (li < lh.length || si < sh.length) {
    // Hunks in base order, local first at an equal start; a region takes every hunk that overlaps or
    // touches it in the base.
    const nextIsLocal = () => si >= sh.length || (li < lh.length && lh[li].oldStart <= sh[si].oldStart);
    const firstLocal = nextIsLocal();
    const first = firstLocal ? lh[li] : sh[si];
    const start = first.oldStart;
    let end = start + first.oldLen;
    const l0 = li;
    const s0 = si;
    if (firstLocal) li++;
    else si++;
    for (;;) {
      if (li >= lh.length && si >= sh.length) break;
      const h = nextIsLocal() ? lh[li] : sh[si];
      if (h.oldStart > end) break;
      end = Math.max(end, h.oldStart + h.oldLen);
      if (h === lh[li]) li++;
      else si++;
    }
    pushRun(0, basePos, start);
    basePos = end;
    if (li - l0 === 0) pushRun(2, first.newStart, first.newStart + first.newLen);
    else if (si - s0 === 0) pushRun(1, first.newStart, first.newStart + first.newLen);
    else {
      const sideRange = (hs: Hunk[], a: number, b: number, side: Cut): Seq => {
        const h0 = hs[a];
        const h1 = hs[b - 1];
        return entriesOf(side, h0.newStart - (h0.oldStart - start), h1.newStart + h1.newLen + (end - (h1.oldStart + h1.oldLen)));
      };
      const L = sideRange(lh, l0, li, local);
      const S = sideRange(sh, s0, si, server);
      if (sameLines(L, S)) pushUnits(L);
      else {
        const O = entriesOf(base, start, end);
        const resolved = mergeAsLines(L, O, S) ?? resolveConflictBlock(L, O, S) ?? mergeBlockHalves(L, O, S);
        if (resolved) pushUnits(resolved);
        else {
          conflicts++;
          pushUnits([CONFLICT_OPEN, ...contentLines(L), CONFLICT_SEPARATOR, ...contentLines(S), CONFLICT_CLOSE]);
        }
      }
    }
  }
  pushRun(0, basePos, entryCount(base));
  return { pieces, conflicts };
}

/** Every marker line sits in an opening, separator, closing sequence, with nothing nested. */
function wellFormed(lines: Seq): boolean {
  let state = 0;
  for (const line of lines) {
    if (!isMarker(line)) continue;
    if (line !== [CONFLICT_OPEN, CONFLICT_SEPARATOR, CONFLICT_CLOSE][state]) return false;
    state = (state + 1) % 3;
  }
  return state === 0;
}

const linesOf = (units: Seq): string[] => units.flatMap((u) => u.split("\n"));

/**
 * A region that holds a block of an earlier merge, merged line by line as the markers were ordinary lines:
 * the finest merge, so an edit next to a block (or inside one half) settles as it would in plain text.
 * Answers it unless it would leave markers unbalanced or nested.
 */
function mergeAsLines(L: Seq, O: Seq, S: Seq): string[] | null {
  if (!L.some(isBlock) && !O.some(isBlock) && !S.some(isBlock)) return null;
  const merged = mergeSeqs(cutOf(linesOf(O)), cutOf(linesOf(L)), cutOf(linesOf(S)));
  return merged.conflicts === 0 && wellFormed(linesOf(merged.pieces)) ? merged.pieces : null;
}

/**
 * One block of an earlier merge that both sides edited: merge its local halves and its server halves on
 * their own. Answers the block when both settle without a conflict, else none.
 */
function mergeBlockHalves(L: Seq, O: Seq, S: Seq): string[] | null {
  if (L.length !== 1 || O.length !== 1 || S.length !== 1 || !isBlock(L[0]) || !isBlock(O[0]) || !isBlock(S[0])) return null;
  const [ll, ls] = halves(L[0]);
  const [ol, os] = halves(O[0]);
  const [sl, ss] = halves(S[0]);
  const localHalf = mergeSeqs(cutOf(ol), cutOf(ll), cutOf(sl));
  const serverHalf = mergeSeqs(cutOf(os), cutOf(ls), cutOf(ss));
  if (localHalf.conflicts > 0 || serverHalf.conflicts > 0) return null;
  return [[CONFLICT_OPEN, ...localHalf.pieces, CONFLICT_SEPARATOR, ...serverHalf.pieces, CONFLICT_CLOSE].join("\n")];
}

/**
 * Merges two edited copies of a text against their common base. A text that carries blocks from an earlier
 * merge is merged as it stands, markers and both halves included: a block stays until the user edits it away.
 */
export function mergeThreeWay(base: string, local: string, server: string): MergeResult {
  return { content: mergeSeqs(mergeUnits(base), mergeUnits(local), mergeUnits(server)).pieces.join("\n") };
}

/**
 * @deprecated A merge takes the stored text as it stands (both halves of old blocks included), so there is
 * nothing to reduce: always none, which tells a caller to use the text unchanged.
 */
export function stripConflictMarkers(_text: string): string | null {
  return null;
}

/** The stored tag list (JSON) of merged text. */
export function mergeContentTags(text: string): string {
  return JSON.stringify(mergedTextTags(text));
}
