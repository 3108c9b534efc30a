// Line diff (Myers). A small edit distance takes the greedy forward search on the lines as strings and
// walks its trace back: it reads each common line about once, and hashing every line into a table would
// cost more than that. A larger one interns the lines to integers (mismatches, which then dominate, get
// cheap) and takes the linear-space middle-snake bisection, which past a cost bound settles for the
// furthest-reaching split instead of the minimal one (as common diff tools do), so pathological inputs stay
// near-linear. The result is always a valid diff.

export interface Hunk {
  /** Start and length in the old text (length 0: a pure insertion before `oldStart`). */
  oldStart: number;
  oldLen: number;
  /** Start and length of the replacing lines in the new text. */
  newStart: number;
  newLen: number;
}

type Seq = readonly string[];

const MIN_COST = 1024;

/**
 * Past this many edits the greedy search on strings gives way to interning and the bisection: its d²/2
 * steps each end in a string mismatch, which costs several times an integer one, while interning costs a
 * hash per line; its trace also holds d²/2 entries.
 */
function greedyLimit(lines: number): number {
  return Math.min(2048, Math.max(64, Math.ceil(3 * Math.sqrt(lines))));
}

function maxCost(total: number): number {
  let c = 1;
  while (c * c < total) c <<= 1;
  return Math.max(MIN_COST, c);
}

/** Walks a greedy search's trace back from its end: each step came down (a line of b inserted) or across. */
function walkBack(trace: Int32Array, d: number, k: number, off1: number, off2: number, changedA: Uint8Array, changedB: Uint8Array): void {
  for (let dd = d; dd > 0; dd--) {
    const p = ((dd - 1) * dd) / 2;
    const down = k === -dd || (k !== dd && trace[p + (k - 1 + dd - 1) / 2] < trace[p + (k + 1 + dd - 1) / 2]);
    const pk = down ? k + 1 : k - 1;
    const px = trace[p + (pk + dd - 1) / 2];
    if (down) changedB[off2 + px - pk] = 1;
    else changedA[off1 + px] = 1;
    k = pk;
  }
}

/**
 * Greedy forward search between the common head and tail, keeping the furthest x of every diagonal at every
 * step. Marks the changed lines and answers true, or answers false (marking nothing) when the edit distance
 * exceeds the limit.
 */
function greedy(a: Seq, b: Seq, changedA: Uint8Array, changedB: Uint8Array): boolean {
  let off1 = 0;
  let off2 = 0;
  let lim1 = a.length;
  let lim2 = b.length;
  while (off1 < lim1 && off2 < lim2 && a[off1] === b[off2]) {
    off1++;
    off2++;
  }
  while (off1 < lim1 && off2 < lim2 && a[lim1 - 1] === b[lim2 - 1]) {
    lim1--;
    lim2--;
  }
  if (off1 === lim1 || off2 === lim2) {
    // Only insertions or only deletions are left.
    changedB.fill(1, off2, lim2);
    changedA.fill(1, off1, lim1);
    return true;
  }
  const n = lim1 - off1;
  const m = lim2 - off2;
  const limit = Math.min(n + m, greedyLimit(n + m));
  // Step d keeps d + 1 diagonals (k = -d, -d + 2, ..., d) at trace[d(d+1)/2 + (k + d)/2].
  let trace = new Int32Array(Math.min(((limit + 1) * (limit + 2)) / 2, 1024));
  for (let d = 0; d <= limit; d++) {
    const row = (d * (d + 1)) / 2;
    if (row + d + 1 > trace.length) {
      const grown = new Int32Array(Math.min(((limit + 1) * (limit + 2)) / 2, trace.length * 2 + d + 1));
      grown.set(trace);
      trace = grown;
    }
    const prev = ((d - 1) * d) / 2;
    let reach = 0;
    for (let k = -d; k <= d; k += 2) {
      let x: number;
      if (d === 0) x = 0;
      else if (k === -d || (k !== d && trace[prev + (k - 1 + d - 1) / 2] < trace[prev + (k + 1 + d - 1) / 2])) {
        x = trace[prev + (k + 1 + d - 1) / 2];
      } else x = trace[prev + (k - 1 + d - 1) / 2] + 1;
      let y = x - k;
      while (x < n && y < m && a[off1 + x] === b[off2 + y]) {
        x++;
        y++;
      }
      trace[row + (k + d) / 2] = x;
      if (x + y > reach) reach = x + y;
      if (x >= n && y >= m) {
        walkBack(trace, d, k, off1, off2, changedA, changedB);
        return true;
      }
    }
    // Edits spread over the text: d edits reached about d / D of the way. Give up early when that points
    // past the limit, rather than after limit² / 2 steps.
    if (d >= 32 && (d & (d - 1)) === 0 && d * (n + m) > limit * Math.max(reach, 1)) return false;
  }
  return false;
}

