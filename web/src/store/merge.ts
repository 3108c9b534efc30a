// Three-way merge of memo texts (diff3, local first), with the resolution rules that settle most
// overlapping edits and conflict markers for the rest. Pure functions; the row side is merge-row.ts.

import { diffIds, LineInterner, type Hunk } from "./diff";

export const CONFLICT_OPEN = "<<<<<<< 本地";
export const CONFLICT_SEPARATOR = "=======";
export const CONFLICT_CLOSE = ">>>>>>> 服务器";

export interface MergeResult {
  content: string;
}

const isBlank = (line: string) => line.trim() === "";

function startsWith(lines: string[], prefix: string[]): boolean {
  if (prefix.length > lines.length) return false;
  for (let i = 0; i < prefix.length; i++) if (lines[i] !== prefix[i]) return false;
  return true;
}

function sameLines(a: string[], b: string[]): boolean {
  return a.length === b.length && startsWith(a, b);
}

/** Common head, P's middle, Q's middle, common tail: shared lines once, local side first. */
export function joinBothSides(p: string[], q: string[]): string[] {
  let head = 0;
  while (head < p.length && head < q.length && p[head] === q[head]) head++;
  let tail = 0;
  while (tail < p.length - head && tail < q.length - head && p[p.length - 1 - tail] === q[q.length - 1 - tail]) tail++;
  return [...p.slice(0, head), ...p.slice(head, p.length - tail), ...q.slice(head, q.length - tail), ...p.slice(p.length - tail)];
}

/** A side that extends the other wins unless it would bring back a base line the other removed. */
function extendsWithoutRevival(longer: string[], shorter: string[], base: Set<string>): boolean {
  if (!shorter.some((l) => !isBlank(l)) || !startsWith(longer, shorter)) return false;
  for (let i = shorter.length; i < longer.length; i++) {
    if (!isBlank(longer[i]) && base.has(longer[i])) return false;
  }
  return true;
}

export function resolveConflictBlock(local: string[], base: string[], server: string[]): string[] | null {
  if (!base.some((l) => !isBlank(l))) return joinBothSides(local, server);
  const baseSet = new Set(base);
  if (extendsWithoutRevival(local, server, baseSet)) return local;
  if (extendsWithoutRevival(server, local, baseSet)) return server;
  const localExtends = startsWith(local, base);
  const serverExtends = startsWith(server, base);
  if (localExtends && serverExtends) {
    return [...base, ...joinBothSides(local.slice(base.length), server.slice(base.length))];
  }
  if (serverExtends) return joinBothSides(local, server.slice(base.length));
  if (localExtends) return joinBothSides(server, local.slice(base.length));
  return null;
}

interface SideHunk extends Hunk {
  local: boolean;
}

function lineOffsets(lines: string[]): Int32Array {
  const off = new Int32Array(lines.length + 1);
  for (let i = 0; i < lines.length; i++) off[i + 1] = off[i] + lines[i].length + 1;
  return off;
}

export function mergeThreeWay(base: string, local: string, server: string): MergeResult {
  const baseLines = base.split("\n");
  const localLines = local.split("\n");
  const serverLines = server.split("\n");
  const interner = new LineInterner();
  const b = interner.intern(baseLines);
  const l = interner.intern(localLines);
  const s = interner.intern(serverLines);

  const localHunks = diffIds(b, l);
  const serverHunks = diffIds(b, s);
  // Both lists are sorted by old start; merge them, local first at an equal start.
  const hunks: SideHunk[] = [];
  let li = 0;
  let si = 0;
  while (li < localHunks.length || si < serverHunks.length) {
    if (si >= serverHunks.length || (li < localHunks.length && localHunks[li].oldStart <= serverHunks[si].oldStart)) {
      hunks.push({ ...localHunks[li++], local: true });
    } else {
      hunks.push({ ...serverHunks[si++], local: false });
    }
  }

  // The output is built from slices of whole-line runs (joined by "\n" at the end), not line by line.
  const pieces: string[] = [];
  const offsets = new Map<string[], Int32Array>();
  const pushRun = (text: string, lines: string[], from: number, to: number) => {
    if (to <= from) return;
    if (to - from === 1) {
      pieces.push(lines[from]);
      return;
    }
    let off = offsets.get(lines);
    if (!off) offsets.set(lines, (off = lineOffsets(lines)));
    pieces.push(text.slice(off[from], off[to] - 1));
  };
  const pushLines = (lines: string[]) => {
    for (const line of lines) pieces.push(line);
  };

  let basePos = 0;
  let k = 0;
  while (k < hunks.length) {
    const first = hunks[k];
    const start = first.oldStart;
    let end = start + first.oldLen;
    let last = k + 1;
    while (last < hunks.length && hunks[last].oldStart <= end) {
      end = Math.max(end, hunks[last].oldStart + hunks[last].oldLen);
      last++;
    }
    pushRun(base, baseLines, basePos, start);
    basePos = end;
    if (last === k + 1) {
      if (first.local) pushRun(local, localLines, first.newStart, first.newStart + first.newLen);
      else pushRun(server, serverLines, first.newStart, first.newStart + first.newLen);
    } else {
      const region = hunks.slice(k, last);
      const sideRange = (isLocal: boolean, lines: string[]): string[] => {
        const own = region.filter((h) => h.local === isLocal);
        const h0 = own[0];
        const h1 = own[own.length - 1];
        const from = h0.newStart - (h0.oldStart - start);
        const to = h1.newStart + h1.newLen + (end - (h1.oldStart + h1.oldLen));
        return lines.slice(from, to);
      };
      const L = sideRange(true, localLines);
      const S = sideRange(false, serverLines);
      if (sameLines(L, S)) {
        pushLines(L);
      } else {
        const O = baseLines.slice(start, end);
        const resolved = resolveConflictBlock(L, O, S);
        if (resolved) pushLines(resolved);
        else pushLines([CONFLICT_OPEN, ...L, CONFLICT_SEPARATOR, ...S, CONFLICT_CLOSE]);
      }
    }
    k = last;
  }
  pushRun(base, baseLines, basePos, baseLines.length);
  return { content: pieces.join("\n") };
}

/** Reduces every well-formed conflict block to its local side; null when the text holds no opening marker. */
export function stripConflictMarkers(text: string): string | null {
  const lines = text.split("\n");
  if (!lines.includes(CONFLICT_OPEN)) return null;
  const out: string[] = [];
  let i = 0;
  while (i < lines.length) {
    if (lines[i] !== CONFLICT_OPEN) {
      out.push(lines[i++]);
      continue;
    }
    const runStart = i;
    while (i < lines.length && lines[i] === CONFLICT_OPEN) i++;
    const k = i - runStart;
    const sep = lines.indexOf(CONFLICT_SEPARATOR, i);
    if (sep < 0) {
      out.push(...lines.slice(runStart));
      break;
    }
    let close = sep;
    let found = 0;
    while (found < k) {
      close = lines.indexOf(CONFLICT_CLOSE, close + 1);
      if (close < 0) break;
      found++;
    }
    if (found < k) {
      out.push(...lines.slice(runStart));
      break;
    }
    out.push(...lines.slice(i, sep));
    i = close + 1;
  }
  return out.join("\n");
}

/** Tags of merged text: every "#" followed by non-white-space, up to the next white space, first seen first. */
export function mergeContentTags(text: string): string {
  const tags: string[] = [];
  const seen = new Set<string>();
  for (const m of text.matchAll(/#(?=(\S+))/g)) {
    if (!seen.has(m[1])) {
      seen.add(m[1]);
      tags.push(m[1]);
    }
  }
  return JSON.stringify(tags);
}
