// Block quotes: line classes (start, end, a closing ">" line), hidden markers, and the marker-only lines
// inside a quote's list or between its blocks, which count as blank.

import type { SyntaxNode } from "@lezer/common";
import type { PassContext } from "../context";
import type { PassOutput } from "../output";
import type { NodeRules } from "./types";

const QUOTE_ONLY = /^[ \t]{0,3}(?:>[ \t]*)+$/;

function blockquote(cx: PassContext, out: PassOutput, node: SyntaxNode): void {
  const facts = cx.facts;
  const first = cx.lineOf(node.from);
  const last = cx.lineOf(node.to);
  facts.containers.push([first.number, last.number]);
  facts.at(first.number).quoteStart = true;
  facts.at(last.number).quoteEnd = true;
  const children: [number, number, boolean][] = [];
  for (let c = node.firstChild; c; c = c.nextSibling) {
    if (c.name === "QuoteMark") continue;
    children.push([cx.lineNo(c.from), cx.lineNo(c.to), c.name === "BulletList" || c.name === "OrderedList"]);
  }
  let closer = -1;
  if (last.number > first.number && QUOTE_ONLY.test(last.text)) {
    const next = last.number < cx.doc.lines ? cx.doc.line(last.number + 1).text : "";
    if (!/^\s*>/.test(next) || last.number === cx.doc.lines) closer = last.number;
  }
  for (let n = cx.lo(first.number); n <= cx.hi(last.number); n++) {
    const line = cx.doc.line(n);
    let cls = "cm-md-quote-line";
    if (n === first.number) cls += " cm-md-quote-start";
    if (n === last.number) cls += " cm-md-quote-end";
    if (n === closer) cls += " cm-md-quote-closer";
    out.addLine(line, cls);
    if (n !== closer && /^ {0,3}(?:>[ \t]*)+$/.test(line.text) && !cx.inCode(line.from)) {
      const inList = children.some(([a, b, list]) => list && n >= a && n <= b);
      const between = children.some(([, b]) => b < n) && children.some(([a]) => a > n);
      if (inList || between) facts.at(n).quoteBlank = true;
    }
  }
}

export const quoteRules: NodeRules = {
  Blockquote: blockquote,
  QuoteMark(cx, out, node) {
    out.hide(node.from, cx.blanksEnd(node.to, cx.lineOf(node.from).to));
  },
};
