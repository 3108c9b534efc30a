// Inline formulas ("$…$", "$$…$$" inside a line) become typeset widgets away from the caret; what lies
// wholly inside a formula gives way to it.

import type { Line, Range } from "@codemirror/state";
import { Decoration } from "@codemirror/view";
import { onMathBlockLine } from "../blocks";
import type { PassContext } from "../context";
import type { PassOutput } from "../output";
import { InlineMathWidget } from "../widgets";

/** A drawn line that may hold inline math (checked after the other rules, which formulas override). */
export function mathCandidate(cx: PassContext, line: Line): void {
  if (line.text.includes("$")) cx.facts.mathCandidates.push(line);
}

function isMathFenceLine(text: string): boolean {
  return /^\$\$[ \t]*$/.test(text);
}

export function inlineMath(cx: PassContext, out: PassOutput): void {
  const formulas: [number, number][] = [];
  const widgets: Range<Decoration>[] = [];
  for (const line of cx.facts.mathCandidates) {
    if (cx.insideMath(line.from) || (onMathBlockLine(cx.math, line.from) && isMathFenceLine(line.text))) continue;
    if (cx.inCode(line.from, line.to) && line.to > line.from) continue;
    for (const f of findInlineMath(line.text)) {
      const from = line.from + f.from;
      const to = line.from + f.to;
      if (cx.overlapsCode(from, to) || cx.overlapsRaw(from, to) || cx.facts.wikiIndex.overlaps(from, to)) continue;
      formulas.push([from, to]);
      if (line.number === cx.caretLine) out.cells.push(from, to + 1);
      const rp = cx.revealPos;
      if (rp !== null && rp >= from && rp <= to) continue;
      widgets.push(Decoration.replace({ widget: new InlineMathWidget(f.tex) }).range(from, to));
    }
  }
  if (!formulas.length) return;
  formulas.sort((x, y) => x[0] - y[0]);
  out.giveWay(formulas, widgets);
}

/** Inline formulas of a line: a run of n "$" (not escaped) closed by the next run of exactly n, non-empty. */
export function findInlineMath(text: string): { from: number; to: number; tex: string }[] {
  const out: { from: number; to: number; tex: string }[] = [];
  if (!text.includes("$")) return out;
  // Every run of "$" once, then each opener looks up the next run of its length.
  const runs: { at: number; len: number; escaped: boolean }[] = [];
  for (let i = text.indexOf("$"); i >= 0; ) {
    let end = i;
    while (end < text.length && text.charCodeAt(end) === 36) end++;
    let bs = 0;
    for (let k = i - 1; k >= 0 && text.charCodeAt(k) === 92; k--) bs++;
    runs.push({ at: i, len: end - i, escaped: bs % 2 === 1 });
    i = text.indexOf("$", end);
  }
  const byLen = new Map<number, number[]>();
  runs.forEach((r, i) => {
    let list = byLen.get(r.len);
    if (!list) byLen.set(r.len, (list = []));
    list.push(i);
  });
  const nextOfLen = (len: number, after: number): number => {
    const list = byLen.get(len)!;
    let lo = 0;
    let hi = list.length - 1;
    let ans = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid] > after) {
        ans = list[mid];
        hi = mid - 1;
      } else lo = mid + 1;
    }
    return ans;
  };
  for (let i = 0; i < runs.length; ) {
    const open = runs[i];
    if (open.escaped) {
      i++;
      continue;
    }
    const j = nextOfLen(open.len, i);
    const contentFrom = open.at + open.len;
    if (j < 0 || runs[j].at === contentFrom) {
      i++;
      continue;
    }
    const close = runs[j];
    out.push({ from: open.at, to: close.at + close.len, tex: text.slice(contentFrom, close.at) });
    i = j + 1;
  }
  return out;
}
