// What every rule of the live-preview pass reads: the inputs of one pass (document, tree, caret, drawn
// window, options) and the facts the syntax walk records about lines, which the line rules look at later.

import { syntaxTree } from "@codemirror/language";
import type { EditorState, Line, Text } from "@codemirror/state";
import type { Tree } from "@lezer/common";
import type { EditorUiLabels } from "../labels";
import type { WikiLinkLabels } from "../links/labels";
import { mathBlockAt, mathBlocks, type MathBlock } from "./blocks";
import type { InlineTag } from "./inlineHtml";
import { Intervals } from "./intervals";

export interface PassOptions {
  rich: boolean;
  readOnly: boolean;
  /** The caret head, or null when nothing may be revealed (read-only editors). */
  revealPos: number | null;
  labels: EditorUiLabels;
  /** Ranges drawn by block widgets of their own (tables, document panels, embeds). */
  covered: readonly { from: number; to: number }[];
  hiddenAudio: readonly string[];
  lazyImages: boolean;
  unavailableImages: ReadonlySet<string>;
  /** Labels of memo links; without them every memo link shows its skeleton. */
  wikiLabels?: WikiLinkLabels;
}

/** Indentation of a list line, shared by every line of one item. */
export interface ListLineInfo {
  units: number;
  taskIndent: number;
  hang: boolean;
  bullet: boolean;
  taskHang: boolean;
  task: boolean;
}

/** What the syntax walk learnt about one line; the spacing rules read it for the line and its neighbours. */
export class LineFacts {
  // paragraphs and headings
  paraEnd = false;
  /** End of a paragraph directly in the document or a quote (what the spacing classes look at). */
  paraEndSpacing = false;
  /** End of a paragraph inside a task item. */
  taskParaEnd = false;
  /** Heading level, 0 for none. */
  heading = 0;
  hr = false;
  // lists
  listItem = false;
  task = false;
  nonFirstItem = false;
  listEnd = false;
  looseEnd = false;
  /** A line of the last item after its first line. */
  lastItemCont = false;
  loneBullet = false;
  loneOne = false;
  // quotes
  quoteStart = false;
  quoteEnd = false;
  /** A quote line with only markers, inside a list of the quote or between two of its blocks. */
  quoteBlank = false;
  // blocks
  inCode = false;
  codeFirst = false;
  codeLast = false;
  diagramFirst = false;
  diagramLast = false;
  tableFirst = false;
  tableLast = false;
  imageBlock = false;
  mediaLine = false;
  imageOrAudioLine = false;
}

const NO_FACTS: Readonly<LineFacts> = Object.freeze(new LineFacts());

/** Facts recorded by the syntax walk, per line and per construct. */
export class PassFacts {
  private readonly lines = new Map<number, LineFacts>();
  /** Indentation of every list line, and the lines that start an item. */
  readonly listLines = new Map<number, ListLineInfo>();
  readonly listFirstLines = new Set<number>();
  /** Line ranges of every list and quote, for "one container covers both lines". */
  readonly containers: [number, number][] = [];
  /** Code ranges (block and inline) and raw ranges (URLs, autolinks, HTML), in document order. */
  readonly code = new Intervals();
  readonly raw = new Intervals();
  /** Inline HTML tags outside formula blocks, for pairing. */
  readonly tags: InlineTag[] = [];
  /** Items of a numbered list that read as plain text. */
  readonly falseItems = new Set<number>();
  readonly listHasTasks = new Map<number, boolean>();
  /** Replaced images, wiki links and their index, and the lines that may hold inline math. */
  readonly imageSpans: [number, number][] = [];
  readonly wikiSpans: [number, number][] = [];
  readonly wikiIndex = new Intervals();
  readonly mathCandidates: Line[] = [];
  /** Lines shown as an inline image, and lines shown as an audio, video, file or video-address card. */
  readonly inlineImageLines: number[] = [];
  readonly cardLines: number[] = [];

  /** The facts of a line, for reading (lines nothing was learnt about read as all false). */
  of(line: number): Readonly<LineFacts> {
    return this.lines.get(line) ?? NO_FACTS;
  }
  /** The facts of a line, for recording. */
  at(line: number): LineFacts {
    let f = this.lines.get(line);
    if (!f) this.lines.set(line, (f = new LineFacts()));
    return f;
  }
  /** Lines with facts, in the order they were first recorded. */
  recorded(): IterableIterator<[number, Readonly<LineFacts>]> {
    return this.lines.entries();
  }
}

/** The inputs of one pass. Rules read them; only `facts` is written, by the syntax walk. */
export class PassContext {
  readonly doc: Text;
  readonly tree: Tree;
  readonly math: readonly MathBlock[];
  readonly revealPos: number | null;
  /** The caret's line, -1 when nothing may be revealed. */
  readonly caretLine: number;
  /** Lines the pass decorates: the drawn ones and one on each side (their neighbours decide spacing). */
  readonly winFirst: number;
  readonly winLast: number;
  readonly rich: boolean;
  readonly facts = new PassFacts();

  constructor(
    readonly state: EditorState,
    readonly visible: readonly { from: number; to: number }[],
    readonly opts: PassOptions,
  ) {
    this.doc = state.doc;
    this.tree = syntaxTree(state);
    this.math = mathBlocks(state);
    this.rich = opts.rich;
    this.revealPos = opts.readOnly || opts.revealPos === null ? null : Math.max(0, Math.min(opts.revealPos, this.doc.length));
    this.caretLine = this.revealPos === null ? -1 : this.lineOf(this.revealPos).number;
    const first = visible.length ? this.lineOf(visible[0].from).number : 1;
    const last = visible.length ? this.lineOf(visible[visible.length - 1].to).number : 1;
    this.winFirst = Math.max(1, first - 1);
    this.winLast = Math.min(this.doc.lines, last + 1);
  }

  /** `n` clamped to the decorated window from below / above. */
  lo(n: number): number {
    return Math.max(n, this.winFirst);
  }
  hi(n: number): number {
    return Math.min(n, this.winLast);
  }

  lineNo(pos: number): number {
    return this.lineOf(pos).number;
  }
  private lastLine: Line | null = null;
  /** The line at `pos`; most lookups fall on the line looked up just before. */
  lineOf(pos: number): Line {
    const last = this.lastLine;
    if (last && pos >= last.from && pos <= last.to) return last;
    return (this.lastLine = this.doc.lineAt(pos));
  }

  isCovered(pos: number): boolean {
    for (const c of this.opts.covered) if (pos >= c.from && pos < c.to) return true;
    return false;
  }
  inCode(from: number, to: number = from): boolean {
    return this.facts.code.contains(from, to);
  }
  overlapsCode(from: number, to: number): boolean {
    return this.facts.code.overlaps(from, to);
  }
  overlapsRaw(from: number, to: number): boolean {
    return this.facts.raw.overlaps(from, to);
  }

  /** Whether `pos` lies on a line strictly between the fences of a formula block. */
  insideMath(pos: number): boolean {
    const b = mathBlockAt(this.math, pos);
    if (!b) return false;
    const doc = this.doc;
    const n = doc.lineAt(pos).number;
    return n > doc.lineAt(b.from).number && n < doc.lineAt(b.to).number;
  }

  /** The end of the spaces and tabs from `pos` to the end of its line. */
  blanksEnd(pos: number, lineEnd: number): number {
    let end = pos;
    while (end < lineEnd && /[ \t]/.test(this.doc.sliceString(end, end + 1))) end++;
    return end;
  }
}
