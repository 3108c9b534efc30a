// What one live-preview pass produces: decorations, atomic ranges and reveal cells, and the marks whose
// hiding waits for the reveal step (those of spans near the caret).

import { RangeSet, type Line, type Range } from "@codemirror/state";
import { Decoration, type DecorationSet } from "@codemirror/view";
import type { SyntaxNode } from "@lezer/common";
import type { PassContext } from "./context";
import { hidden, lineClass } from "./widgets";

export interface PassResult {
  decorations: DecorationSet;
  /** Replacements the caret treats as one unit (media and image lines). */
  atomic: RangeSet<Decoration>;
  /** Positions that cut the caret line into cells; a caret move inside one cell needs no new pass. */
  revealCells: number[];
  inlineImageLines: readonly number[];
  cardLines: readonly number[];
}

/** A stretch of text whose marks show together when the caret is in it (a bold run, a link, a tag pair). */
export interface Span {
  from: number;
  to: number;
  marks: DeferredMark[];
}

interface DeferredMark {
  from: number;
  to: number;
  span: Span | null;
  paired: boolean;
  revealedDeco?: Decoration;
}

export class PassOutput {
  readonly decos: Range<Decoration>[] = [];
  readonly atomic: Range<Decoration>[] = [];
  readonly cells: number[] = [];
  private readonly spans: Span[] = [];
  private readonly deferred: DeferredMark[] = [];
  private readonly spanByNode = new Map<number, Span>();
  /** The inline code span being walked, for its backtick marks. */
  currentInlineCode: Span | null = null;

  constructor(readonly cx: PassContext) {}

  add(from: number, to: number, deco: Decoration): void {
    this.decos.push(deco.range(from, to));
  }
  addLine(line: Line | number, cls: string): void {
    const l = typeof line === "number" ? this.cx.doc.line(line) : line;
    this.decos.push(lineClass(cls).range(l.from));
  }
  hide(from: number, to: number): void {
    if (to > from) this.decos.push(hidden.range(from, to));
  }
  /** A replacement of a whole line that the caret steps over as one unit. */
  replaceLine(line: Line, cls: string, deco: Decoration): void {
    this.addLine(line, cls);
    this.add(line.from, line.to, deco);
    this.atomic.push(deco.range(line.from, line.to));
  }

  span(from: number, to: number): Span {
    const s: Span = { from, to, marks: [] };
    this.spans.push(s);
    return s;
  }
  /** One span per emphasis or strikethrough node, shared by its two marks. */
  spanFor(node: SyntaxNode): Span {
    const key = node.from * 4 + (node.name === "Emphasis" ? 1 : 2);
    let s = this.spanByNode.get(key);
    if (!s || s.to !== node.to) {
      s = this.span(node.from, node.to);
      this.spanByNode.set(key, s);
    }
    return s;
  }

  /** Hides a mark now, or defers the decision to the reveal step. */
  hideOrDefer(from: number, to: number, span: Span | null, paired = false, revealedDeco?: Decoration): void {
    if (to <= from) return;
    const cx = this.cx;
    const markFromLine = cx.lineNo(from);
    const markToLine = cx.lineNo(to);
    const c = cx.caretLine;
    if (!span) {
      if (c >= markFromLine && c <= markToLine) {
        if (revealedDeco) this.add(from, to, revealedDeco);
      } else this.hide(from, to);
      return;
    }
    const spanFrom = cx.lineNo(span.from);
    const spanTo = cx.lineNo(span.to);
    if ((c >= spanFrom && c <= spanTo) || (c >= markFromLine && c <= markToLine)) {
      const m: DeferredMark = { from, to, span, paired, revealedDeco };
      span.marks.push(m);
      this.deferred.push(m);
    } else this.hide(from, to);
  }

