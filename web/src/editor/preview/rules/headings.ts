// Headings (badge instead of the "#" run, closing run hidden) and thematic breaks.

import type { PassContext } from "../context";
import type { PassOutput } from "../output";
import type { SyntaxNode } from "@lezer/common";
import { headingBadge, hidden, ruleReplace } from "../widgets";
import type { NodeRules } from "./types";

function heading(cx: PassContext, out: PassOutput, node: SyntaxNode): void {
  const level = +node.name.charAt(10);
  const line = cx.lineOf(node.from);
  const text = cx.doc.sliceString(node.from, line.to);
  const m = /^(#{1,6})([ \t]+)/.exec(text);
  if (!m) return;
  cx.facts.at(line.number).heading = level;
  const body = text.slice(m[0].length);
  let cls = `cm-md-h${level}`;
  // Closing run: "#"s with whitespace before and nothing but whitespace after.
  const close = /([ \t]+)#+[ \t]*$/.exec(body);
  const bodyText = close ? body.slice(0, close.index) : body;
  if (bodyText.trim() === "" && !(close && body.trim().replace(/#/g, "") !== "")) cls += " cm-md-h-empty";
  out.addLine(line, cls);
  const markEnd = node.from + m[0].length;
  out.add(node.from, markEnd, cx.rich ? headingBadge(level) : hidden);
  if (close) out.hide(markEnd + close.index, line.to);
}

export const headingRules: NodeRules = {
  ATXHeading1: heading,
  ATXHeading2: heading,
  ATXHeading3: heading,
  ATXHeading4: heading,
  ATXHeading5: heading,
  ATXHeading6: heading,
  HorizontalRule(cx, out, node) {
    const line = cx.lineOf(node.from);
    cx.facts.at(line.number).hr = true;
    out.addLine(line, "cm-md-hr-line");
    out.add(line.from, line.to, ruleReplace);
  },
};
