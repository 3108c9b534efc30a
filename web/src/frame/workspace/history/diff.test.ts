import { describe, expect, it } from "vitest";
import { ADD, collapseSame, DEL, diffIds, intern, LCS_CELL_CAP, lineDiff, SAME, type LineRow } from "./diff";

const shape = (rows: LineRow[]) => rows.map((r) => (r.kind === "gap" ? `gap ${r.count}` : `${r.kind} ${r.text}`));
const lines = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix}${i}`);

describe("line diff", () => {
  it.each([
    ["one line changed in the middle", "a\nb\nc", "a\nx\nc", ["same a", "del b", "add x", "same c"], 1, 1],
    ["deletions win ties", "a\nb", "b\na", ["del a", "same b", "add a"], 1, 1],
    ["a line added at the end", "a", "a\nb", ["same a", "add b"], 1, 0],
    ["everything removed", "a\nb", "", ["del a", "del b"], 0, 2],
    ["two empty texts", "", "", [], 0, 0],
    ["an empty line is a line", "a\n\nb", "a\nb", ["same a", "del ", "same b"], 0, 1],
  ])("%s", (_what, before, after, rows, added, removed) => {
    const d = lineDiff(before, after);
    expect(shape(d.rows)).toEqual(rows);
    expect([d.added, d.removed]).toEqual([added, removed]);
  });

  it("gives up the table above the cell cap: all removals, then all additions", () => {
    // 2,001 x 1,000 differing middle lines, one line common to both inside the middle
    const shared = "shared";
    const oldMiddle = [...lines("old", 1000), shared, ...lines("old-b", 1000)];
    const newMiddle = [...lines("new", 500), shared, ...lines("new-b", 499)];
    expect(oldMiddle.length * newMiddle.length).toBeGreaterThan(LCS_CELL_CAP);
    const d = lineDiff(["head", ...oldMiddle, "tail"].join("\n"), ["head", ...newMiddle, "tail"].join("\n"));
    const kinds = d.rows.filter((r) => r.kind !== "gap").map((r) => r.kind);
    expect(kinds).toEqual(["same", ...Array(oldMiddle.length).fill("del"), ...Array(newMiddle.length).fill("add"), "same"]);
    // just under the cap the shared line is found
    const under = lineDiff([...oldMiddle.slice(0, 1999)].join("\n"), newMiddle.join("\n"));
    expect(under.rows).toContainEqual({ kind: "same", text: shared });
    expect(1999 * newMiddle.length).toBeLessThanOrEqual(LCS_CELL_CAP);
  });

  it("rebuilds both texts from its steps and keeps the longest common part", () => {
    let seed = 7;
    const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31), seed % n);
    for (let round = 0; round < 200; round++) {
      const a = Array.from({ length: rand(12) }, () => "abcd"[rand(4)]);
      const b = Array.from({ length: rand(12) }, () => "abcd"[rand(4)]);
      const [ia, ib] = intern(a, b);
      const s = diffIds(ia, ib);
      const oldBack: string[] = [];
      const newBack: string[] = [];
      let same = 0;
      for (let k = 0; k < s.length; k++) {
        if (s.kind[k] === SAME) {
          same++;
          oldBack.push(a[s.index[k]]);
          newBack.push(a[s.index[k]]);
        } else if (s.kind[k] === DEL) oldBack.push(a[s.index[k]]);
        else if (s.kind[k] === ADD) newBack.push(b[s.index[k]]);
      }
      expect([oldBack, newBack]).toEqual([a, b]);
      // the classic quadratic recurrence, written out independently, gives the same common length
      const L = Array.from({ length: a.length + 1 }, () => Array(b.length + 1).fill(0));
      for (let i = 1; i <= a.length; i++) for (let j = 1; j <= b.length; j++) L[i][j] = a[i - 1] === b[j - 1] ? L[i - 1][j - 1] + 1 : Math.max(L[i - 1][j], L[i][j - 1]);
      expect(same).toBe(L[a.length][b.length]);
    }
  });
});

describe("comparisons one after another", () => {
  /** The script from a table of its own: common head and tail, then the recurrence, removals winning ties. */
  function reference(a: Int32Array, b: Int32Array): string[] {
    let head = 0;
    while (head < a.length && head < b.length && a[head] === b[head]) head++;
    let ea = a.length;
    let eb = b.length;
    while (ea > head && eb > head && a[ea - 1] === b[eb - 1]) (ea--, eb--);
    const out: string[] = [];
    for (let i = 0; i < head; i++) out.push(`= ${i}`);
    const A = Array.from(a.subarray(head, ea));
    const B = Array.from(b.subarray(head, eb));
    const L = Array.from({ length: A.length + 1 }, () => Array<number>(B.length + 1).fill(0));
    for (let i = A.length - 1; i >= 0; i--) for (let j = B.length - 1; j >= 0; j--) L[i][j] = A[i] === B[j] ? L[i + 1][j + 1] + 1 : Math.max(L[i + 1][j], L[i][j + 1]);
    let i = 0;
    let j = 0;
    while (i < A.length && j < B.length) {
      if (A[i] === B[j]) {
        out.push(`= ${head + i}`);
        i++;
        j++;
      } else if (L[i + 1][j] >= L[i][j + 1]) out.push(`- ${head + i++}`);
      else out.push(`+ ${head + j++}`);
    }
    for (; i < A.length; i++) out.push(`- ${head + i}`);
    for (; j < B.length; j++) out.push(`+ ${head + j}`);
    for (let k = ea; k < a.length; k++) out.push(`= ${k}`);
    return out;
  }
  const steps = (s: ReturnType<typeof diffIds>) => Array.from({ length: s.length }, (_, k) => `${"=-+"[s.kind[k]]} ${s.index[k]}`);

  it("gives each the script of a table of its own, whatever the ones before it left", () => {
    let seed = 11;
    const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31), seed % n);
    for (let round = 0; round < 300; round++) {
      // sizes and widths change from one comparison to the next
      const a = Int32Array.from({ length: 1 + rand(40) }, () => rand(3));
      const b = Int32Array.from({ length: 1 + rand(40) }, () => rand(3));
      expect(steps(diffIds(a, b))).toEqual(reference(a, b));
    }
  });
});

describe("collapsing unchanged runs", () => {
  const row = (kind: string, text: string) => ({ kind, text });
  const gap = (count: number) => ({ kind: "gap", text: `${count}` });
  it.each([
    ["six before a change", ["1", "2", "3", "4", "5", "6", "+x"], ["1", "gap 4", "6", "+x"]],
    ["three stay whole", ["1", "2", "3", "+x", "4"], ["1", "2", "3", "+x", "4"]],
    ["four between changes", ["+x", "1", "2", "3", "4", "+y"], ["+x", "1", "gap 2", "4", "+y"]],
  ])("%s", (_what, input, expected) => {
    const rows = input.map((s) => (s.startsWith("+") ? row("add", s) : row("same", s)));
    const out = collapseSame(rows, gap).map((r) => (r.kind === "gap" ? `gap ${r.text}` : r.text));
    expect(out).toEqual(expected);
  });
});
