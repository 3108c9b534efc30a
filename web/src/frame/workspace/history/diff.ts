// Comparing a version's text with the current one: an edit script over integer ids (lines, block sources
// or words interned first), from a longest-common-subsequence table kept in one typed array. The table is
// built only for the part between the common head and tail and only up to LCS_CELL_CAP cells; above that
// the middle is reported as all removals followed by all additions.

export const LCS_CELL_CAP = 2_000_000;

export const SAME = 0;
export const DEL = 1;
export const ADD = 2;
export type StepKind = typeof SAME | typeof DEL | typeof ADD;

/** Steps in order: the kind, and the index into the old sequence (same, del) or the new one (add). */
export interface EditScript {
  length: number;
  kind: Uint8Array;
  index: Int32Array;
}

/** Gives equal strings equal ids, across both lists. */
export function intern(a: readonly string[], b: readonly string[]): [Int32Array, Int32Array] {
  const ids = new Map<string, number>();
  const map = (list: readonly string[]) => {
    const out = new Int32Array(list.length);
    for (let i = 0; i < list.length; i++) {
      const s = list[i];
      let id = ids.get(s);
      if (id === undefined) ids.set(s, (id = ids.size));
      out[i] = id;
    }
    return out;
  };
  return [map(a), map(b)];
}

// One table for every comparison while the history is in use: a fresh multi-megabyte array per call costs the
// engine a collection of external memory far more often than the comparison itself takes.
let scratch: Int32Array | null = null;
let release: ReturnType<typeof setTimeout> | undefined;
const RELEASE_MS = 10_000;

function tableOf(cells: number): Int32Array {
  if (!scratch || scratch.length < cells) scratch = new Int32Array(cells);
  clearTimeout(release);
  release = setTimeout(() => (scratch = null), RELEASE_MS);
  // a script under Node need not wait for the release to end
  (release as { unref?: () => void }).unref?.();
  return scratch;
}

export function diffIds(a: Int32Array, b: Int32Array): EditScript {
  const n = a.length;
  const m = b.length;
  const script: EditScript = { length: 0, kind: new Uint8Array(n + m), index: new Int32Array(n + m) };
  const push = (kind: StepKind, index: number) => {
    script.kind[script.length] = kind;
    script.index[script.length++] = index;
  };
  let head = 0;
  while (head < n && head < m && a[head] === b[head]) head++;
  let endA = n;
  let endB = m;
  while (endA > head && endB > head && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  for (let i = 0; i < head; i++) push(SAME, i);
  const rn = endA - head;
  const rm = endB - head;
  if (rn === 0 || rm === 0 || rn * rm > LCS_CELL_CAP) {
    for (let i = head; i < endA; i++) push(DEL, i);
    for (let j = head; j < endB; j++) push(ADD, j);
  } else {
    const w = rm + 1;
    const table = tableOf((rn + 1) * w);
    // what earlier comparisons left: the last row and column are read before they are written
    table.fill(0, rn * w, (rn + 1) * w);
    for (let i = 0; i < rn; i++) table[i * w + rm] = 0;
    const mid = b.subarray(head, endB);
    for (let i = rn - 1; i >= 0; i--) {
      const ai = a[head + i];
      const row = i * w;
      const below = row + w;
      for (let j = rm - 1; j >= 0; j--) {
        if (ai === mid[j]) table[row + j] = table[below + j + 1] + 1;
        else {
          const down = table[below + j];
          const right = table[row + j + 1];
          table[row + j] = down >= right ? down : right;
        }
      }
    }
    let i = 0;
    let j = 0;
    while (i < rn && j < rm) {
      if (a[head + i] === b[head + j]) {
        push(SAME, head + i);
        i++;
        j++;
      } else if (table[(i + 1) * w + j] >= table[i * w + j + 1]) {
        // removals win ties
        push(DEL, head + i++);
      } else {
        push(ADD, head + j++);
      }
    }
    for (; i < rn; i++) push(DEL, head + i);
    for (; j < rm; j++) push(ADD, head + j);
  }
  for (let i = endA; i < n; i++) push(SAME, i);
  return script;
}

export type LineRow = { kind: "same" | "add" | "del"; text: string } | { kind: "gap"; count: number };

export interface LineDiff {
  rows: LineRow[];
  added: number;
  removed: number;
}

const linesOf = (text: string) => (text === "" ? [] : text.split("\n"));

/** The source view: the version's lines against the current ones, long unchanged runs collapsed. */
export function lineDiff(oldText: string, newText: string): LineDiff {
  const a = linesOf(oldText);
  const b = linesOf(newText);
  const [ia, ib] = intern(a, b);
  const script = diffIds(ia, ib);
  const rows: LineRow[] = [];
  let added = 0;
  let removed = 0;
  for (let s = 0; s < script.length; s++) {
    const k = script.kind[s];
    const i = script.index[s];
    if (k === ADD) {
      added++;
      rows.push({ kind: "add", text: b[i] });
    } else {
      if (k === DEL) removed++;
      rows.push({ kind: k === DEL ? "del" : "same", text: a[i] });
    }
  }
  return { rows: collapseSame(rows, (count) => ({ kind: "gap", count })), added, removed };
}

/** Every run of more than three unchanged rows becomes its first row, a gap of the rest but one, and its last. */
export function collapseSame<T extends { kind: string }>(rows: readonly T[], gap: (count: number) => T): T[] {
  const out: T[] = [];
  let i = 0;
  while (i < rows.length) {
    if (rows[i].kind !== "same") {
      out.push(rows[i++]);
      continue;
    }
    let end = i;
    while (end < rows.length && rows[end].kind === "same") end++;
    const run = end - i;
    if (run > 3) out.push(rows[i], gap(run - 2), rows[end - 1]);
    else for (let k = i; k < end; k++) out.push(rows[k]);
    i = end;
  }
  return out;
}
