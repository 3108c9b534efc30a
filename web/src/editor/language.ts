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

/**
 * The parser's own link end, which looks for an address after every "](" up to the next space: in a
 * paragraph of thousands of "[a](" without a ")" that is a scan to the end for each one. When no ")" follows,
 * the link cannot take an address whatever the scan finds, so the section is cut right after the "(" for
 * that call; the link comes out as before.
 */
function linkEndGuard(base: ParserTables): MarkdownConfig {
  const linkEnd = own(base.inlineParsers, base.inlineNames, "LinkEnd");
  const parse: InlineParser["parse"] = (cx, next, pos) => {
    if (next !== 93 /* ] */ || cx.char(pos + 1) !== 40 /* ( */) return linkEnd(cx, next, pos);
    let close = lastCloseParen.get(cx);
    if (close === undefined) lastCloseParen.set(cx, (close = cx.offset + cx.text.lastIndexOf(")")));
    if (close > pos + 1) return linkEnd(cx, next, pos);
    const section = cx as unknown as { text: string };
    const text = section.text;
    section.text = text.slice(0, pos + 2 - cx.offset);
    try {
      return linkEnd(cx, next, pos);
    } finally {
      section.text = text;
    }
  };
  return { parseInline: [{ name: "LinkEnd", parse }] };
}

const baseTables = markdownLanguage.parser as MarkdownParser as unknown as ParserTables;

export function memoMarkdown(): Extension {
  return markdown({
    base: markdownLanguage,
    extensions: [memoMarkdownTweaks, containerDepthLimit(baseTables), linkEndGuard(baseTables)],
    codeLanguages: languages,
    completeHTMLTags: false,
  });
}
