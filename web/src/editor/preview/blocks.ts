// Document-wide scan of "$$" math blocks, kept in a state field. The scan walks the lines once and is redone
// only when an edit touches a line that could open or close a block; other edits just map the positions.

import { StateField, type EditorState, type Text, type Transaction } from "@codemirror/state";

export interface MathBlock {
  /** Start of the opening "$$" line. */
  from: number;
  /** End of the closing "$$" line. */
  to: number;
  /** Start of the line after the opening fence and end of the line before the closing fence (may be empty). */
  contentFrom: number;
  contentTo: number;
}

export interface BlockScan {
  math: readonly MathBlock[];
  /** End position of the frontmatter block (0 when there is none). */
  frontmatterEnd: number;
}

const MATH_FENCE = /^\$\$[ \t]*$/;
const CODE_FENCE = /^( {0,3})(`{3,}|~{3,})(.*)$/;

/** Where the frontmatter ends, as the text format defines it; replaced by the host through `setFrontmatterEnd`. */
let frontmatterEndOf: (doc: Text) => number = () => 0;
export function setFrontmatterEnd(fn: (doc: Text) => number): void {
  frontmatterEndOf = fn;
}

export function scanBlocks(doc: Text): BlockScan {
  const frontmatterEnd = frontmatterEndOf(doc);
  const math: MathBlock[] = [];
  let fence: { ch: string; len: number } | null = null;
  let open: { from: number; to: number } | null = null;
  let pos = 0;
  for (const iter = doc.iterLines(); !iter.next().done; ) {
    const text = iter.value;
    const from = pos;
    const to = pos + text.length;
    pos = to + 1;
    if (from < frontmatterEnd) continue;
    const first = text.charCodeAt(0);
    // Only lines starting with "$", a blank, "`" or "~" can matter.
    if (first !== 36 && first !== 32 && first !== 96 && first !== 126) continue;
    if (fence) {
      const m = CODE_FENCE.exec(text);
      if (m && m[2][0] === fence.ch && m[2].length >= fence.len && m[3].trim() === "") fence = null;
      continue;
    }
    if (first === 36 && MATH_FENCE.test(text)) {
      if (open) {
        math.push({ from: open.from, to, contentFrom: Math.min(open.to + 1, from), contentTo: Math.max(from - 1, open.to + 1) });
        open = null;
      } else {
        open = { from, to };
      }
      continue;
    }
    if (open) continue;
    const m = CODE_FENCE.exec(text);
    if (m && !(m[2][0] === "`" && m[3].includes("`"))) fence = { ch: m[2][0], len: m[2].length };
  }
  return { math, frontmatterEnd };
}

function touchesFenceText(tr: Transaction): boolean {
  let hit = false;
  const check = (doc: Text, from: number, to: number) => {
    if (hit) return;
    const a = doc.lineAt(from).from;
    const b = doc.lineAt(to).to;
    if (b - a > 100_000) {
      hit = true;
      return;
    }
    const s = doc.sliceString(a, b);
    if (/\$\$|```|~~~|---|\.\.\./.test(s)) hit = true;
  };
  tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    check(tr.startState.doc, fromA, toA);
    check(tr.state.doc, fromB, toB);
  });
  return hit;
}

export const blockScanField = StateField.define<BlockScan>({
  create: (state) => scanBlocks(state.doc),
  update(value, tr) {
    if (!tr.docChanged) return value;
    if (touchesFenceText(tr)) return scanBlocks(tr.state.doc);
    const m = (p: number, assoc: number) => tr.changes.mapPos(p, assoc);
    return {
      frontmatterEnd: value.frontmatterEnd === 0 ? 0 : m(value.frontmatterEnd, 1),
      math: value.math.map((b) => ({
        from: m(b.from, -1),
        to: m(b.to, 1),
        contentFrom: m(b.contentFrom, -1),
        contentTo: m(b.contentTo, 1),
      })),
    };
  },
});

export function mathBlocks(state: EditorState): readonly MathBlock[] {
  return state.field(blockScanField, false)?.math ?? scanBlocks(state.doc).math;
}

/** The math block whose inner lines (strictly between the fences) contain `pos`, if any. */
export function mathBlockInside(blocks: readonly MathBlock[], doc: Text, pos: number): MathBlock | undefined {
  let lo = 0;
  let hi = blocks.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const b = blocks[mid];
    if (pos < b.from) hi = mid - 1;
    else if (pos > b.to) lo = mid + 1;
    else {
      const line = doc.lineAt(pos);
      const open = doc.lineAt(b.from).number;
      const close = doc.lineAt(b.to).number;
      return line.number > open && line.number < close ? b : undefined;
    }
  }
  return undefined;
}

/** True when `pos` lies on a "$$" fence line or strictly inside a math block. */
export function onMathBlockLine(blocks: readonly MathBlock[], pos: number): boolean {
  let lo = 0;
  let hi = blocks.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const b = blocks[mid];
    if (pos < b.from) hi = mid - 1;
    else if (pos > b.to) lo = mid + 1;
    else return true;
  }
  return false;
}
