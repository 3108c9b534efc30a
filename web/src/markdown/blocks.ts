// Block-wise parsing of long texts. The Markdown library copies its whole event list each time a list
// item or block quote closes, so one parse of a long memo costs about the square of its length (1 MB:
// most of a minute). Cut at blank lines where the parser holds nothing open, the text parses as a run of
// independent pieces whose trees, moved to their place, join into the tree of the whole text.

import { fromMarkdown } from "mdast-util-from-markdown";
import type { Nodes, Parent, Root, RootContent } from "mdast";
import type { Extension as MdastExtension } from "mdast-util-from-markdown";
import type { Construct, Extension as MicromarkExtension, State, TokenizeContext } from "micromark-util-types";

/**
 * Texts shorter than this are parsed whole. Length alone does not make the parse slow: 16 KB of
 * one-line quotes takes seconds whole, so texts longer than this are looked at for cuts.
 */
export const BLOCKWISE_MIN_LENGTH = 4 * 1024;
/** The length a piece grows to before it is cut at the next safe place. */
export const PIECE_LENGTH = 8 * 1024;
/**
 * The most cuts a piece passes over. The library's cost grows with the blocks times the length, and a
 * memo of short quotes or list items has many blocks per kilobyte.
 */
export const PIECE_BLOCKS = 64;

/** The parser's record of link labels and footnote labels defined in the text (normalized). */
interface Labels {
  links: string[];
  footnotes: string[];
}

interface ParserState {
  defined: string[];
  gfmFootnotes?: string[];
}

/**
 * An extension that hands the parser of one piece to `seen` before anything is read, so that labels
 * defined in other pieces can be added (they hold document-wide) and the piece's own can be read back.
 */
function labelHook(seen: (parser: ParserState) => void): MicromarkExtension {
  let done = false;
  const hook: Construct = {
    tokenize(this: TokenizeContext, _effects, _ok, nok): State {
      if (!done) {
        done = true;
        seen(this.parser as unknown as ParserState);
      }
      return nok;
    },
  };
  return { document: { null: [hook] } };
}

const BLANK = /^[ \t]*\r?$/;
const FENCE_OPEN = /^ {0,3}(`{3,}(?!.*`)|~{3,}|\${2,})/;
const COMMENT_OPEN = /^ {0,3}<!--/;

/**
 * Offsets at which the text may be cut: the start of a line that follows a blank line and starts in
 * its first column with a character that cannot continue a list, indented code or anything else of
 * the lines before. Lines inside what looks like a fence or an HTML comment are skipped; the parse of
 * each piece has the last word (see `endsClean`).
 */
export function cutCandidates(text: string): number[] {
  const out: number[] = [];
  let fence = "";
  let comment = false;
  let previousBlank = false;
  let start = 0;
  // Frontmatter stays with the first piece.
  if (/^---[ \t]*\r?\n/.test(text)) {
    const close = /\n---[ \t]*\r?(?:\n|$)/.exec(text);
    if (close) start = close.index + 1;
  }
  while (start < text.length) {
    let end = text.indexOf("\n", start);
    if (end === -1) end = text.length;
    const line = text.slice(start, end);
    if (fence) {
      const m = FENCE_OPEN.exec(line);
      if (m && m[1][0] === fence[0] && m[1].length >= fence.length && line.slice(m[0].length).trim() === "") fence = "";
      previousBlank = false;
    } else if (comment) {
      if (line.includes("-->")) comment = false;
      previousBlank = false;
    } else if (BLANK.test(line)) {
      previousBlank = true;
    } else {
      if (previousBlank && start > 0 && isCutLine(line)) out.push(start);
      previousBlank = false;
      const m = FENCE_OPEN.exec(line);
      if (m) fence = m[1];
      else if (COMMENT_OPEN.test(line) && !line.includes("-->", line.indexOf("<!--") + 4)) comment = true;
    }
    start = end + 1;
  }
  return out;
}

