// The Markdown language of the memo editor: GitHub-flavoured Markdown with superscript, subscript and emoji
// shortcodes, no setext headings, foldable tables, fenced-code languages loaded on demand, and as many nested
// quotes and list items as the reading view reads.

import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { foldNodeProp } from "@codemirror/language";
import { languages } from "@codemirror/language-data";
import { styleTags, tags as t } from "@lezer/highlight";
import type { Extension } from "@codemirror/state";
import type { BlockContext, BlockParser, InlineContext, InlineParser, Line, MarkdownConfig, MarkdownParser } from "@lezer/markdown";
import { MAX_CONTAINER_DEPTH } from "../markdown/parse";

const memoMarkdownTweaks: MarkdownConfig = {
  remove: ["SetextHeading"],
  props: [
    // Shortcodes get no preview treatment; they read like the other extension marks.
    styleTags({ Emoji: t.processingInstruction }),
    foldNodeProp.add({
      Table: (node, state) => {
        const firstLineEnd = state.doc.lineAt(node.from).to;
        return firstLineEnd < node.to ? { from: firstLineEnd, to: node.to } : null;
      },
    }),
  ],
};

type BlockStart = (cx: BlockContext, line: Line) => boolean | null;
type InlineStart = (cx: InlineContext, next: number, pos: number) => number;

/** The parser keeps its block and inline parsers by name; the public configuration can only add or replace them. */
interface ParserTables {
  blockParsers: readonly (BlockStart | undefined)[];
  blockNames: readonly string[];
  inlineParsers: readonly (InlineStart | undefined)[];
  inlineNames: readonly string[];
}

function own<T>(parsers: readonly (T | undefined)[], names: readonly string[], name: string): T {
  const parser = parsers[names.indexOf(name)];
  if (!parser) throw new Error(`Markdown parser ${name} not found`);
  return parser;
}

/** The quotes and list items around the block being parsed. */
function containerDepth(cx: BlockContext): number {
  let n = 0;
  for (let d = 0; d < cx.depth; d++) {
    const name = cx.parentType(d).name;
    if (name === "Blockquote" || name === "ListItem") n++;
  }
  return n;
}

const CONTAINER_STARTS = ["Blockquote", "BulletList", "OrderedList"];

/**
 * The parser's own quote and list starts, refused beyond MAX_CONTAINER_DEPTH containers: deeper markers read as
 * paragraph text. Without the limit a line of thousands of "> " or "- " nests that deep, and the parse and
 * every pass over the tree grow with the square of the depth.
 */
function containerDepthLimit(base: ParserTables): MarkdownConfig {
  const parseBlock: BlockParser[] = CONTAINER_STARTS.map((name) => {
    const start = own(base.blockParsers, base.blockNames, name);
    // The same name puts the limited start in the place of the parser's own.
    return { name, parse: (cx, line) => (containerDepth(cx) >= MAX_CONTAINER_DEPTH ? false : start(cx, line)) };
  });
  return { parseBlock };
}

/** Per inline section, the position of its last ")" (below the section's start when it has none). */
const lastCloseParen = new WeakMap<InlineContext, number>();
/** Per inline section, the position of its last "]" (below the section's start when it has none). */
const lastCloseBracket = new WeakMap<InlineContext, number>();
/** Per inline section, the index below which every link opener has been set invalid by a link after it. */
const invalidBelow = new WeakMap<InlineContext, number>();

interface Parts {
  parts: ({ side?: number } | null | object)[];
}

/** A "[" (or "![") opener among the section's delimiters. */
function openerAt(cx: InlineContext, i: number): { from: number; image: boolean } | null {
  const d = cx.getDelimiterAt(i);
  if (!d) return null;
  if (d.to - d.from === 1 && cx.char(d.from) === 91 /* [ */) return { from: d.from, image: false };
  if (d.to - d.from === 2 && cx.char(d.from) === 33 /* ! */ && cx.char(d.from + 1) === 91) return { from: d.from, image: true };
  return null;
}