  /** The marks of the innermost span around the caret show; every other deferred mark hides. */
  reveal(): void {
    const cx = this.cx;
    const pos = cx.revealPos;
    if (pos === null) {
      for (const m of this.deferred) this.hide(m.from, m.to);
      return;
    }
    const c = cx.caretLine;
    let innermost: Span | null = null;
    for (const s of this.spans) {
      if (!s.marks.length) continue;
      if (pos >= s.from && pos <= s.to && (!innermost || (s.from >= innermost.from && s.to <= innermost.to))) innermost = s;
    }
    for (const s of this.spans) {
      if (!s.marks.length) continue;
      const sFrom = cx.lineNo(s.from);
      const sTo = cx.lineNo(s.to);
      if (c >= sFrom && c <= sTo) {
        this.cells.push(s.from, s.to + 1);
        for (const m of s.marks) this.cells.push(m.from, m.to + 1);
      }
      const contains = pos >= s.from && pos <= s.to;
      const revealed =
        s === innermost || (contains && s.marks.some((m) => m.paired || (pos >= m.from && pos <= m.to)));
      for (const m of s.marks) {
        const mFrom = cx.lineNo(m.from);
        const mTo = cx.lineNo(m.to);
        if (revealed && (m.paired || (c >= mFrom && c <= mTo))) {
          if (m.revealedDeco) this.add(m.from, m.to, m.revealedDeco);
        } else this.hide(m.from, m.to);
      }
    }
  }

  /** Drops what lies wholly inside one of `ranges` (sorted, not overlapping) and adds `replacements`. */
  giveWay(ranges: [number, number][], replacements: Range<Decoration>[]): void {
    const inside = (d: Range<Decoration>) => {
      if (d.to <= d.from) return false;
      let lo = 0;
      let hi = ranges.length - 1;
      while (lo <= hi) {
        const mid = (lo + hi) >> 1;
        const [a, b] = ranges[mid];
        if (d.from < a) hi = mid - 1;
        else if (d.from >= b) lo = mid + 1;
        else return d.to <= b;
      }
      return false;
    };
    const keep = this.decos.filter((d) => !inside(d));
    this.decos.length = 0;
    this.decos.push(...keep, ...replacements);
    const atoms = this.atomic.filter((d) => !inside(d));
    this.atomic.length = 0;
    this.atomic.push(...atoms);
  }

  finish(): PassResult {
    const facts = this.cx.facts;
    return {
      decorations: Decoration.set(normalise(this.decos), true),
      atomic: RangeSet.of(this.atomic, true),
      revealCells: [...new Set(this.cells)].sort((a, b) => a - b),
      inlineImageLines: facts.inlineImageLines,
      cardLines: facts.cardLines,
    };
  }
}

/** Drops replacements that lie inside an earlier replacement and marks that a replacement fully hides. */
function normalise(list: Range<Decoration>[]): Range<Decoration>[] {
  const replaces = list
    .filter((d) => d.to > d.from && isReplace(d.value))
    .sort((a, b) => a.from - b.from || b.to - a.to);
  if (replaces.length < 2) return list;
  const drop = new Set<Range<Decoration>>();
  let cur: Range<Decoration> | null = null;
  for (const r of replaces) {
    if (cur && r.from >= cur.from && r.to <= cur.to) drop.add(r);
    else if (cur && r.from < cur.to) drop.add(r); // partial overlap: the earlier one wins
    else cur = r;
  }
  const kept = drop.size ? list.filter((d) => !drop.has(d)) : list;
  return mergeTouchingHidden(kept);
}

/**
 * Joins touching replaced ranges (hidden marks, and at most one widget with the marks next to it) into one:
 * each replaced range is drawn with caret buffers around it, and WebKit's input methods restart a
 * composition when the editor reshuffles those buffers next to it.
 */
function mergeTouchingHidden(list: Range<Decoration>[]): Range<Decoration>[] {
  const joinable = (d: Range<Decoration>) =>
    d.to > d.from && (d.value === hidden || (isReplace(d.value) && !!d.value.spec.widget && !d.value.spec.block));
  const parts = list.filter(joinable).sort((a, b) => a.from - b.from);
  if (parts.length < 2) return list;
  const out: Range<Decoration>[] = [];
  let changed = false;
  let run: Range<Decoration>[] = [];
  let runWidget: Range<Decoration> | null = null;
  const flush = () => {
    if (run.length === 1) out.push(run[0]);
    else if (run.length > 1) {
      changed = true;
      out.push((runWidget ? runWidget.value : hidden).range(run[0].from, run[run.length - 1].to));
    }
    run = [];
    runWidget = null;
  };
  for (const d of parts) {
    const last = run[run.length - 1];
    const widget = d.value !== hidden;
    if (!last || d.from !== last.to || (widget && runWidget)) flush();
    run.push(d);
    if (widget) runWidget = d;
  }
  flush();
  if (!changed) return list;
  return [...list.filter((d) => !joinable(d)), ...out];
}

function isReplace(d: Decoration): boolean {
  return (d as unknown as { isReplace?: boolean }).isReplace === true;
}
