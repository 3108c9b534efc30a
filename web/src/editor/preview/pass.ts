// The live-preview pass: from the syntax tree and the caret, every mark, line class, replacement and widget of
// the drawn part of the document. The result is rebuilt as a whole each time (see plugin.ts for when).

import { syntaxTree } from "@codemirror/language";
import { RangeSet, type EditorState, type Line, type Range, type Text } from "@codemirror/state";
import { Decoration, type DecorationSet } from "@codemirror/view";
import type { SyntaxNode, Tree } from "@lezer/common";
import type { EditorUiLabels } from "../labels";
import { mathBlocks, onMathBlockLine, type MathBlock } from "./blocks";
import { collectInlineHtmlPairs, type InlineTag } from "./inlineHtml";
import { lineRules, footnoteRefs, findInlineMath, isMediaLineText, type LineRuleContext } from "./lineRules";
import {
  checkbox,
  CodeCopyWidget,
  headingBadge,
  hidden,
  InlineMathWidget,
  lineClass,
  lineWithStyle,
  markClass,
  plainTextLabel,
  ruleReplace,
} from "./widgets";
import { ImageWidget } from "./media";
import { RENDER_CLASSES } from "./renderClasses";
import { Intervals } from "./intervals";
import { isBlankFolded } from "../blank";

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
}

export interface PassResult {
  decorations: DecorationSet;
  /** Replacements the caret treats as one unit (media and image lines). */
  atomic: RangeSet<Decoration>;
  /** Positions that cut the caret line into cells; a caret move inside one cell needs no new pass. */
  revealCells: number[];
  inlineImageLines: readonly number[];
  cardLines: readonly number[];
}