/**
 * A text cut into entries, kept as offsets: entry i is text.slice(starts[i], starts[i + 1] - 1), and the
 * entries joined with "\n" give the text. Entries are lines, or several lines taken as one (a merge's
 * blocks). Compared as slices, equal runs a few slices at a time: no string per line is made, which in
 * WebKit's engine costs more than the comparisons.
 */
export interface Cut {
  text: string;
  /** One start per entry and one more, the text's length + 1. */
  starts: Int32Array;
}

export const entryCount = (c: Cut) => c.starts.length - 1;

/** Entries [from, to) as strings. */
export function entriesOf(c: Cut, from = 0, to = entryCount(c)): string[] {
  const out: string[] = [];
  for (let i = from; i < to; i++) out.push(c.text.slice(c.starts[i], c.starts[i + 1] - 1));
  return out;
}

let scratch = new Int32Array(1024);

/** The text cut into its lines. */
export function cutLines(text: string): Cut {
  let k = 0;
  for (let p = text.indexOf("\n"); p >= 0; p = text.indexOf("\n", p + 1)) {
    if (k + 2 >= scratch.length) {
      const grown = new Int32Array(scratch.length * 2);
      grown.set(scratch);
      scratch = grown;
    }
    scratch[++k] = p + 1;
  }
  scratch[++k] = text.length + 1;
  const starts = scratch.slice(0, k + 1);
  // Kept for the next text, unless an unusually long one grew it.
  if (scratch.length > 1 << 17) scratch = new Int32Array(1024);
  return { text, starts };
}

/** Entries already apart, as a cut of their join. */
export function cutOf(entries: Seq): Cut {
  const starts = new Int32Array(entries.length + 1);
  for (let i = 0; i < entries.length; i++) starts[i + 1] = starts[i] + entries[i].length + 1;
  return { text: entries.join("\n"), starts };
}

/**
 * Whether `count` entries from a's i and b's j on are equal, as one slice of each text. Entries joined alike
 * compare alike: a line holds no "\n", and an entry of several lines (a merge's block) is fixed by its lines.
 */
function sameSpan(a: Cut, b: Cut, i: number, j: number, count: number): boolean {
  const a0 = a.starts[i];
  const b0 = b.starts[j];
  // Without the "\n" after the last entry: the text's last entry has none.
  const len = a.starts[i + count] - 1 - a0;
  return len === b.starts[j + count] - 1 - b0 && a.text.slice(a0, a0 + len) === b.text.slice(b0, b0 + len);
}

/** How many entries from a's i and b's j on are equal, at most `max`: spans doubling, then halving. */
function forwardRun(a: Cut, b: Cut, i: number, j: number, max: number): number {
  let k = 0;
  let step = 1;
  let growing = true;
  for (;;) {
    const count = Math.min(step, max - k);
    if (count === 0) return k;
    if (sameSpan(a, b, i + k, j + k, count)) {
      k += count;
      if (growing) step *= 2;
    } else if (count === 1) return k;
    else {
      growing = false;
      step = count >> 1;
    }
  }
}

/** How many entries before a's i and b's j are equal, at most `max`. */
function backwardRun(a: Cut, b: Cut, i: number, j: number, max: number): number {
  let k = 0;
  let step = 1;
  let growing = true;
  for (;;) {
    const count = Math.min(step, max - k);
    if (count === 0) return k;
    if (sameSpan(a, b, i - k - count, j - k - count, count)) {
      k += count;
      if (growing) step *= 2;
    } else if (count === 1) return k;
    else {
      growing = false;
      step = count >> 1;
    }
  }
}

