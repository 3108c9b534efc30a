// Document-wide scan of "$$" math blocks and diagram fences, kept in a state field. The scan walks the lines
// once and is redone only when an edit touches a line that could open or close a block; other edits just map
// the positions.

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
  /** Start of every opening fence line whose info word is "mermaid" or "mindmap". */
  diagramFences: readonly number[];
  /** End position of the frontmatter block (0 when there is none). */
  frontmatterEnd: number;
  /** False only when the text surely holds no footnote reference ("[^"). */
  mayHaveFootnotes: boolean;
  /** True when this scan is the previous one with its positions moved through an edit (no line was rescanned). */
  mapped?: boolean;
}

const MATH_FENCE = /^\$\$[ \t]*$/;
const CODE_FENCE = /^( {0,3})(`{3,}|~{3,})(.*)$/;
const DIAGRAM_INFO = /^\s*(mermaid|mindmap)(?:\s|$)/i;
/** Frontmatter closes within the first 201 lines, so only edits there can move its end. */
const FRONTMATTER_LINES = 202;

/** Where the frontmatter ends, as the text format defines it (set by the state factory). */
let frontmatterEndOf: (doc: Text) => number = () => 0;
export function setFrontmatterEnd(fn: (doc: Text) => number): void {
  frontmatterEndOf = fn;
}

export function scanBlocks(doc: Text): BlockScan {
  const frontmatterEnd = frontmatterEndOf(doc);
  const math: MathBlock[] = [];
  const diagramFences: number[] = [];
  let fence: { ch: string; len: number } | null = null;
  let open: { from: number; to: number } | null = null;
  let pos = 0;
  let mayHaveFootnotes = false;
  for (const iter = doc.iterLines(); !iter.next().done; ) {
    const text = iter.value;
    const from = pos;
    const to = pos + text.length;
    pos = to + 1;
    if (!mayHaveFootnotes && text.includes("[^")) mayHaveFootnotes = true;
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
    if (m && !(m[2][0] === "`" && m[3].includes("`"))) {
      fence = { ch: m[2][0], len: m[2].length };
      if (DIAGRAM_INFO.test(m[3])) diagramFences.push(from);
    }
  }
  return { math, diagramFences, frontmatterEnd, mayHaveFootnotes };
}

function needsRescan(tr: Transaction): boolean {
  let hit = false;
  const headEnd = (doc: Text) => (doc.lines > FRONTMATTER_LINES ? doc.line(FRONTMATTER_LINES).to : doc.length);
  const check = (doc: Text, from: number, to: number) => {
    if (hit) return;
    const a = doc.lineAt(from).from;
    const b = doc.lineAt(to).to;
    if (b - a > 100_000) {
      hit = true;
      return;
    }
    const s = doc.sliceString(a, b);
    if (/\$\$|```|~~~|mermaid|mindmap/i.test(s)) hit = true;
    else if (a <= headEnd(doc) && /---|\.\.\./.test(s)) hit = true;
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
    if (needsRescan(tr)) return scanBlocks(tr.state.doc);
    const m = (p: number, assoc: number) => tr.changes.mapPos(p, assoc);
    let mayHaveFootnotes = value.mayHaveFootnotes;
    if (!mayHaveFootnotes) {
      tr.changes.iterChangedRanges((_fa, _ta, fromB, toB) => {
        const doc = tr.state.doc;
        if (doc.sliceString(Math.max(0, fromB - 1), Math.min(doc.length, toB + 1)).includes("[^")) mayHaveFootnotes = true;
      });
    }
    return {
      mapped: true,
      mayHaveFootnotes,
      frontmatterEnd: value.frontmatterEnd === 0 ? 0 : m(value.frontmatterEnd, 1),
      diagramFences: value.diagramFences.map((p) => m(p, -1)),
      math: value.math.map((b) => ({
        from: m(b.from, -1),
        to: m(b.to, 1),
        contentFrom: m(b.contentFrom, -1),
        contentTo: m(b.contentTo, 1),
      })),
    };
  },
});

function scanOf(state: EditorState): BlockScan {
  return state.field(blockScanField, false) ?? scanBlocks(state.doc);
}

export function mathBlocks(state: EditorState): readonly MathBlock[] {
  return scanOf(state).math;
}

/** Whether the state's scan only moved the previous one's positions. */
export function scanWasMapped(state: EditorState): boolean {
  return state.field(blockScanField, false)?.mapped === true;
}

export function diagramFences(state: EditorState): readonly number[] {
  return scanOf(state).diagramFences;
}

export function mayHaveFootnotes(state: EditorState): boolean {
  return scanOf(state).mayHaveFootnotes;
}

/** The math block (fences included) that holds `pos`; the blocks are in document order and never overlap. */
export function mathBlockAt(blocks: readonly MathBlock[], pos: number): MathBlock | null {
  let lo = 0;
  let hi = blocks.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const b = blocks[mid];
    if (pos < b.from) hi = mid - 1;
    else if (pos > b.to) lo = mid + 1;
    else return b;
  }
  return null;
}

/** True when `pos` lies on a "$$" fence line or strictly inside a math block. */
export function onMathBlockLine(blocks: readonly MathBlock[], pos: number): boolean {
  return mathBlockAt(blocks, pos) !== null;
}