function isCutLine(line: string): boolean {
  const c = line.charCodeAt(0);
  // Space and tab: indented. U+FEFF: dropped at the start of a text. A lone CR ends a line of its own.
  if (c === 32 || c === 9 || c === 0xfeff) return false;
  const cr = line.indexOf("\r");
  if (cr !== -1 && cr !== line.length - 1) return false;
  return !LIST_ITEM.test(line);
}

// A list item may continue the list before the blank line.
const LIST_ITEM = /^(?:[-+*]|[0-9]{1,9}[.)])(?:[ \t\r]|$)/;

/**
 * Whether the parse of a piece that ends in blank lines closed everything before them: the last node
 * at every depth ends at or before `contentEnd`. A fence, math block or HTML block still open at the
 * end runs on into the blank lines.
 */
function endsClean(tree: Root, contentEnd: number): boolean {
  let node: Nodes | undefined = tree.children[tree.children.length - 1];
  while (node) {
    const end = node.position?.end.offset;
    if (end === undefined || end > contentEnd) return false;
    const children: RootContent[] | undefined = (node as Parent).children;
    node = children ? children[children.length - 1] : undefined;
  }
  return true;
}

/** Where the last non-blank line before `end` ends (before its line ending). */
function contentEndBefore(text: string, start: number, end: number): number {
  let i = end;
  while (i > start) {
    const c = text.charCodeAt(i - 1);
    if (c === 10 || c === 13 || c === 32 || c === 9) i--;
    else break;
  }
  return i;
}

function lineEndings(text: string, start: number, end: number): number {
  let n = 0;
  for (let i = start; i < end; i++) {
    const c = text.charCodeAt(i);
    if (c === 10) n++;
    else if (c === 13) {
      n++;
      if (text.charCodeAt(i + 1) === 10) i++;
    }
  }
  return n;
}

/** Moves every position in the tree by `lines` and `offset` (pieces start in a line's first column). */
function shift(tree: Root, lines: number, offset: number): void {
  if (lines === 0 && offset === 0) return;
  const stack: Nodes[] = [tree];
  while (stack.length > 0) {
    const node = stack.pop()!;
    const p = node.position;
    // New objects: the parser may share points between nodes.
    if (p) {
      node.position = {
        start: { line: p.start.line + lines, column: p.start.column, offset: (p.start.offset ?? 0) + offset },
        end: { line: p.end.line + lines, column: p.end.column, offset: (p.end.offset ?? 0) + offset },
      };
    }
    const children = (node as Parent).children;
    if (children) for (let i = 0; i < children.length; i++) stack.push(children[i]);
  }
}

const LABEL = /\[((?:[^[\]\\]|\\[\s\S])*)\]/g;
/**
 * Labels compared loosely: case folded as the parser does, white space and the quote markers of
 * continued lines left out, a footnote's caret dropped.
 */
const looseLabel = (label: string) => label.toLowerCase().toUpperCase().toLowerCase().replace(/[\s>]+/g, "").replace(/^\^/, "");
// Outside ASCII a case mapping may change a label's length; such labels are not compared loosely.
const NON_ASCII_CASED = /[^\x00-\x7f]/;
const hasCasedNonAscii = (label: string) =>
  NON_ASCII_CASED.test(label) && [...label].some((c) => c > "\x7f" && c.toLowerCase() !== c.toUpperCase());

/** Whether the piece has a bracketed text that may refer to one of `labels`. */
function mayRefer(piece: string, labels: Set<string>): boolean {
  for (const l of labels) if (hasCasedNonAscii(l)) return piece.includes("]");
  const loose = new Set([...labels].map(looseLabel));
  LABEL.lastIndex = 0;
  for (let m = LABEL.exec(piece); m; m = LABEL.exec(piece)) {
    if (loose.has(looseLabel(m[1]))) return true;
  }
  return false;
}

export interface Piece {
  start: number;
  end: number;
  tree: Root;
  own: Labels;
}

export interface Grammar {
  extensions: MicromarkExtension[];
  mdastExtensions: Array<MdastExtension | MdastExtension[]>;
}

