// The Markdown language of the memo editor: GitHub-flavoured Markdown with superscript, subscript and emoji
// shortcodes, no setext headings, foldable tables, fenced-code languages loaded on demand, and as many nested
// quotes and list items as the reading view reads.

import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { foldNodeProp } from "@codemirror/language";
import { languages } from "@codemirror/language-data";
import { styleTags, tags as t } from "@lezer/highlight";
import type { Extension } from "@codemirror/state";
import type { BlockContext, BlockParser, Line, MarkdownConfig, MarkdownParser } from "@lezer/markdown";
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
function containerDepthLimit(base: MarkdownParser): MarkdownConfig {
  // The parser keeps its block starts by name; the public configuration can only add or remove them.
  const inner = base as unknown as { blockParsers: readonly (BlockStart | undefined)[]; blockNames: readonly string[] };
  const parseBlock: BlockParser[] = CONTAINER_STARTS.map((name) => {
    const start = inner.blockParsers[inner.blockNames.indexOf(name)];
    if (!start) throw new Error(`Markdown block start ${name} not found`);
    // The same name puts the limited start in the place of the parser's own.
    return { name, parse: (cx, line) => (containerDepth(cx) >= MAX_CONTAINER_DEPTH ? false : start(cx, line)) };
  });
  return { parseBlock };
}

export function memoMarkdown(): Extension {
  return markdown({
    base: markdownLanguage,
    extensions: [memoMarkdownTweaks, containerDepthLimit(markdownLanguage.parser as MarkdownParser)],
    codeLanguages: languages,
    completeHTMLTags: false,
  });
}
