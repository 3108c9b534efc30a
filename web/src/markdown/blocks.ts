// Block-wise parsing of long texts. The Markdown library copies its whole event list each time a list
// item or block quote closes, so one parse of a long memo costs about the square of its length (1 MB:
// a minute or more). Cut where the parser holds nothing open (at blank lines, and between the items of
// a list), the text parses as a run of independent pieces whose trees, moved to their place and with
// the items of a list that was cut joined again, make the tree of the whole text.

import type { List, Nodes, Parent, Root, RootContent } from "mdast";
import type { Extension as MdastExtension } from "mdast-util-from-markdown";
import type { Construct, Extension as MicromarkExtension, State, TokenizeContext } from "micromark-util-types";
import { normalizeLabel } from "./plainNotes";
import { parseGuarded } from "./tableGuard";

/**
 * Texts shorter than this are parsed whole. Length alone does not make the parse slow: 16 KB of
 * one-line quotes takes seconds whole, and a memo of a few hundred short list items is already past a
 * frame, so texts longer than this are looked at for cuts.
 */
export const BLOCKWISE_MIN_LENGTH = 1024;
/** The length a piece grows to before it is cut at the next safe place. */
export const PIECE_LENGTH = 8 * 1024;
/**
 * The most cuts a piece passes over. The library's cost grows with the blocks times the length, and a
 * memo of short quotes or list items has many blocks per kilobyte.
 */
export const PIECE_BLOCKS = 64;

/** Labels known to be defined, found also by their lower case (the identifiers of the tree). */
class KnownLabels {
  private readonly labels = new Set<string>();
  private readonly byLower = new Map<string, string[]>();
  constructor(labels: Iterable<string> = []) {
    for (const label of labels) this.add(label);
  }
  add(label: string): void {
    if (this.labels.has(label)) return;
    this.labels.add(label);
    const lower = label.toLowerCase();
    const same = this.byLower.get(lower);
    if (same) same.push(label);
    else this.byLower.set(lower, [label]);
  }
  has(label: string): boolean {
    return this.labels.has(label);
  }
  withLowerCase(identifier: string): readonly string[] {
    return this.byLower.get(identifier) ?? [];
  }
}

/**
 * The parser's list of defined labels (link definitions, or footnotes), of which it only asks
 * `includes` and `push`. Labels defined elsewhere in the text answer `includes` too (definitions hold
 * document-wide); each answer given is noted, to check the answers once every piece is parsed. The
 * known labels are shared between pieces and grow as pieces are parsed: no piece copies them.
 */
class LabelList {
  readonly own = new Set<string>();
  readonly asked = new Map<string, boolean>();
  constructor(readonly others: KnownLabels) {}
  includes(label: string): boolean {
    if (this.own.has(label)) return true;
    const known = this.others.has(label);
    if (!this.asked.has(label)) this.asked.set(label, known);
    return known;
  }
  push(label: string): number {
    this.own.add(label);
    return this.own.size;
  }
  /**
   * The parser skips a definition whose label it already knows, so a label this piece defines that
   * was also given as defined elsewhere is added here from the tree's definitions (lower case).
   */
  addDefined(identifiers: ReadonlySet<string>): void {
    for (const id of identifiers) for (const label of this.others.withLowerCase(id)) this.own.add(label);
  }
  /** Whether every answer given stands when `all` are the labels defined anywhere. */
  answeredAs(all: KnownLabels): boolean {
    for (const [label, answer] of this.asked) if (!this.own.has(label) && answer !== all.has(label)) return false;
    return true;
  }
}

interface ParserState {
  defined: unknown;
  gfmFootnotes?: unknown;
}

interface PieceLabels {
  links: LabelList;
  notes: LabelList;
}

/**
 * An extension that gives the parser of one piece its label lists before it looks up or defines any
 * label: it runs first wherever a definition or a reference can start.
 */
function labelHook(labels: PieceLabels): MicromarkExtension {
  let done = false;
  const hook: Construct = {
    add: "before",
    tokenize(this: TokenizeContext, _effects, _ok, nok): State {
      if (!done) {
        done = true;
        const parser = this.parser as unknown as ParserState;
        parser.defined = labels.links;
        parser.gfmFootnotes = labels.notes;
      }
      return nok;
    },
  };
  return { document: { 91: hook }, contentInitial: { 91: hook }, text: { 91: hook, 93: hook } };
}