/** `greedy` over two cuts, runs of equal entries compared as spans. */
function greedyCuts(a: Cut, b: Cut, changedA: Uint8Array, changedB: Uint8Array): boolean {
  const head = forwardRun(a, b, 0, 0, Math.min(entryCount(a), entryCount(b)));
  const tail = backwardRun(a, b, entryCount(a), entryCount(b), Math.min(entryCount(a), entryCount(b)) - head);
  const off1 = head;
  const off2 = head;
  const lim1 = entryCount(a) - tail;
  const lim2 = entryCount(b) - tail;
  if (off1 === lim1 || off2 === lim2) {
    changedB.fill(1, off2, lim2);
    changedA.fill(1, off1, lim1);
    return true;
  }
  const n = lim1 - off1;
  const m = lim2 - off2;
  const limit = Math.min(n + m, greedyLimit(n + m));
  let trace = new Int32Array(Math.min(((limit + 1) * (limit + 2)) / 2, 1024));
  for (let d = 0; d <= limit; d++) {
    const row = (d * (d + 1)) / 2;
    if (row + d + 1 > trace.length) {
      const grown = new Int32Array(Math.min(((limit + 1) * (limit + 2)) / 2, trace.length * 2 + d + 1));
      grown.set(trace);
      trace = grown;
    }
    const prev = ((d - 1) * d) / 2;
    let reach = 0;
    for (let k = -d; k <= d; k += 2) {
      let x: number;
      if (d === 0) x = 0;
      else if (k === -d || (k !== d && trace[prev + (k - 1 + d - 1) / 2] < trace[prev + (k + 1 + d - 1) / 2])) {
        x = trace[prev + (k + 1 + d - 1) / 2];
      } else x = trace[prev + (k - 1 + d - 1) / 2] + 1;
      let y = x - k;
      if (x < n && y < m) {
        const run = forwardRun(a, b, off1 + x, off2 + y, Math.min(n - x, m - y));
        x += run;
        y += run;
      }
      trace[row + (k + d) / 2] = x;
      if (x + y > reach) reach = x + y;
      if (x >= n && y >= m) {
        walkBack(trace, d, k, off1, off2, changedA, changedB);
        return true;
      }
    }
    if (d >= 32 && (d & (d - 1)) === 0 && d * (n + m) > limit * Math.max(reach, 1)) return false;
  }
  return false;
}

interface Split {
  i1: number;
  i2: number;
}

/**
 * Gives every distinct line one integer. Diffs that share a cache share the numbering and intern a
 * sequence once (a three-way merge diffs the same base twice).
 */
export class InternCache {
  private ids = new Map<string, number>();
  private done = new Map<object, Int32Array>();
  intern(lines: Seq): Int32Array {
    let out = this.done.get(lines);
    if (out) return out;
    out = new Int32Array(lines.length);
    for (let i = 0; i < lines.length; i++) {
      let id = this.ids.get(lines[i]);
      if (id === undefined) this.ids.set(lines[i], (id = this.ids.size));
      out[i] = id;
    }
    this.done.set(lines, out);
    return out;
  }
  internCut(c: Cut): Int32Array {
    let out = this.done.get(c);
    if (!out) this.done.set(c, (out = this.intern(entriesOf(c))));
    return out;
  }
}

