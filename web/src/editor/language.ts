// The Markdown language of the memo editor: GitHub-flavoured Markdown with superscript, subscript and emoji
// shortcodes, no setext headings, foldable tables, fenced-code languages loaded on demand.

import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { foldNodeProp } from "@codemirror/language";
import { languages } from "@codemirror/language-data";
import { styleTags, tags as t } from "@lezer/highlight";
import type { Extension } from "@codemirror/state";
import type { MarkdownConfig } from "@lezer/markdown";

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

export function memoMarkdown(): Extension {
  return markdown({
    base: markdownLanguage,
    extensions: [memoMarkdownTweaks],
    codeLanguages: languages,
    completeHTMLTags: false,
  });
}
