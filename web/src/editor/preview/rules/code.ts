// Code: fenced and indented blocks (box classes, language label, copy button), inline code and its marks.

import { Decoration } from "@codemirror/view";
import type { SyntaxNode } from "@lezer/common";
import type { PassContext } from "../context";
import type { PassOutput } from "../output";
import { RENDER_CLASSES } from "../renderClasses";
import { CodeCopyWidget, markClass, plainTextLabel } from "../widgets";
import type { NodeRules } from "./types";

function codeBlock(cx: PassContext, out: PassOutput, node: SyntaxNode): boolean | void {
  const fenced = node.name === "FencedCode";
  const facts = cx.facts;
  facts.code.add(node.from, node.to);
  const first = cx.lineOf(node.from);
  const last = cx.lineOf(node.to);
  let marks = 0;
  let info: SyntaxNode | null = null;
  for (let c = node.firstChild; c; c = c.nextSibling) {
    if (c.name === "CodeMark") marks++;
    else if (c.name === "CodeInfo") info = c;
  }
  const closed = fenced && marks >= 2;
  for (let n = cx.lo(first.number); n <= cx.hi(last.number); n++) facts.at(n).inCode = true;
  facts.at(first.number).codeFirst = true;
  facts.at(last.number).codeLast = true;
  const word = info ? cx.doc.sliceString(info.from, info.to).trim().split(/\s+/)[0].toLowerCase() : "";
  const diagram = fenced && (word === "mermaid" || word === "mindmap");
  if (diagram) {
    facts.at(first.number).diagramFirst = true;
    facts.at(last.number).diagramLast = true;
  }
  if (!cx.rich) return;
  // A fence being typed stays raw on its own line until it is closed.
  if (fenced && !closed && cx.caretLine === first.number) return false;
  const count = last.number - first.number + 1;
  for (let n = cx.lo(first.number); n <= cx.hi(last.number); n++) {
    const i = n - first.number;
    let extra = blockLineClass(fenced, closed, i, count);
    if (i === 0 && diagram) extra += " cm-md-mermaid-first";
    out.addLine(n, extra ? `cm-md-codeblock ${extra}` : "cm-md-codeblock");
  }
  if (fenced) {
    if (!info) {
      const open = node.firstChild;
      if (open) out.add(open.to, open.to, plainTextLabel);
    }
    const labels = cx.opts.labels;
    out.add(first.to, first.to, Decoration.widget({ widget: new CodeCopyWidget(labels.copyCode, labels.copied), side: 2 }));
  }
}

/** The box classes of line `i` of `count` of a code block. */
function blockLineClass(fenced: boolean, closed: boolean, i: number, count: number): string {
  if (!fenced) {
    if (count === 1) return "cm-md-code-box-top cm-md-code-body-top cm-md-code-body-bottom";
    if (i === 0) return "cm-md-code-box-top cm-md-code-body-top";
    if (i === count - 1) return "cm-md-code-body-bottom";
    return "";
  }
  if (closed) {
    if (i === 0) return "cm-md-codeblock-first";
    if (i === 1 && count === 2) return "cm-md-codeblock-last cm-md-code-tail-empty";
    if (i === count - 1) return "cm-md-codeblock-last";
    if (i === 1) return "cm-md-code-body-top";
    return "";
  }
  if (count === 1) return "cm-md-codeblock-first cm-md-codeblock-last cm-md-codeblock-only";
  if (i === 0) return "cm-md-codeblock-first";
  if (i === 1 && count === 2) return "cm-md-code-body-top cm-md-code-body-bottom";
  if (i === count - 1) return "cm-md-code-body-bottom";
  if (i === 1) return "cm-md-code-body-top";
  return "";
}

export const codeRules: NodeRules = {
  FencedCode: codeBlock,
  CodeBlock: codeBlock,
  CodeMark(cx, out, node) {
    const parent = node.parent?.name;
    if (parent === "FencedCode") {
      if (cx.rich) out.hide(node.from, node.to);
    } else if (parent === "InlineCode") {
      out.hideOrDefer(node.from, node.to, out.currentInlineCode);
    }
  },
  CodeInfo(cx, out, node) {
    if (cx.rich && node.parent?.name === "FencedCode") out.add(node.from, node.to, markClass("cm-md-code-lang"));
  },
  InlineCode(cx, out, node) {
    cx.facts.code.add(node.from, node.to);
    out.add(node.from, node.to, markClass(`cm-md-code ${RENDER_CLASSES.inlineCode}`));
    out.currentInlineCode = out.span(node.from, node.to);
  },
};