function parsePiece(text: string, grammar: Grammar, others?: Labels): { tree: Root; own: Labels } {
  let parser: ParserState | undefined;
  const hook = labelHook((p) => {
    parser = p;
    if (others) {
      p.defined.push(...others.links);
      if (others.footnotes.length > 0) (p.gfmFootnotes ??= []).push(...others.footnotes);
    }
  });
  const tree = fromMarkdown(text, { extensions: [...grammar.extensions, hook], mdastExtensions: grammar.mdastExtensions });
  const own: Labels = { links: [], footnotes: [] };
  if (parser) {
    const skipLinks = others ? new Set(others.links) : undefined;
    const skipNotes = others ? new Set(others.footnotes) : undefined;
    own.links = parser.defined.filter((l) => !skipLinks?.has(l));
    own.footnotes = (parser.gfmFootnotes ?? []).filter((l) => !skipNotes?.has(l));
  }
  return { tree, own };
}

/**
 * Parses the text piece by piece and joins the pieces' trees into the tree the parser gives for the
 * whole text, positions included.
 */
export function parseBlockwise(text: string, grammar: Grammar, pieceLength = PIECE_LENGTH): Root {
  const cuts = cutCandidates(text);
  if (text.length < pieceLength && cuts.length < PIECE_BLOCKS) return fromMarkdown(text, grammar);
  const pieces = parsePieces(text, grammar, pieceLength, cuts);
  if (pieces.length === 1) return pieces[0].tree;
  resolveLabels(text, pieces, grammar);
  const root = pieces[0].tree;
  let line = 0;
  for (let i = 1; i < pieces.length; i++) {
    const p = pieces[i];
    line += lineEndings(text, pieces[i - 1].start, p.start);
    shift(p.tree, line, p.start);
    for (const child of p.tree.children) root.children.push(child);
  }
  root.position = { start: root.position!.start, end: pieces[pieces.length - 1].tree.position!.end };
  return root;
}

/** The text cut into pieces that each parse as they do within the whole, each with its tree. */
export function parsePieces(text: string, grammar: Grammar, pieceLength = PIECE_LENGTH, cuts = cutCandidates(text)): Piece[] {
  const pieces: Piece[] = [];
  let start = 0;
  let next = 0; // index into cuts
  do {
    // The first cut at least pieceLength on; after a piece that did not end clean, twice as far.
    let want = pieceLength;
    let wantBlocks = PIECE_BLOCKS;
    const first = next;
    let piece: Piece | undefined;
    for (;;) {
      while (next < cuts.length && (cuts[next] <= start || (cuts[next] - start < want && next - first < wantBlocks))) next++;
      const end = next < cuts.length ? cuts[next] : text.length;
      const { tree, own } = parsePiece(text.slice(start, end), grammar);
      if (end === text.length || endsClean(tree, contentEndBefore(text, start, end) - start)) {
        piece = { start, end, tree, own };
        break;
      }
      want = Math.max(want, end - start) * 2;
      wantBlocks *= 2;
    }
    pieces.push(piece);
    start = piece.end;
  } while (start < text.length);
  return pieces;
}

function resolveLabels(text: string, pieces: Piece[], grammar: Grammar): void {
  // Labels defined anywhere hold in every piece: parse again the pieces that may use one from elsewhere.
  const allLinks = new Set<string>();
  const allNotes = new Set<string>();
  for (const p of pieces) {
    p.own.links.forEach((l) => allLinks.add(l));
    p.own.footnotes.forEach((l) => allNotes.add(l));
  }
  if (allLinks.size + allNotes.size > 0) {
    for (const p of pieces) {
      const ownLinks = new Set(p.own.links);
      const ownNotes = new Set(p.own.footnotes);
      const others: Labels = {
        links: [...allLinks].filter((l) => !ownLinks.has(l)),
        footnotes: [...allNotes].filter((l) => !ownNotes.has(l)),
      };
      if (others.links.length + others.footnotes.length === 0) continue;
      const source = text.slice(p.start, p.end);
      if (mayRefer(source, new Set([...others.links, ...others.footnotes]))) p.tree = parsePiece(source, grammar, others).tree;
    }
  }
}