interface Span {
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

// Line flags recorded by the syntax pass.
const F = {
  ParaEnd: 1,
  ListEnd: 2,
  LooseEnd: 4,
  LastItemCont: 8,
  ListItem: 16,
  TaskLine: 32,
  QuoteStart: 64,
  QuoteEnd: 128,
  QuoteBlank: 256,
  CodeFirst: 512,
  CodeLast: 1024,
  DiagramFirst: 2048,
  DiagramLast: 4096,
  TableFirst: 8192,
  TableLast: 16384,
  Hr: 32768,
  ImageBlock: 65536,
  TaskParaEnd: 1 << 17,
  InCode: 1 << 18,
  NonFirstItem: 1 << 19,
  LoneBullet: 1 << 20,
  LoneOne: 1 << 21,
  QuoteLine: 1 << 22,
  MediaLine: 1 << 23,
  ImageOrAudioLine: 1 << 24,
  ParaHeading: 1 << 25,
  /** End of a paragraph directly in the document or a quote (what the spacing classes look at). */
  ParaEndSpacing: 1 << 26,
} as const;

interface ListLineInfo {
  units: number;
  taskIndent: number;
  hang: boolean;
  bullet: boolean;
  taskHang: boolean;
  task: boolean;
}

const QUOTE_PREFIX = /^[ \t]{0,3}(?:>[ \t]*)+/;
const QUOTE_ONLY = /^[ \t]{0,3}(?:>[ \t]*)+$/;
const LONE_BULLET = /^([ \t]*)([-*+])([ \t]+)$/;
const LONE_ONE = /^([ \t]*)(1\.)([ \t]*)$/;
const PARA_TAB_HEADING = /^ {0,3}(#{1,6})\t/;

const listDecoCache = new Map<string, Decoration>();
function listLineDeco(info: ListLineInfo, first: boolean): Decoration {
  const hang = first && info.hang;
  const bullet = first && info.bullet;
  const taskHang = first && info.taskHang;
  const key = `${info.units}/${info.taskIndent}/${+hang}${+bullet}${+taskHang}`;
  let d = listDecoCache.get(key);
  if (!d) {
    let cls = "cm-md-list-pad";
    if (hang) cls += " cm-md-list-hang";
    if (bullet) cls += " cm-md-list-bullet";
    if (taskHang) cls += " cm-md-list-task-hang";
    d = lineWithStyle(cls, `--cm-list-units: ${info.units}; --cm-list-task-indent: ${info.taskIndent}`);
    listDecoCache.set(key, d);
  }
  return d;
}

export class PassBuilder {
  readonly doc: Text;
  readonly tree: Tree;
  readonly decos: Range<Decoration>[] = [];
  readonly atomic: Range<Decoration>[] = [];
  readonly cells: number[] = [];
  readonly spans: Span[] = [];
  readonly deferred: DeferredMark[] = [];
  /** Code ranges (block and inline) and raw ranges (URLs, autolinks, HTML), in document order. */
  readonly code = new Intervals();
  readonly raw = new Intervals();
  readonly flags = new Map<number, number>();
  readonly headings = new Map<number, number>();
  readonly listLines = new Map<number, ListLineInfo>();
  readonly listFirstLines = new Set<number>();
  /** Line ranges of every list and quote, for "one container covers both lines". */
  readonly containers: [number, number][] = [];
  readonly tags: InlineTag[] = [];
  readonly falseItems = new Set<number>();
  readonly listHasTasks = new Map<number, boolean>();
  readonly math: readonly MathBlock[];
  readonly caretLine: number;
  readonly revealPos: number | null;
  /** Lines shown as an inline image, and lines shown as an audio, video, file or video-address card. */
  readonly inlineImageLines: number[] = [];
  readonly cardLines: number[] = [];

  constructor(
    readonly state: EditorState,
    readonly visible: readonly { from: number; to: number }[],
    readonly opts: PassOptions,
  ) {
    this.doc = state.doc;
    this.tree = syntaxTree(state);
    this.math = mathBlocks(state);
    this.revealPos = opts.readOnly || opts.revealPos === null ? null : Math.max(0, Math.min(opts.revealPos, this.doc.length));
    this.caretLine = this.revealPos === null ? -1 : this.lineOf(this.revealPos).number;
    const first = visible.length ? this.lineOf(visible[0].from).number : 1;
    const last = visible.length ? this.lineOf(visible[visible.length - 1].to).number : 1;
    this.winFirst = Math.max(1, first - 1);
    this.winLast = Math.min(this.doc.lines, last + 1);
  }

  /** Lines the pass decorates: the drawn ones and one on each side (their neighbours decide spacing). */
  readonly winFirst: number;
  readonly winLast: number;
  lo(n: number): number {
    return Math.max(n, this.winFirst);
  }
  hi(n: number): number {
    return Math.min(n, this.winLast);
  }

  // --- recording helpers ---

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
  flag(line: number, f: number): void {
    this.flags.set(line, (this.flags.get(line) ?? 0) | f);
  }
  has(line: number, f: number): boolean {
    return ((this.flags.get(line) ?? 0) & f) !== 0;
  }
  add(from: number, to: number, deco: Decoration): void {
    this.decos.push(deco.range(from, to));
  }
  addLine(line: Line | number, cls: string): void {
    const l = typeof line === "number" ? this.doc.line(line) : line;
    this.decos.push(lineClass(cls).range(l.from));
  }
  hide(from: number, to: number): void {
    if (to > from) this.decos.push(hidden.range(from, to));
  }
  isCovered(pos: number): boolean {
    for (const c of this.opts.covered) if (pos >= c.from && pos < c.to) return true;
    return false;
  }
  inCode(from: number, to: number = from): boolean {
    return this.code.contains(from, to);
  }
  overlapsCode(from: number, to: number): boolean {
    return this.code.overlaps(from, to);
  }
  overlapsRaw(from: number, to: number): boolean {
    return this.raw.overlaps(from, to);
  }
  /** Hides a mark now, or defers the decision to the reveal step. */
  hideOrDefer(from: number, to: number, span: Span | null, paired = false, revealedDeco?: Decoration): void {
    if (to <= from) return;
    const markFromLine = this.lineNo(from);
    const markToLine = this.lineNo(to);
    const c = this.caretLine;
    if (!span) {
      if (c >= markFromLine && c <= markToLine) {
        if (revealedDeco) this.add(from, to, revealedDeco);
      } else this.hide(from, to);
      return;
    }
    const spanFrom = this.lineNo(span.from);
    const spanTo = this.lineNo(span.to);
    if ((c >= spanFrom && c <= spanTo) || (c >= markFromLine && c <= markToLine)) {
      const m: DeferredMark = { from, to, span, paired, revealedDeco };
      span.marks.push(m);
      this.deferred.push(m);
    } else this.hide(from, to);
  }
  span(from: number, to: number): Span {
    const s: Span = { from, to, marks: [] };
    this.spans.push(s);
    return s;
  }

  // --- the passes ---

  run(): PassResult {
    for (const [from, to] of this.walkWindows()) this.syntaxPass(from, to);
    this.listPostPass();
    this.linePass();
    this.inlineHtmlPairs();
    this.reveal();
    if (this.opts.rich) this.footnotes();
    this.caretLineSpans();
    this.inlineMath();
    return this.finish();
  }

  /** The drawn ranges, widened to whole lines and one line on each side; nodes overlapping them are walked. */
  walkWindows(): [number, number][] {
    const out: [number, number][] = [];
    for (const r of this.visible) {
      const a = this.lineOf(r.from).number;
      const b = this.lineOf(r.to).number;
      const from = this.doc.line(Math.max(1, a - 1)).from;
      const to = this.doc.line(Math.min(this.doc.lines, b + 1)).to;
      const last = out[out.length - 1];
      if (last && from <= last[1]) last[1] = Math.max(last[1], to);
      else out.push([from, to]);
    }
    return out;
  }

  syntaxPass(from: number, to: number): void {
    const rich = this.opts.rich;
    this.tree.iterate({
      from,
      to,
      enter: (ref) => {
        const name = ref.name;
        const node = ref.node;
        if (name === "Document") return;
        if (this.isCovered(ref.from) && (name === "Table" || name === "Paragraph")) return false;
        switch (name) {
          case "URL":
          case "HTMLBlock":
            this.raw.add(ref.from, ref.to);
            return;
          case "HTMLTag":
            this.raw.add(ref.from, ref.to);
            if (!onMathBlockLine(this.math, ref.from)) {
              this.tags.push({ from: ref.from, to: ref.to, text: this.doc.sliceString(ref.from, ref.to) });
            }
            return;
          case "Autolink":
            this.raw.add(ref.from, ref.to);
            return this.autolink(node);
          case "FencedCode":
          case "CodeBlock":
            return this.codeBlock(node, name === "FencedCode");
          case "CodeMark":
            if (node.parent?.name === "FencedCode") {
              if (rich) this.hide(ref.from, ref.to);
            } else if (node.parent?.name === "InlineCode") {
              this.hideOrDefer(ref.from, ref.to, this.currentInlineCode);
            }
            return;
          case "CodeInfo":
            if (rich && node.parent?.name === "FencedCode") this.add(ref.from, ref.to, markClass("cm-md-code-lang"));
            return;
          case "InlineCode": {
            this.code.add(ref.from, ref.to);
            this.add(ref.from, ref.to, markClass(`cm-md-code ${RENDER_CLASSES.inlineCode}`));
            this.currentInlineCode = this.span(ref.from, ref.to);
            return;
          }
          case "Image":
            if (rich) return this.image(node);
            return;
          case "ATXHeading1":
          case "ATXHeading2":
          case "ATXHeading3":
          case "ATXHeading4":
          case "ATXHeading5":
          case "ATXHeading6":
            this.heading(node, +name.charAt(10));
            return;
          case "HorizontalRule": {
            const line = this.lineOf(ref.from);
            this.flag(line.number, F.Hr);
            this.addLine(line, "cm-md-hr-line");
            this.add(line.from, line.to, ruleReplace);
            return;
          }
          case "Blockquote":
            this.blockquote(node);
            return;
          case "QuoteMark": {
            const line = this.lineOf(ref.from);
            let end = ref.to;
            while (end < line.to && /[ \t]/.test(this.doc.sliceString(end, end + 1))) end++;
            this.hide(ref.from, end);
            return;
          }
          case "BulletList":
          case "OrderedList":
            this.list(node, name === "OrderedList");
            return;
          case "ListItem":
            this.listItem(node);
            return;
          case "ListMark":
            this.listMark(node);
            return;
          case "Paragraph":
            this.paragraph(node);
            return;
          case "Task":
            this.flag(this.lineNo(ref.to), F.TaskParaEnd);
            return;
          case "TaskMarker":
            this.taskMarker(node);
            return;
          case "StrongEmphasis": {
            this.add(ref.from, ref.to, markClass("cm-md-bold"));
            const span = this.span(ref.from, ref.to);
            this.hideOrDefer(ref.from, ref.from + 2, span);
            this.hideOrDefer(ref.to - 2, ref.to, span);
            return;
          }
          case "EmphasisMark": {
            const parent = node.parent;
            if (parent?.name === "StrongEmphasis") return;
            this.hideOrDefer(ref.from, ref.to, parent?.name === "Emphasis" ? this.spanFor(parent) : null);
            return;
          }
          case "StrikethroughMark": {
            const parent = node.parent;
            this.hideOrDefer(ref.from, ref.to, parent?.name === "Strikethrough" ? this.spanFor(parent) : null);
            return;
          }
          case "Escape": {
            const span = this.span(ref.from, ref.to);
            this.hideOrDefer(ref.from, ref.from + 1, span);
            return;
          }
          case "Link":
            this.link(node);
            return;
          case "Table":
            this.table(node);
            return;
        }
      },
    });
  }

  currentInlineCode: Span | null = null;
  private spanByNode = new Map<number, Span>();
  spanFor(node: SyntaxNode): Span {
    const key = node.from * 4 + (node.name === "Emphasis" ? 1 : 2);
    let s = this.spanByNode.get(key);
    if (!s || s.to !== node.to) {
      s = this.span(node.from, node.to);
      this.spanByNode.set(key, s);
    }
    return s;
  }

  autolink(node: SyntaxNode): void {
    const span = this.span(node.from, node.to);
    const first = node.firstChild;
    const last = node.lastChild;
    if (first?.name === "LinkMark") this.hideOrDefer(first.from, first.to, span);
    if (last && last !== first && last.name === "LinkMark") this.hideOrDefer(last.from, last.to, span);
    const inner = first && last && first !== last ? [first.to, last.from] : [node.from, node.to];
    if (inner[1] > inner[0]) this.add(inner[0], inner[1], markClass(`cm-md-link ${this.linkClass()}`));
  }

  linkClass(): string {
    return this.opts.readOnly ? RENDER_CLASSES.clickableLink : RENDER_CLASSES.link;
  }

  link(node: SyntaxNode): void {
    const marks: SyntaxNode[] = [];
    let url: SyntaxNode | null = null;
    for (let c = node.firstChild; c; c = c.nextSibling) {
      if (c.name === "LinkMark") marks.push(c);
      else if (c.name === "URL") url = c;
    }
    if (marks.length !== 4 || !url) return;
    const span = this.span(node.from, node.to);
    const [open, close] = marks;
    this.hideOrDefer(open.from, open.to, span);
    this.hideOrDefer(close.from, close.to, span);
    this.hideOrDefer(close.to, node.to, span, true);
    if (close.from > open.to) this.add(open.to, close.from, markClass(`cm-md-link ${this.linkClass()}`));
  }

  codeBlock(node: SyntaxNode, fenced: boolean): boolean | void {
    this.code.add(node.from, node.to);
    const first = this.lineOf(node.from);
    const last = this.lineOf(node.to);
    let marks = 0;
    let info: SyntaxNode | null = null;
    for (let c = node.firstChild; c; c = c.nextSibling) {
      if (c.name === "CodeMark") marks++;
      else if (c.name === "CodeInfo") info = c;
    }
    const closed = fenced && marks >= 2;
    for (let n = this.lo(first.number); n <= this.hi(last.number); n++) this.flag(n, F.InCode);
    this.flag(first.number, F.CodeFirst);
    this.flag(last.number, F.CodeLast);
    const word = info ? this.doc.sliceString(info.from, info.to).trim().split(/\s+/)[0].toLowerCase() : "";
    const diagram = fenced && (word === "mermaid" || word === "mindmap");
    if (diagram) {
      this.flag(first.number, F.DiagramFirst);
      this.flag(last.number, F.DiagramLast);
    }
    if (!this.opts.rich) return;
    // A fence being typed stays raw on its own line until it is closed.
    if (fenced && !closed && this.caretLine >= first.number && this.caretLine <= last.number && this.caretLine === first.number) {
      return false;
    }
    const count = last.number - first.number + 1;
    for (let n = this.lo(first.number); n <= this.hi(last.number); n++) {
      const i = n - first.number;
      let extra: string;
      if (!fenced) {
        if (count === 1) extra = "cm-md-code-box-top cm-md-code-body-top cm-md-code-body-bottom";
        else if (i === 0) extra = "cm-md-code-box-top cm-md-code-body-top";
        else if (i === count - 1) extra = "cm-md-code-body-bottom";
        else extra = "";
      } else if (closed) {
        if (i === 0) extra = "cm-md-codeblock-first";
        else if (i === 1 && count === 2) extra = "cm-md-codeblock-last cm-md-code-tail-empty";
        else if (i === count - 1) extra = "cm-md-codeblock-last";
        else if (i === 1) extra = "cm-md-code-body-top";
        else extra = "";
      } else {
        if (count === 1) extra = "cm-md-codeblock-first cm-md-codeblock-last cm-md-codeblock-only";
        else if (i === 0) extra = "cm-md-codeblock-first";
        else if (i === 1 && count === 2) extra = "cm-md-code-body-top cm-md-code-body-bottom";
        else if (i === count - 1) extra = "cm-md-code-body-bottom";
        else if (i === 1) extra = "cm-md-code-body-top";
        else extra = "";
      }
      if (i === 0 && diagram) extra += " cm-md-mermaid-first";
      this.addLine(n, extra ? `cm-md-codeblock ${extra}` : "cm-md-codeblock");
    }
    if (fenced) {
      if (!info) {
        const open = node.firstChild;
        if (open) this.add(open.to, open.to, plainTextLabel);
      }
      const labels = this.opts.labels;
      this.add(
        first.to,
        first.to,
        Decoration.widget({ widget: new CodeCopyWidget(labels.copyCode, labels.copied), side: 2 }),
      );
    }
  }

  image(node: SyntaxNode): boolean {
    const rp = this.revealPos;
    if (rp !== null && rp >= node.from && rp < node.to) return false;
    let url: SyntaxNode | null = null;
    let title: SyntaxNode | null = null;
    const marks: SyntaxNode[] = [];
    for (let c = node.firstChild; c; c = c.nextSibling) {
      if (c.name === "URL") url = c;
      else if (c.name === "LinkTitle") title = c;
      else if (c.name === "LinkMark") marks.push(c);
    }
    if (!url) return false;
    let src = this.doc.sliceString(url.from, url.to).trim();
    if (src.startsWith("<") && src.endsWith(">")) src = src.slice(1, -1).trim();
    if (!src) return false;
    const alt = marks.length >= 2 ? this.doc.sliceString(marks[0].to, marks[1].from) : "";
    const titleText = title ? this.doc.sliceString(title.from + 1, title.to - 1) : "";
    const para = node.parent;
    let block = false;
    if (para?.name === "Paragraph" && this.doc.sliceString(para.from, para.to).trim() === this.doc.sliceString(node.from, node.to)) {
      let inItem = false;
      for (let p = para.parent; p; p = p.parent) if (p.name === "ListItem") inItem = true;
      block = !inItem;
    }
    if (block) {
      const line = this.lineOf(node.from);
      this.flag(line.number, F.ImageBlock);
      this.addLine(line, "cm-md-image-block-line");
    }
    const widget = new ImageWidget(
      src,
      alt,
      titleText,
      block,
      this.opts.labels.imageLoadFailed,
      this.opts.lazyImages,
      this.opts.unavailableImages.has(src),
    );
    this.add(node.from, node.to, Decoration.replace({ widget }));
    this.imageSpans.push([node.from, node.to]);
    return false;
  }
  readonly imageSpans: [number, number][] = [];

  heading(node: SyntaxNode, level: number): void {
    const line = this.lineOf(node.from);
    const text = this.doc.sliceString(node.from, line.to);
    const m = /^(#{1,6})([ \t]+)/.exec(text);
    if (!m) return;
    this.headings.set(line.number, level);
    const body = text.slice(m[0].length);
    let cls = `cm-md-h${level}`;
    // Closing run: "#"s with whitespace before and nothing but whitespace after.
    const close = /([ \t]+)#+[ \t]*$/.exec(body);
    const bodyText = close ? body.slice(0, close.index) : body;
    if (bodyText.trim() === "" && !(close && body.trim().replace(/#/g, "") !== "")) cls += " cm-md-h-empty";
    this.addLine(line, cls);
    const markEnd = node.from + m[0].length;
    this.add(node.from, markEnd, this.opts.rich ? headingBadge(level) : hidden);
    if (close) this.hide(markEnd + close.index, line.to);
  }

  blockquote(node: SyntaxNode): void {
    const first = this.lineOf(node.from);
    const last = this.lineOf(node.to);
    this.containers.push([first.number, last.number]);
    this.flag(first.number, F.QuoteStart);
    this.flag(last.number, F.QuoteEnd);
    const children: [number, number, boolean][] = [];
    for (let c = node.firstChild; c; c = c.nextSibling) {
      if (c.name === "QuoteMark") continue;
      children.push([this.lineNo(c.from), this.lineNo(c.to), c.name === "BulletList" || c.name === "OrderedList"]);
    }
    let closer = -1;
    if (last.number > first.number && QUOTE_ONLY.test(last.text)) {
      const next = last.number < this.doc.lines ? this.doc.line(last.number + 1).text : "";
      if (!/^\s*>/.test(next) || last.number === this.doc.lines) closer = last.number;
    }
    for (let n = this.lo(first.number); n <= this.hi(last.number); n++) {
      const line = this.doc.line(n);
      this.flag(n, F.QuoteLine);
      let cls = "cm-md-quote-line";
      if (n === first.number) cls += " cm-md-quote-start";
      if (n === last.number) cls += " cm-md-quote-end";
      if (n === closer) cls += " cm-md-quote-closer";
      this.addLine(line, cls);
      if (n !== closer && /^ {0,3}(?:>[ \t]*)+$/.test(line.text) && !this.inCode(line.from)) {
        const inList = children.some(([a, b, list]) => list && n >= a && n <= b);
        const between = children.some(([, b]) => b < n) && children.some(([a]) => a > n);
        if (inList || between) this.flag(n, F.QuoteBlank);
      }
    }
  }

  list(node: SyntaxNode, ordered: boolean): void {
    const first = this.lineNo(node.from);
    const end = this.lineNo(node.to);
    this.containers.push([first, end]);
    this.flag(end, F.ListEnd);
    let hasTasks = false;
    let lastItem: SyntaxNode | null = null;
    for (let c = node.firstChild; c; c = c.nextSibling) {
      if (c.name !== "ListItem") continue;
      lastItem = c;
      if (itemHasTask(c)) hasTasks = true;
    }
    this.listHasTasks.set(node.from, hasTasks);
    let loose = false;
    for (let n = first + 1; n < end && !loose; n++) {
      const t = this.doc.line(n).text;
      if (/^[ \t]*$/.test(t) || this.has(n, F.QuoteBlank)) loose = true;
    }
    if (lastItem) {
      const lastFirst = this.lineNo(lastItem.from);
      if (loose && !itemHasTask(lastItem)) {
        this.flag(end, F.LooseEnd);
        this.flag(lastFirst, F.LooseEnd);
      }
      for (let n = this.lo(lastFirst + 1); n <= this.hi(end); n++) this.flag(n, F.LastItemCont);
    }
    // A numbered list inside an item whose numbers do not start at 1 right after text reads as plain text.
    if (ordered && node.parent?.name === "ListItem") {
      let i = 0;
      for (let c = node.firstChild; c; c = c.nextSibling) {
        if (c.name !== "ListItem") continue;
        const mark = c.firstChild;
        const num = mark ? parseInt(this.doc.sliceString(mark.from, mark.to), 10) : NaN;
        const line = this.lineNo(c.from);
        const before = line - 1;
        const ok =
          !Number.isNaN(num) &&
          num !== 1 &&
          before >= 1 &&
          (i === 0 ? this.has(before, F.ParaEnd) : /^[ \t]*$/.test(this.doc.line(before).text));
        if (!ok) break;
        this.falseItems.add(c.from);
        i++;
      }
    }
  }

  listItem(node: SyntaxNode): void {
    if (this.falseItems.has(node.from)) return;
    const first = this.lineOf(node.from);
    const last = this.lineNo(node.to);
    const task = itemHasTask(node);
    const list = node.parent;
    const isFirst = !node.prevSibling || !hasPrevItem(node);
    if (!isFirst) this.flag(first.number, F.NonFirstItem);
    const before = first.number - 1;
    if (before >= 1 && this.has(before, F.ListItem)) this.addLine(first, "cm-md-list-cont");
    else if ((first.number === 1 && list?.parent?.name === "Document") || this.has(first.number, F.QuoteStart)) {
      this.addLine(first, "cm-md-list-first");
    }
    // Units and task indentation from the enclosing lists, innermost first.
    let units = 0;
    let taskIndent = 0;
    let item: SyntaxNode | null = node;
    for (let p = node.parent; p; p = p.parent) {
      if (p.name === "BulletList" || p.name === "OrderedList") {
        const lt = this.listHasTasks.get(p.from) ?? listHasTask(p);
        if (!lt) units++;
        else if (item && !itemHasTask(item)) taskIndent++;
      } else if (p.name === "ListItem") {
        item = p;
        if (itemHasTask(p)) taskIndent++;
      }
    }
    if (task) taskIndent++;
    const ordered = list?.name === "OrderedList";
    const info: ListLineInfo = {
      units,
      taskIndent,
      hang: ordered && !task,
      bullet: !ordered && !task,
      taskHang: task,
      task,
    };
    this.listFirstLines.add(first.number);
    for (let n = this.lo(first.number); n <= this.hi(last); n++) {
      this.flag(n, F.ListItem);
      if (task) this.flag(n, F.TaskLine);
      else this.taskLinesOff(n);
      this.listLines.set(n, info);
      if (n > first.number) this.listFirstLines.delete(n);
    }
  }
  private taskLinesOff(n: number): void {
    const f = this.flags.get(n);
    if (f !== undefined && f & F.TaskLine) this.flags.set(n, f & ~F.TaskLine);
  }

  listMark(node: SyntaxNode): void {
    const item = node.parent;
    if (!item || item.name !== "ListItem" || this.falseItems.has(item.from)) return;
    if (itemHasTask(item)) return;
    const line = this.lineOf(node.from);
    let end = node.to;
    while (end < line.to && /[ \t]/.test(this.doc.sliceString(end, end + 1))) end++;
    if (item.parent?.name === "OrderedList") {
      this.add(node.from, node.to, markClass("cm-md-ol-mark"));
      this.hide(node.to, end);
    } else {
      this.hide(node.from, end);
    }
  }

  taskMarker(node: SyntaxNode): void {
    const line = this.lineOf(node.from);
    const checked = /[xX]/.test(this.doc.sliceString(node.from, node.to));
    if (checked) this.addLine(line, "cm-md-done");
    let end = node.to;
    while (end < line.to && /[ \t]/.test(this.doc.sliceString(end, end + 1))) end++;
    this.add(line.from, end, checkbox(checked));
  }

  paragraph(node: SyntaxNode): void {
    const first = this.lineOf(node.from);
    const last = this.lineOf(node.to);
    const parent = node.parent;
    const direct = parent?.name === "Document" || parent?.name === "Blockquote";
    const inTaskItem = parent?.name === "ListItem" && itemHasTask(parent);
    let lastIsHeading = false;
    for (let n = this.lo(first.number); n <= this.hi(last.number); n++) {
      const line = n === first.number ? first : this.doc.line(n);
      const prefix = QUOTE_PREFIX.exec(line.text);
      const offset = prefix && parent?.name !== "Document" ? prefix[0].length : 0;
      const text = line.text.slice(offset);
      const lineStart = line.from + offset;
      let heading = false;
      const hm = PARA_TAB_HEADING.exec(text);
      if (hm) {
        heading = true;
        const level = hm[1].length;
        this.headings.set(n, level);
        this.flag(n, F.ParaHeading);
        this.addLine(line, `cm-md-h${level}`);
        this.add(lineStart, lineStart + hm[0].length, this.opts.rich ? headingBadge(level) : hidden);
      }
      if (n === last.number) lastIsHeading = heading;
      if (n > first.number && !heading) {
        const one = LONE_ONE.exec(text);
        if (one) {
          this.flag(n, F.LoneOne);
          const at = lineStart + one[1].length;
          this.hide(lineStart, at);
          this.add(at, at + 2, markClass("cm-md-ol-mark"));
          this.hide(at + 2, line.to);
        }
      }
      const bullet = !heading && LONE_BULLET.exec(text);
      if (bullet) {
        this.flag(n, F.LoneBullet);
        this.hide(lineStart, line.to);
      }
      if (!direct) continue;
      if (n === first.number) {
        if (!heading && !bullet) this.addLine(line, "cm-md-para");
      } else if (!heading && !bullet && !this.has(n, F.LoneOne)) {
        this.addLine(line, "cm-md-para-cont");
      }
    }
    this.flag(last.number, F.ParaEnd);
    if (direct && !lastIsHeading) this.flag(last.number, F.ParaEndSpacing);
    if (inTaskItem) this.flag(last.number, F.TaskParaEnd);
  }

  table(node: SyntaxNode): void {
    const first = this.lineNo(node.from);
    const last = this.lineNo(node.to);
    this.flag(first, F.TableFirst);
    this.flag(last, F.TableLast);
    if (!this.opts.rich) return;
    let body = 0;
    for (let c = node.firstChild; c; c = c.nextSibling) {
      const n = this.lineNo(c.from);
      if (c.name === "TableRow") body++;
      if (n < this.winFirst || n > this.winLast) continue;
      let cls = "cm-md-table";
      if (c.name === "TableHeader") cls += " cm-md-table-head";
      else if (c.name === "TableDelimiter") cls += " cm-md-table-delim";
      else if (c.name === "TableRow") {
        if (body % 2 === 0) cls += " cm-md-table-even";
      } else continue;
      if (n === last) cls += " cm-md-table-last";
      this.addLine(n, cls);
    }
  }

  /** List classes for items, lone bullets and lone "1." lines; then the leading blanks are hidden. */
  listPostPass(): void {
    const lone = (n: number, bullet: boolean) => {
      const own = this.enclosingUnits(n);
      const info: ListLineInfo = {
        units: Math.max(own, 1),
        taskIndent: 0,
        hang: !bullet,
        bullet,
        taskHang: false,
        task: false,
      };
      this.decos.push(listLineDeco(info, true).range(this.doc.line(n).from));
    };
    for (const [n, f] of this.flags) {
      if (f & F.LoneBullet) lone(n, true);
      else if (f & F.LoneOne) lone(n, false);
    }
    for (const [n, info] of this.listLines) {
      const line = this.doc.line(n);
      const prefix = QUOTE_PREFIX.exec(line.text);
      const off = prefix ? prefix[0].length : 0;
      const rest = line.text.slice(off);
      if (/^[ \t]*$/.test(rest)) continue;
      const first = this.listFirstLines.has(n);
      this.decos.push(listLineDeco(info, first).range(line.from));
      if (!info.task && !this.has(n, F.InCode)) {
        const lead = /^[ \t]*/.exec(rest)![0].length;
        if (lead > 0) this.hide(line.from + off, line.from + off + lead);
      }
    }
  }

  private enclosingUnits(n: number): number {
    const info = this.listLines.get(n);
    return info ? info.units : 0;
  }

  // --- line pass ---

  linePass(): void {
    const doc = this.doc;
    const seen = new Set<number>();
    const lineCtx: LineRuleContext = {
      builder: this,
      rich: this.opts.rich,
      hiddenAudio: this.opts.hiddenAudio,
    };
    for (const r of this.visible) {
      let pos = r.from;
      while (pos <= r.to) {
        const line = doc.lineAt(pos);
        if (!seen.has(line.number)) {
          seen.add(line.number);
          if (!this.isCovered(line.from)) {
            this.blankOrSpacing(line);
            lineRules(lineCtx, line);
          }
        }
        if (line.to + 1 > r.to) break;
        pos = line.to + 1;
      }
    }
  }

  isBlank(n: number): "empty" | "quote" | null {
    if (n < 1 || n > this.doc.lines) return null;
    const line = this.doc.line(n);
    if (this.has(n, F.InCode) || this.insideMath(line.from)) return null;
    if (/^[ \t]*$/.test(line.text)) return "empty";
    if (this.has(n, F.QuoteBlank)) return "quote";
    return null;
  }
  private insideMath(pos: number): boolean {
    // The blocks are in document order and never overlap.
    const math = this.math;
    let lo = 0;
    let hi = math.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      const b = math[mid];
      if (pos < b.from) hi = mid - 1;
      else if (pos > b.to) lo = mid + 1;
      else {
        const doc = this.doc;
        const n = doc.lineAt(pos).number;
        return n > doc.lineAt(b.from).number && n < doc.lineAt(b.to).number;
      }
    }
    return false;
  }

  blankOrSpacing(line: Line): void {
    const n = line.number;
    const kind = this.isBlank(n);
    if (kind) {
      let a = n;
      while (this.isBlank(a - 1) === kind) a--;
      let b = n;
      while (this.isBlank(b + 1) === kind) b++;
      const index = n - a;
      const len = b - a + 1;
      const classes = ["cm-md-blank-line"];
      if (n === a) {
        const before = a - 1;
        if (a === 1 || (kind === "quote" && this.has(a, F.QuoteStart)) || (kind === "empty" && this.isBlank(before) === "quote")) {
          classes.push("cm-md-blank-start");
        } else {
          const after = this.afterClass(before, n);
          if (after) classes.push(after);
        }
      } else classes.push("cm-md-blank-plain");
      if (n === b && b < this.doc.lines) {
        const bc = this.beforeClass(b + 1);
        if (bc) classes.push(bc);
      }
      const endsDoc = b === this.doc.lines;
      if (isBlankFolded(index, len, endsDoc ? "trailing" : "between")) classes.push("cm-md-blank-fold");
      this.addLine(line, classes.join(" "));
      return;
    }
    const classes: string[] = [];
    const prev = n - 1;
    if (prev >= 1) {
      if (
        this.has(prev, F.ParaEndSpacing) ||
        (this.opts.rich && this.has(prev, F.ImageOrAudioLine) && !this.has(prev, F.InCode)) ||
        this.has(n, F.LoneBullet) ||
        this.has(n, F.LoneOne)
      ) {
        classes.push("cm-md-after-p");
      }
      if (this.isMediaLine(prev)) classes.push("cm-md-after-media");
      if (!this.oneContainerCovers(prev, n)) {
        const h = this.headings.get(prev);
        if (this.has(prev, F.QuoteEnd)) classes.push("cm-md-after-quote");
        else if (this.has(prev, F.TableLast)) classes.push("cm-md-after-table");
        else if (this.has(prev, F.DiagramLast)) classes.push("cm-md-after-mermaid");
        else if (this.has(prev, F.CodeLast)) classes.push("cm-md-after-code");
        else if (h && !this.headings.has(n) && (this.has(n, F.CodeFirst) || this.has(n, F.TableFirst) || this.has(n, F.Hr))) {
          classes.push(`cm-md-after-h${h}`);
        } else if (this.has(prev, F.ListEnd)) {
          classes.push(this.has(prev, F.LooseEnd) ? "cm-md-after-p" : "cm-md-after-list");
        }
      }
    } else if (this.has(n, F.LoneBullet) || this.has(n, F.LoneOne)) classes.push("cm-md-after-p");
    if (this.has(n, F.Hr) && n < this.doc.lines) {
      const next = n + 1;
      if (!this.isBlank(next) && !/^[ \t]*$/.test(this.doc.line(next).text) && !this.headings.has(next)) {
        classes.push("cm-md-hr-tail");
        if (this.has(next, F.DiagramFirst) || this.has(next, F.TableFirst)) classes.push("cm-md-hr-tail-wide");
        else if (this.has(next, F.CodeFirst)) classes.push("cm-md-hr-tail-code");
      }
    }
    const h = this.headings.get(n);
    if (h && this.headings.has(n + 1)) {
      classes.push("cm-md-h-tight-bottom");
      const nh = this.headings.get(n + 1)!;
      if (h === 1 && nh >= 4) classes.push("cm-md-h-tight-bottom-to-minor");
    }
    if (classes.length) this.addLine(line, [...new Set(classes)].join(" "));
  }

  private joined: Set<number> | null = null;
  /** Whether one list or quote covers line `a` and the line after it. */
  oneContainerCovers(a: number, b: number): boolean {
    if (b !== a + 1) {
      for (const [s, e] of this.containers) if (a >= s && a <= e && b >= s && b <= e) return true;
      return false;
    }
    if (!this.joined) {
      this.joined = new Set();
      for (const [s, e] of this.containers) for (let n = this.lo(s); n < this.hi(e); n++) this.joined.add(n);
    }
    return this.joined.has(a);
  }

  isMediaLine(n: number): boolean {
    if (n < 1 || n > this.doc.lines || !this.opts.rich) return false;
    if (this.has(n, F.InCode)) return false;
    if (this.has(n, F.ImageBlock) || this.has(n, F.MediaLine)) return true;
    return isMediaLineText(this.doc.line(n).text);
  }

  afterClass(before: number, blankLine: number): string | null {
    if (before < 1 || this.isBlank(before) === "quote") return null;
    if (this.isMediaLine(before)) return "cm-md-blank-after-media";
    if (this.has(before, F.QuoteEnd)) return "cm-md-blank-after-quote";
    const h = this.headings.get(before);
    if (h) return `cm-md-blank-after-h${h}`;
    if (this.has(before, F.Hr)) return "cm-md-blank-after-hr";
    if (this.has(before, F.ListEnd) || this.has(blankLine, F.LastItemCont)) {
      return this.has(before, F.LooseEnd) ? "cm-md-blank-after-list cm-md-blank-after-list-loose" : "cm-md-blank-after-list";
    }
    if (this.has(before, F.DiagramLast)) return "cm-md-blank-after-mermaid";
    if (this.has(before, F.TableLast)) return "cm-md-blank-after-table";
    if (this.has(before, F.CodeLast)) return "cm-md-blank-after-code";
    if (this.has(before, F.TaskParaEnd)) return "cm-md-blank-after-task";
    return null;
  }

  beforeClass(after: number): string | null {
    if (this.isMediaLine(after)) return "cm-md-blank-before-media";
    const h = this.headings.get(after);
    if (h) return `cm-md-blank-before-h${h}`;
    if (this.has(after, F.DiagramFirst)) return "cm-md-blank-before-mermaid";
    if (this.has(after, F.CodeFirst)) return "cm-md-blank-before-code";
    if (this.has(after, F.TableFirst)) return "cm-md-blank-before-table";
    if (this.has(after, F.Hr)) return "cm-md-blank-before-hr";
    if (this.has(after, F.NonFirstItem) && !this.has(after - 1, F.ListItem)) return "cm-md-blank-before-li";
    return null;
  }

  markMediaLine(n: number, imageOrAudio: boolean): void {
    this.flag(n, imageOrAudio ? F.MediaLine | F.ImageOrAudioLine : F.MediaLine);
  }
  markImageOrAudioLine(n: number): void {
    this.flag(n, F.ImageOrAudioLine);
  }
  lineInCode(n: number): boolean {
    return this.has(n, F.InCode);
  }
  lineIsTask(n: number): boolean {
    return this.has(n, F.TaskLine);
  }

  // --- inline HTML ---

  inlineHtmlPairs(): void {
    for (const pair of collectInlineHtmlPairs(this.tags, this.opts.readOnly)) {
      const span = this.span(pair.open.from, pair.close.to);
      this.hideOrDefer(pair.open.from, pair.open.to, span, true);
      this.hideOrDefer(pair.close.from, pair.close.to, span, true);
      if (pair.deco && pair.open.to < pair.close.from) this.add(pair.open.to, pair.close.from, pair.deco);
    }
  }

  // --- reveal ---

  reveal(): void {
    const pos = this.revealPos;
    if (pos === null) {
      for (const m of this.deferred) this.hide(m.from, m.to);
      return;
    }
    const c = this.caretLine;
    let innermost: Span | null = null;
    for (const s of this.spans) {
      if (!s.marks.length) continue;
      if (pos >= s.from && pos <= s.to && (!innermost || (s.from >= innermost.from && s.to <= innermost.to))) innermost = s;
    }
    for (const s of this.spans) {
      if (!s.marks.length) continue;
      const sFrom = this.lineNo(s.from);
      const sTo = this.lineNo(s.to);
      if (c >= sFrom && c <= sTo) {
        this.cells.push(s.from, s.to + 1);
        for (const m of s.marks) this.cells.push(m.from, m.to + 1);
      }
      const contains = pos >= s.from && pos <= s.to;
      const revealed =
        s === innermost || (contains && s.marks.some((m) => m.paired || (pos >= m.from && pos <= m.to)));
      for (const m of s.marks) {
        const mFrom = this.lineNo(m.from);
        const mTo = this.lineNo(m.to);
        if (revealed && (m.paired || (c >= mFrom && c <= mTo))) {
          if (m.revealedDeco) this.add(m.from, m.to, m.revealedDeco);
        } else this.hide(m.from, m.to);
      }
    }
  }

  footnotes(): void {
    const refs = footnoteRefs(this);
    if (!refs.length) return;
    const decorated = new Intervals();
    for (const d of [...this.decos].filter((d) => d.to > d.from).sort((a, b) => a.from - b.from)) decorated.add(d.from, d.to);
    for (const ref of refs) {
      const line = this.lineNo(ref.from);
      if (line === this.caretLine) this.cells.push(ref.from, ref.to + 1);
      const rp = this.revealPos;
      if (rp !== null && rp >= ref.from && rp <= ref.to) continue;
      if (this.isCovered(ref.from)) continue;
      if (decorated.overlaps(ref.from, ref.to)) continue;
      this.add(ref.from, ref.to, Decoration.replace({ widget: ref.widget }));
    }
  }

  readonly wikiSpans: [number, number][] = [];
  readonly wikiIndex = new Intervals();
  caretLineSpans(): void {
    if (this.caretLine < 0) return;
    const line = this.doc.line(this.caretLine);
    for (const [a, b] of this.imageSpans) {
      if (a >= line.from && a <= line.to) this.cells.push(a, b);
    }
    for (const [a, b] of this.wikiSpans) {
      if (a >= line.from && a <= line.to) this.cells.push(a + 1, b + 1);
    }
  }

  readonly mathCandidates: Line[] = [];
  inlineMath(): void {
    const formulas: [number, number][] = [];
    for (const line of this.mathCandidates) {
      if (this.insideMath(line.from) || (onMathBlockLine(this.math, line.from) && isMathFenceLine(line.text))) continue;
      if (this.inCode(line.from, line.to) && line.to > line.from) continue;
      for (const f of findInlineMath(line.text)) {
        const from = line.from + f.from;
        const to = line.from + f.to;
        if (this.overlapsCode(from, to) || this.overlapsRaw(from, to) || this.wikiIndex.overlaps(from, to)) continue;
        formulas.push([from, to]);
        if (line.number === this.caretLine) this.cells.push(from, to + 1);
        const rp = this.revealPos;
        if (rp !== null && rp >= from && rp <= to) continue;
        this.mathWidgets.push(Decoration.replace({ widget: new InlineMathWidget(f.tex) }).range(from, to));
      }
    }
    if (!formulas.length) return;
    // What lies wholly inside a formula gives way to it.
    const inside = (d: Range<Decoration>) => {
      if (d.to <= d.from) return false;
      let lo = 0;
      let hi = formulas.length - 1;
      while (lo <= hi) {
        const mid = (lo + hi) >> 1;
        const [a, b] = formulas[mid];
        if (d.from < a) hi = mid - 1;
        else if (d.from >= b) lo = mid + 1;
        else return d.to <= b;
      }
      return false;
    };
    formulas.sort((x, y) => x[0] - y[0]);
    const keep = this.decos.filter((d) => !inside(d));
    this.decos.length = 0;
    this.decos.push(...keep, ...this.mathWidgets);
    const atoms = this.atomic.filter((d) => !inside(d));
    this.atomic.length = 0;
    this.atomic.push(...atoms);
  }
  private readonly mathWidgets: Range<Decoration>[] = [];

  finish(): PassResult {
    const decos = normalise(this.decos);
    return {
      decorations: Decoration.set(decos, true),
      atomic: RangeSet.of(this.atomic, true),
      revealCells: [...new Set(this.cells)].sort((a, b) => a - b),
      inlineImageLines: this.inlineImageLines,
      cardLines: this.cardLines,
    };
  }
}

function isMathFenceLine(text: string): boolean {
  return /^\$\$[ \t]*$/.test(text);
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
  const flush = () => {
    if (run.length === 1) out.push(run[0]);
    else if (run.length > 1) {
      changed = true;
      const widget = run.find((d) => d.value !== hidden);
      out.push((widget ? widget.value : hidden).range(run[0].from, run[run.length - 1].to));
    }
    run = [];
  };
  for (const d of parts) {
    const last = run[run.length - 1];
    const twoWidgets = d.value !== hidden && run.some((r) => r.value !== hidden);
    if (last && d.from === last.to && !twoWidgets) run.push(d);
    else {
      flush();
      run.push(d);
    }
  }
  flush();
  if (!changed) return list;
  return [...list.filter((d) => !joinable(d)), ...out];
}

function isReplace(d: Decoration): boolean {
  return (d as unknown as { isReplace?: boolean }).isReplace === true;
}

function itemHasTask(item: SyntaxNode): boolean {
  for (let c = item.firstChild; c; c = c.nextSibling) if (c.name === "Task") return true;
  return false;
}
function listHasTask(list: SyntaxNode): boolean {
  for (let c = list.firstChild; c; c = c.nextSibling) if (c.name === "ListItem" && itemHasTask(c)) return true;
  return false;
}
function hasPrevItem(item: SyntaxNode): boolean {
  for (let p = item.prevSibling; p; p = p.prevSibling) if (p.name === "ListItem") return true;
  return false;
}


export function buildLivePreview(
  state: EditorState,
  visible: readonly { from: number; to: number }[],
  opts: PassOptions,
): PassResult {
  return new PassBuilder(state, visible, opts).run();
}