const BLANK = /^[ \t]*$/;
const FENCE_RUN = /^ {0,3}(`{3,}|~{3,}|\${2,})/;
/** The fence a line opens or closes (a backtick fence has no backtick after its run). */
function fenceOf(line: string): RegExpExecArray | null {
  const m = FENCE_RUN.exec(line);
  return m && m[1][0] === "`" && line.includes("`", m[0].length) ? null : m;
}
const COMMENT_OPEN = /^ {0,3}<!--/;

/** A place where the text may be cut: a line start; `item` when the line starts a list item. */
export interface Cut {
  at: number;
  item: boolean;
}

/**
 * Places where the text may be cut: the start of a line that follows a blank line and starts in its
 * first column with a character that cannot continue a list, indented code or anything else of the
 * lines before; and the start of a list item in the first column (it may continue the list before
 * it, and is then joined to it). Lines inside what looks like a fence or an HTML comment are skipped;
 * the parse of each piece has the last word (see `endsClean` and `joinsList`).
 */
export function cutCandidates(text: string): Cut[] {
  const out: Cut[] = [];
  let fence = "";
  let comment = false;
  let previousBlank = false;
  let start = 0;
  // Frontmatter stays with the first piece.
  if (/^---[ \t]*[\r\n]/.test(text)) {
    const close = /[\r\n]---[ \t]*(?:[\r\n]|$)/.exec(text.slice(3));
    if (close) start = close.index + 4;
  }
  while (start < text.length) {
    // Lines end at LF, CR LF or a lone CR, as the parser reads them.
    let end = start;
    while (end < text.length && text.charCodeAt(end) !== 10 && text.charCodeAt(end) !== 13) end++;
    const next = end + (text.charCodeAt(end) === 13 && text.charCodeAt(end + 1) === 10 ? 2 : 1);
    const line = text.slice(start, end);
    if (fence) {
      const m = fenceOf(line);
      if (m && m[1][0] === fence[0] && m[1].length >= fence.length && line.slice(m[0].length).trim() === "") fence = "";
      previousBlank = false;
    } else if (comment) {
      if (line.includes("-->")) comment = false;
      previousBlank = false;
    } else if (BLANK.test(line)) {
      previousBlank = true;
    } else {
      if (start > 0) {
        if (ITEM_LINE.test(line)) {
          if (!THEMATIC_BREAK.test(line)) out.push({ at: start, item: true });
        } else if (previousBlank && isCutLine(line)) out.push({ at: start, item: false });
      }
      previousBlank = false;
      const m = fenceOf(line);
      if (m) fence = m[1];
      else if (COMMENT_OPEN.test(line) && !line.includes("-->", line.indexOf("<!--") + 4)) comment = true;
    }
    start = next;
  }
  return out;
}

function isCutLine(line: string): boolean {
  const c = line.charCodeAt(0);
  // Space and tab: indented. U+FEFF: dropped at the start of a text.
  if (c === 32 || c === 9 || c === 0xfeff) return false;
  return !LIST_ITEM.test(line);
}

// A list item may continue the list before the blank line.
const LIST_ITEM = /^(?:[-+*]|[0-9]{1,9}[.)])(?:[ \t]|$)/;
// A list item in the first column with text on its line (an empty one cannot always start an item).
const ITEM_LINE = /^(?:[-+*]|[0-9]{1,9}[.)])[ \t]+[^ \t]/;
const THEMATIC_BREAK = /^([-*_])(?:[ \t]*\1){2,}[ \t]*$/;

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

/** Where the last non-blank line before `end` ends (before its line ending, after any trailing spaces). */
function contentEndBefore(text: string, start: number, end: number): number {
  let lineEnd = end;
  while (lineEnd > start) {
    // Step over the line ending, then look at the line before it.
    let i = lineEnd;
    while (i > start && (text.charCodeAt(i - 1) === 10 || text.charCodeAt(i - 1) === 13)) i--;
    let j = i;
    while (j > start && (text.charCodeAt(j - 1) === 32 || text.charCodeAt(j - 1) === 9)) j--;
    const lineStart = j === start || text.charCodeAt(j - 1) === 10 || text.charCodeAt(j - 1) === 13;
    if (!lineStart || i === start) return i;
    lineEnd = j;
  }
  return start;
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

// Lines that look like definitions; a guess, checked against the pieces' own lists after the parse.
const DEFINITION_LINE = /^[ \t]{0,3}(?:>[ \t]?)*[ \t]{0,3}\[((?:[^[\]\\\n]|\\.){1,999})\]:/gm;

function guessLabels(text: string): { links: Set<string>; notes: Set<string> } {
  const links = new Set<string>();
  const notes = new Set<string>();
  DEFINITION_LINE.lastIndex = 0;
  for (let m = DEFINITION_LINE.exec(text); m; m = DEFINITION_LINE.exec(text)) {
    if (m[1][0] === "^") notes.add(normalizeLabel(m[1].slice(1)));
    else links.add(normalizeLabel(m[1]));
  }
  return { links, notes };
}

export interface Piece {
  start: number;
  end: number;
  tree: Root;
  labels: PieceLabels;
  /** Set when the piece starts with items of the list that ends the piece before: whether a blank line is between. */
  joinsList?: { blankBetween: boolean };
}

export interface Grammar {
  extensions: MicromarkExtension[];
  mdastExtensions: Array<MdastExtension | MdastExtension[]>;
}

// Definitions are blocks: they sit at the top or in containers, never inside a paragraph or table.
const HOLDS_DEFINITIONS = new Set(["root", "blockquote", "list", "listItem", "footnoteDefinition"]);

function definedIn(tree: Root): { links: Set<string>; notes: Set<string> } {
  const links = new Set<string>();
  const notes = new Set<string>();
  const stack: Nodes[] = [tree];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (node.type === "definition") links.add(node.identifier);
    else if (node.type === "footnoteDefinition") notes.add(node.identifier);
    if (HOLDS_DEFINITIONS.has(node.type)) for (const child of (node as Parent).children) stack.push(child as Nodes);
  }
  return { links, notes };
}

function parsePiece(text: string, grammar: Grammar, links: KnownLabels, notes: KnownLabels): { tree: Root; labels: PieceLabels } {
  const labels = { links: new LabelList(links), notes: new LabelList(notes) };
  const tree = parseGuarded(text, { extensions: [...grammar.extensions, labelHook(labels)], mdastExtensions: grammar.mdastExtensions });
  const defined = definedIn(tree);
  labels.links.addDefined(defined.links);
  labels.notes.addDefined(defined.notes);
  return { tree, labels };
}

/**
 * Parses the text piece by piece and joins the pieces' trees into the tree the parser gives for the
 * whole text, positions included. `notesDefined`: footnote labels (normalised) defined outside the text.
 */
export function parseBlockwise(text: string, grammar: Grammar, pieceLength = PIECE_LENGTH, notesDefined: readonly string[] = []): Root {
  const cuts = cutCandidates(text);
  if (text.length < pieceLength && cuts.length < PIECE_BLOCKS) {
    return notesDefined.length ? parsePiece(text, grammar, new KnownLabels(), new KnownLabels(notesDefined)).tree : parseGuarded(text, grammar);
  }
  const pieces = parsePieces(text, grammar, pieceLength, cuts, notesDefined);
  const root = pieces[0].tree;
  let line = 0;
  for (let i = 1; i < pieces.length; i++) {
    const p = pieces[i];
    line += lineEndings(text, pieces[i - 1].start, p.start);
    shift(p.tree, line, p.start);
    let children = p.tree.children;
    if (p.joinsList) {
      const list = root.children[root.children.length - 1] as List;
      const head = children[0] as List;
      for (const item of head.children) list.children.push(item);
      list.position = { start: list.position!.start, end: head.position!.end };
      list.spread = Boolean(list.spread || head.spread || p.joinsList.blankBetween);
      children = children.slice(1);
    }
    for (const child of children) root.children.push(child);
  }
  root.position = { start: root.position!.start, end: pieces[pieces.length - 1].tree.position!.end };
  return root;
}

/**
 * Whether the piece `start`..`end` (parsed as `tree`) may end before the list item at `end`, found by
 * parsing the piece's last block (for a list, its last item) together with the item's first line:
 * - they parse as one list of two items: the item continues the list, so the piece after this one
 *   starts with items that join it (`blankBetween`: a blank line separates the two, the list is loose);
 * - they parse as that block and a list that starts with the item: the item starts a new list.
 * Anything else (the item's line is code, or text of a paragraph, ...) does not allow the cut.
 */
function itemCut(text: string, start: number, end: number, tree: Root, grammar: Grammar): { join: boolean; blankBetween: boolean } | null {
  const lastBlock = tree.children[tree.children.length - 1];
  if (!lastBlock) return null;
  const last = lastBlock.type === "list" ? lastBlock.children[lastBlock.children.length - 1] : lastBlock;
  const blockStart = last?.position?.start.offset;
  if (blockStart === undefined) return null;
  let from = start + blockStart;
  while (from > start && text.charCodeAt(from - 1) !== 10 && text.charCodeAt(from - 1) !== 13) from--;
  let to = end;
  while (to < text.length && text.charCodeAt(to) !== 10 && text.charCodeAt(to) !== 13) to++;
  const window = parseGuarded(text.slice(from, to), grammar).children;
  const at = end - from;
  if (lastBlock.type === "list" && window.length === 1 && window[0].type === "list" && window[0].children.length === 2) {
    return window[0].children[1].position?.start.offset === at ? { join: true, blankBetween: Boolean(window[0].spread) } : null;
  }
  const second = window[1];
  if (window.length === 2 && window[0].type === lastBlock.type && second.type === "list" && second.position?.start.offset === at) {
    return { join: false, blankBetween: false };
  }
  return null;
}

/**
 * The text cut into pieces that each parse as they do within the whole, each with its tree.
 * `notesDefined`: footnote labels (normalised) defined outside the text, as if by definitions in it.
 */
export function parsePieces(text: string, grammar: Grammar, pieceLength = PIECE_LENGTH, cuts = cutCandidates(text), notesDefined: readonly string[] = []): Piece[] {
  const pieces: Piece[] = [];
  let start = 0;
  let next = 0; // index into cuts
  // Labels defined in earlier pieces are known; later ones are guessed from the text.
  const guess = guessLabels(text);
  const links = new KnownLabels(guess.links);
  const notes = new KnownLabels(guess.notes);
  for (const label of notesDefined) notes.add(label);
  let joinsList: Piece["joinsList"];
  do {
    // The first cut at least pieceLength on; after a piece that did not end clean, twice as far.
    let want = pieceLength;
    let wantBlocks = PIECE_BLOCKS;
    const first = next;
    let piece: Piece | undefined;
    for (;;) {
      while (next < cuts.length && (cuts[next].at <= start || (cuts[next].at - start < want && next - first < wantBlocks))) next++;
      const cut = next < cuts.length ? cuts[next] : undefined;
      const end = cut ? cut.at : text.length;
      const { tree, labels } = parsePiece(text.slice(start, end), grammar, links, notes);
      const clean = !cut || endsClean(tree, contentEndBefore(text, start, end) - start);
      const item = clean && cut?.item ? itemCut(text, start, end, tree, grammar) : undefined;
      if (clean && (!cut?.item || item)) {
        piece = { start, end, tree, labels, joinsList };
        joinsList = item?.join ? { blankBetween: item.blankBetween } : undefined;
        break;
      }
      want = Math.max(want, end - start) * 2;
      wantBlocks *= 2;
    }
    pieces.push(piece);
    piece.labels.links.own.forEach((l) => links.add(l));
    piece.labels.notes.own.forEach((l) => notes.add(l));
    start = piece.end;
  } while (start < text.length);
  // Pieces that asked about a label with a wrong guess parse again, knowing every label.
  const allLinks = new KnownLabels();
  const allNotes = new KnownLabels(notesDefined);
  for (const p of pieces) {
    p.labels.links.own.forEach((l) => allLinks.add(l));
    p.labels.notes.own.forEach((l) => allNotes.add(l));
  }
  for (const p of pieces) {
    if (p.labels.links.answeredAs(allLinks) && p.labels.notes.answeredAs(allNotes)) continue;
    Object.assign(p, parsePiece(text.slice(p.start, p.end), grammar, allLinks, allNotes));
  }
  return pieces;
}