/**
 * A link or image without an address part: one that closes with "](" but has no ")" after it (it cannot take an
 * address), or one whose "]" is followed by neither "(" nor "[" (a shortcut reference). It is built here as the
 * parser would (marks, content, no address) without the parser's scan over every earlier part to set the link
 * openers before it invalid, which in a paragraph of thousands of "[a](" or "[^n]" ran once per link (and, for
 * "](", a scan for an address up to the next space). Returns -1 where the parser would.
 */
function linkWithoutAddress(cx: InlineContext, pos: number, shortcut: boolean): number {
  const parts = (cx as unknown as Parts).parts;
  for (let i = parts.length - 1; i >= 0; i--) {
    const opener = openerAt(cx, i);
    if (!opener) continue;
    // An invalid opener, or "[]" alone: neither makes a link.
    if (!(parts[i] as { side: number }).side || (shortcut && cx.skipSpace(opener.from + (opener.image ? 2 : 1)) === pos)) {
      parts[i] = null;
      return -1;
    }
    const content = cx.takeContent(i);
    content.unshift(cx.elt("LinkMark", opener.from, opener.from + (opener.image ? 2 : 1)));
    content.push(cx.elt("LinkMark", pos, pos + 1));
    parts[i] = cx.elt(opener.image ? "Image" : "Link", opener.from, pos + 1, content);
    // The parts from i on are new (an image opener may lie below the mark).
    const below = Math.min(invalidBelow.get(cx) ?? 0, i);
    if (!opener.image) {
      // Links do not nest: the openers before this one are no longer links; those below the mark already were.
      for (let j = below; j < i; j++) {
        const o = openerAt(cx, j);
        if (o && !o.image) (parts[j] as { side: number }).side = 0;
      }
      invalidBelow.set(cx, i);
    } else invalidBelow.set(cx, below);
    return pos + 1;
  }
  return -1;
}

/**
 * The parser's own link start and end: a "[" with no "]" after it in its section is text (it could never
 * close, and a paragraph of a million of them kept a million openers), and a short way for links without an
 * address part.
 */
function linkGuard(base: ParserTables): MarkdownConfig {
  const linkStart = own(base.inlineParsers, base.inlineNames, "Link");
  const linkEnd = own(base.inlineParsers, base.inlineNames, "LinkEnd");
  const start: InlineParser["parse"] = (cx, next, pos) => {
    if (next !== 91 /* [ */) return -1;
    let close = lastCloseBracket.get(cx);
    if (close === undefined) lastCloseBracket.set(cx, (close = cx.offset + cx.text.lastIndexOf("]")));
    return close < pos ? -1 : linkStart(cx, next, pos);
  };
  const parse: InlineParser["parse"] = (cx, next, pos) => {
    if (next !== 93 /* ] */) return -1;
    if (cx.char(pos + 1) === 40 /* ( */) {
      let close = lastCloseParen.get(cx);
      if (close === undefined) lastCloseParen.set(cx, (close = cx.offset + cx.text.lastIndexOf(")")));
      if (close < pos + 2) return linkWithoutAddress(cx, pos, false);
    } else if (cx.char(pos + 1) !== 91 /* [ */) return linkWithoutAddress(cx, pos, true);
    // The parser's own run may rebuild the parts below the mark.
    invalidBelow.delete(cx);
    return linkEnd(cx, next, pos);
  };
  return {
    parseInline: [
      { name: "Link", parse: start },
      { name: "LinkEnd", parse },
    ],
  };
}

const baseTables = markdownLanguage.parser as MarkdownParser as unknown as ParserTables;

export function memoMarkdown(): Extension {
  return markdown({
    base: markdownLanguage,
    extensions: [memoMarkdownTweaks, containerDepthLimit(baseTables), linkGuard(baseTables)],
    codeLanguages: languages,
    // No tag-name completion list: the editor shows no completion pop-up. Closing tags inside HTML blocks
    // come from the HTML language's own input handler, which only acts where HTML is parsed (HTML blocks
    // and finished inline tags), never in code.
    completeHTMLTags: false,
  });
}
