// Inline marks: emphasis, strong, strikethrough, escapes, links and autolinks hide their marks away from the
// caret; raw ranges (addresses, HTML) are recorded; inline HTML tags pair up after the walk.

import type { SyntaxNode } from "@lezer/common";
import type { PassContext } from "../context";
import { collectInlineHtmlPairs } from "../inlineHtml";
import { onMathBlockLine } from "../blocks";
import type { PassOutput } from "../output";
import { RENDER_CLASSES } from "../renderClasses";
import { markClass } from "../widgets";
import type { NodeRules } from "./types";

function linkClass(cx: PassContext): string {
  return cx.opts.readOnly ? RENDER_CLASSES.clickableLink : RENDER_CLASSES.link;
}

function autolink(cx: PassContext, out: PassOutput, node: SyntaxNode): void {
  cx.facts.raw.add(node.from, node.to);
  const span = out.span(node.from, node.to);
  const first = node.firstChild;
  const last = node.lastChild;
  if (first?.name === "LinkMark") out.hideOrDefer(first.from, first.to, span);
  if (last && last !== first && last.name === "LinkMark") out.hideOrDefer(last.from, last.to, span);
  const inner = first && last && first !== last ? [first.to, last.from] : [node.from, node.to];
  if (inner[1] > inner[0]) out.add(inner[0], inner[1], markClass(`cm-md-link ${linkClass(cx)}`));
}

function link(cx: PassContext, out: PassOutput, node: SyntaxNode): void {
  const marks: SyntaxNode[] = [];
  let url: SyntaxNode | null = null;
  for (let c = node.firstChild; c; c = c.nextSibling) {
    if (c.name === "LinkMark") marks.push(c);
    else if (c.name === "URL") url = c;
  }
  if (marks.length !== 4 || !url) return;
  const span = out.span(node.from, node.to);
  const [open, close] = marks;
  out.hideOrDefer(open.from, open.to, span);
  out.hideOrDefer(close.from, close.to, span);
  out.hideOrDefer(close.to, node.to, span, true);
  if (close.from > open.to) out.add(open.to, close.from, markClass(`cm-md-link ${linkClass(cx)}`));
}

export const inlineRules: NodeRules = {
  URL(cx, _out, node) {
    cx.facts.raw.add(node.from, node.to);
  },
  HTMLBlock(cx, _out, node) {
    cx.facts.raw.add(node.from, node.to);
  },
  HTMLTag(cx, _out, node) {
    cx.facts.raw.add(node.from, node.to);
    if (!onMathBlockLine(cx.math, node.from)) {
      cx.facts.tags.push({ from: node.from, to: node.to, text: cx.doc.sliceString(node.from, node.to) });
    }
  },
  Autolink: autolink,
  Link: link,
  StrongEmphasis(_cx, out, node) {
    out.add(node.from, node.to, markClass("cm-md-bold"));
    const span = out.span(node.from, node.to);
    out.hideOrDefer(node.from, node.from + 2, span);
    out.hideOrDefer(node.to - 2, node.to, span);
  },
  EmphasisMark(_cx, out, node) {
    const parent = node.parent;
    if (parent?.name === "StrongEmphasis") return;
    out.hideOrDefer(node.from, node.to, parent?.name === "Emphasis" ? out.spanFor(parent) : null);
  },
  StrikethroughMark(_cx, out, node) {
    const parent = node.parent;
    out.hideOrDefer(node.from, node.to, parent?.name === "Strikethrough" ? out.spanFor(parent) : null);
  },
  Escape(_cx, out, node) {
    const span = out.span(node.from, node.to);
    out.hideOrDefer(node.from, node.from + 1, span);
  },
};

/** Paired inline HTML tags hide like marks; the text between them takes the tag's look. */
export function inlineHtmlPairs(cx: PassContext, out: PassOutput): void {
  for (const pair of collectInlineHtmlPairs(cx.facts.tags, cx.opts.readOnly)) {
    const span = out.span(pair.open.from, pair.close.to);
    out.hideOrDefer(pair.open.from, pair.open.to, span, true);
    out.hideOrDefer(pair.close.from, pair.close.to, span, true);
    if (pair.deco && pair.open.to < pair.close.from) out.add(pair.open.to, pair.close.from, pair.deco);
  }
}
