// The one result format of the benchmarks: each comparison is a line "QV-BENCH-ROW {json}" on stdout,
// which bench/all.sh gathers from every benchmark into one table (bench/table.mjs prints it).
// Lower is better for every figure (times, memory); the ratio is ours / baseline.

export const ROW_MARK = "QV-BENCH-ROW ";
/** A side whose interquartile range is more than this share of its median is too noisy to compare. */
export const MAX_SPREAD = 0.5;

const sorted = (xs) => [...xs].sort((a, b) => a - b);

export const median = (xs) => {
  const s = sorted(xs);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/** Linear-interpolated quantile, q in [0, 1]. */
export function quantile(xs, q) {
  const s = sorted(xs);
  if (s.length === 1) return s[0];
  const at = q * (s.length - 1);
  const lo = Math.floor(at);
  return s[lo] + (s[Math.min(lo + 1, s.length - 1)] - s[lo]) * (at - lo);
}

/** Median, interquartile range, and that range as a share of the median. */
export function summary(xs) {
  const m = median(xs);
  const iqr = quantile(xs, 0.75) - quantile(xs, 0.25);
  return { median: m, iqr, spread: m > 0 ? iqr / m : 0 };
}

const finite = (xs) => (xs ?? []).filter((x) => typeof x === "number" && Number.isFinite(x));
const round = (x, digits = 3) => (x === null || x === undefined ? null : Number(x.toFixed(digits)));

/**
 * Compares two sets of samples and returns the row:
 *   failed          a side has no samples, or `failure` names what went wrong;
 *   noisy           a side's spread is above `maxSpread`: no ratio;
 *   met / missed    the ratio against `goal` (the largest ratio allowed);
 *   within spread   the gap is smaller than the spread: no ratio; the goal counts as met only if even
 *                   ours + spread stays within it (then "met", with that bound in the note), else
 *                   "undecided";
 *   info            no goal.
 * @param {{bench: string, what: string, unit: string, ours: number[], baseline: number[],
 *   cpuOurs?: number[], cpuBaseline?: number[], goal?: number, maxSpread?: number, note?: string,
 *   failure?: string}} r
 */
export function compare(r) {
  const ours = finite(r.ours);
  const base = finite(r.baseline);
  const cpuO = finite(r.cpuOurs);
  const cpuB = finite(r.cpuBaseline);
  const row = {
    bench: r.bench,
    what: r.what,
    unit: r.unit,
    ours: null,
    baseline: null,
    ratio: null,
    spread: null,
    cpuOurs: cpuO.length ? round(median(cpuO), 1) : null,
    cpuBaseline: cpuB.length ? round(median(cpuB), 1) : null,
    goal: r.goal ?? null,
    runs: Math.min(ours.length, base.length),
    status: "failed",
    note: r.note ?? "",
  };
  const notes = r.note ? [r.note] : [];
  if (r.failure || !ours.length || !base.length) {
    row.note = [r.failure ?? (!base.length ? "the baseline gave no runs" : "ours gave no runs"), ...notes].join("; ");
    if (ours.length) row.ours = round(median(ours), 1);
    if (base.length) row.baseline = round(median(base), 1);
    return row;
  }
  const o = summary(ours);
  const b = summary(base);
  Object.assign(row, { ours: round(o.median, 1), baseline: round(b.median, 1), spread: round(Math.max(o.spread, b.spread)) });
  const limit = r.maxSpread ?? MAX_SPREAD;
  if (o.spread > limit || b.spread > limit) {
    row.status = "noisy";
    row.note = [`spread above ${limit}: too noisy for a ratio`, ...notes].join("; ");
    return row;
  }
  const width = Math.max(o.iqr, b.iqr);
  if (Math.abs(o.median - b.median) <= width) {
    const bound = (o.median + width) / b.median;
    row.status = r.goal === undefined ? "within spread" : bound <= r.goal ? "met" : "undecided";
    row.note = [`gap within the spread (ours at most ${bound.toFixed(2)}x)`, ...notes].join("; ");
    return row;
  }
  row.ratio = round(o.median / b.median);
  row.status = r.goal === undefined ? "info" : row.ratio <= r.goal ? "met" : "missed";
  row.note = notes.join("; ");
  return row;
}

/** Prints the row in the format bench/all.sh gathers, and returns it. */
export function printRow(r) {
  const row = compare(r);
  console.log(ROW_MARK + JSON.stringify(row));
  return row;
}

/** 0 when every row met its goal or had none; 1 otherwise (failed, noisy, undecided or missed). */
export function exitCode(rows) {
  return rows.every((r) => r.status === "met" || r.status === "info" || r.status === "within spread") ? 0 : 1;
}

/** Ends a benchmark with the exit status of the rows `main` resolves to, or 1 (the error printed) if it threw. */
export function exitWith(main) {
  return main.then(
    (rows) => process.exit(exitCode(rows)),
    (e) => {
      console.error(e);
      process.exit(1);
    },
  );
}
