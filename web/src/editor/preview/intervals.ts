// Overlap and containment queries over ranges collected in document order (starts ascending), each in
// O(log n): a prefix maximum of the ends makes nested and overlapping ranges safe.

export class Intervals {
  private from: number[] = [];
  private to: number[] = [];
  private maxEnd: number[] = [];

  /** Ranges must come with non-decreasing starts; out-of-order ones are sorted in on the next query. */
  private sorted = true;

  add(from: number, to: number): void {
    const n = this.from.length;
    if (n && from < this.from[n - 1]) this.sorted = false;
    this.from.push(from);
    this.to.push(to);
    this.maxEnd.push(Math.max(to, n ? this.maxEnd[n - 1] : -Infinity));
  }

  get size(): number {
    return this.from.length;
  }

  private ensureSorted(): void {
    if (this.sorted) return;
    const idx = this.from.map((_, i) => i).sort((a, b) => this.from[a] - this.from[b]);
    const f = idx.map((i) => this.from[i]);
    const t = idx.map((i) => this.to[i]);
    this.from = f;
    this.to = t;
    this.maxEnd = [];
    for (let i = 0; i < t.length; i++) this.maxEnd.push(Math.max(t[i], i ? this.maxEnd[i - 1] : -Infinity));
    this.sorted = true;
  }

  /** Index of the last range whose start is below `pos` (strict) or at most `pos`. */
  private lastStart(pos: number, inclusive: boolean): number {
    let lo = 0;
    let hi = this.from.length - 1;
    let ans = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (inclusive ? this.from[mid] <= pos : this.from[mid] < pos) {
        ans = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    return ans;
  }

  /** Some range shares a character with [from, to). */
  overlaps(from: number, to: number): boolean {
    this.ensureSorted();
    const k = this.lastStart(to, false);
    return k >= 0 && this.maxEnd[k] > from;
  }

  /** Some non-empty range holds all of [from, to]. */
  contains(from: number, to: number): boolean {
    this.ensureSorted();
    const k = this.lastStart(from, true);
    return k >= 0 && this.maxEnd[k] >= to && this.maxEnd[k] > this.from[0];
  }
}