/** Middle-snake bisection over whole integer sequences; marks the changed entries. */
function bisect(a: Int32Array, b: Int32Array, changedA: Uint8Array, changedB: Uint8Array): void {
  const n = a.length;
  const m = b.length;
  const size = n + m + 3;
  const offset = m + 1;
  const kvdf = new Int32Array(size);
  const kvdb = new Int32Array(size);
  const mxcost = maxCost(size);
  const BIG = 0x7fffffff;

  const split = (off1: number, lim1: number, off2: number, lim2: number): Split => {
    const dmin = off1 - lim2;
    const dmax = lim1 - off2;
    const fmid = off1 - off2;
    const bmid = lim1 - lim2;
    const odd = ((fmid - bmid) & 1) !== 0;
    let fmin = fmid;
    let fmax = fmid;
    let bmin = bmid;
    let bmax = bmid;
    kvdf[fmid + offset] = off1;
    kvdb[bmid + offset] = lim1;
    for (let ec = 1; ; ec++) {
      if (fmin > dmin) kvdf[--fmin - 1 + offset] = -1;
      else ++fmin;
      if (fmax < dmax) kvdf[++fmax + 1 + offset] = -1;
      else --fmax;
      for (let d = fmax; d >= fmin; d -= 2) {
        let i1 = kvdf[d - 1 + offset] >= kvdf[d + 1 + offset] ? kvdf[d - 1 + offset] + 1 : kvdf[d + 1 + offset];
        let i2 = i1 - d;
        while (i1 < lim1 && i2 < lim2 && a[i1] === b[i2]) {
          i1++;
          i2++;
        }
        kvdf[d + offset] = i1;
        if (odd && bmin <= d && d <= bmax && kvdb[d + offset] <= i1) return { i1, i2 };
      }
      if (bmin > dmin) kvdb[--bmin - 1 + offset] = BIG;
      else ++bmin;
      if (bmax < dmax) kvdb[++bmax + 1 + offset] = BIG;
      else --bmax;
      for (let d = bmax; d >= bmin; d -= 2) {
        let i1 = kvdb[d - 1 + offset] < kvdb[d + 1 + offset] ? kvdb[d - 1 + offset] : kvdb[d + 1 + offset] - 1;
        let i2 = i1 - d;
        while (i1 > off1 && i2 > off2 && a[i1 - 1] === b[i2 - 1]) {
          i1--;
          i2--;
        }
        kvdb[d + offset] = i1;
        if (!odd && fmin <= d && d <= fmax && i1 <= kvdf[d + offset]) return { i1, i2 };
      }
      if (ec >= mxcost) {
        let fbest = -1;
        let fbest1 = -1;
        for (let d = fmax; d >= fmin; d -= 2) {
          let i1 = Math.min(kvdf[d + offset], lim1);
          let i2 = i1 - d;
          if (lim2 < i2) {
            i1 = lim2 + d;
            i2 = lim2;
          }
          if (fbest < i1 + i2) {
            fbest = i1 + i2;
            fbest1 = i1;
          }
        }
        let bbest = BIG;
        let bbest1 = BIG;
        for (let d = bmax; d >= bmin; d -= 2) {
          let i1 = Math.max(off1, kvdb[d + offset]);
          let i2 = i1 - d;
          if (i2 < off2) {
            i1 = off2 + d;
            i2 = off2;
          }
          if (i1 + i2 < bbest) {
            bbest = i1 + i2;
            bbest1 = i1;
          }
        }
        if (lim1 + lim2 - bbest < fbest - (off1 + off2)) return { i1: fbest1, i2: fbest - fbest1 };
        return { i1: bbest1, i2: bbest - bbest1 };
      }
    }
  };

  // Explicit stack instead of recursion: deep splits must not overflow the call stack.
  const stack: number[] = [0, n, 0, m];
  while (stack.length) {
    let lim2 = stack.pop()!;
    let off2 = stack.pop()!;
    let lim1 = stack.pop()!;
    let off1 = stack.pop()!;
    while (off1 < lim1 && off2 < lim2 && a[off1] === b[off2]) {
      off1++;
      off2++;
    }
    while (off1 < lim1 && off2 < lim2 && a[lim1 - 1] === b[lim2 - 1]) {
      lim1--;
      lim2--;
    }
    if (off1 === lim1) {
      for (let j = off2; j < lim2; j++) changedB[j] = 1;
    } else if (off2 === lim2) {
      for (let i = off1; i < lim1; i++) changedA[i] = 1;
    } else {
      const s = split(off1, lim1, off2, lim2);
      stack.push(s.i1, lim1, s.i2, lim2);
      stack.push(off1, s.i1, off2, s.i2);
    }
  }
}

/** The edits that turn `a` into `b`, as hunks sorted by position. */
export function diffSeqs(a: Seq, b: Seq, cache?: InternCache): Hunk[] {
  const n = a.length;
  const m = b.length;
  const changedA = new Uint8Array(n);
  const changedB = new Uint8Array(m);
  if (!greedy(a, b, changedA, changedB)) {
    cache ??= new InternCache();
    bisect(cache.intern(a), cache.intern(b), changedA, changedB);
  }

  return hunksOf(changedA, changedB);
}

/** The edits that turn cut `a` into cut `b`, as hunks sorted by position. */
export function diffCuts(a: Cut, b: Cut, cache?: InternCache): Hunk[] {
  const changedA = new Uint8Array(entryCount(a));
  const changedB = new Uint8Array(entryCount(b));
  if (!greedyCuts(a, b, changedA, changedB)) {
    cache ??= new InternCache();
    bisect(cache.internCut(a), cache.internCut(b), changedA, changedB);
  }
  return hunksOf(changedA, changedB);
}

function hunksOf(changedA: Uint8Array, changedB: Uint8Array): Hunk[] {
  const n = changedA.length;
  const m = changedB.length;
  const hunks: Hunk[] = [];
  let i = 0;
  let j = 0;
  while (i < n || j < m) {
    if ((i < n && changedA[i]) || (j < m && changedB[j])) {
      const i0 = i;
      const j0 = j;
      while (i < n && changedA[i]) i++;
      while (j < m && changedB[j]) j++;
      hunks.push({ oldStart: i0, oldLen: i - i0, newStart: j0, newLen: j - j0 });
    } else {
      i++;
      j++;
    }
  }
  return hunks;
}

/** A plain line diff of two texts (lines split on "\n"). */
export function diffLines(oldText: string, newText: string): Hunk[] {
  return diffSeqs(oldText.split("\n"), newText.split("\n"));
}
