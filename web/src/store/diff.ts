// Line diff: Myers' O(ND) algorithm in linear space (middle-snake bisection). Lines are interned to
// integers first so comparisons are cheap. Past a cost bound the search settles for the furthest-reaching
// split instead of the minimal one (as common diff tools do), so pathological inputs stay near-linear; the
// result is always a valid diff.

export interface Hunk {
  /** Start and length in the old text (length 0: a pure insertion before `oldStart`). */
  oldStart: number;
  oldLen: number;
  /** Start and length of the replacing lines in the new text. */
  newStart: number;
  newLen: number;
}

/** Gives every distinct line one integer, shared by all the texts interned through the same instance. */
export class LineInterner {
  private ids = new Map<string, number>();
  intern(lines: string[]): Int32Array {
    const out = new Int32Array(lines.length);
    for (let i = 0; i < lines.length; i++) {
      let id = this.ids.get(lines[i]);
      if (id === undefined) {
        id = this.ids.size;
        this.ids.set(lines[i], id);
      }
      out[i] = id;
    }
    return out;
  }
}

const MIN_COST = 1024;

function maxCost(total: number): number {
  let c = 1;
  while (c * c < total) c <<= 1;
  return Math.max(MIN_COST, c);
}

interface Split {
  i1: number;
  i2: number;
}

export function diffIds(a: Int32Array, b: Int32Array): Hunk[] {
  const n = a.length;
  const m = b.length;
  const changedA = new Uint8Array(n);
  const changedB = new Uint8Array(m);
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
  const interner = new LineInterner();
  return diffIds(interner.intern(oldText.split("\n")), interner.intern(newText.split("\n")));
}
