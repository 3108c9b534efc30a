// Paragraphs: their line classes, tab headings ("#\ttext"), and the lone "-" and "1." lines typed to start
// a list, which show as an empty item.

import type { SyntaxNode } from "@lezer/common";
import type { PassContext } from "../context";
import type { PassOutput } from "../output";
import { headingBadge, hidden, markClass } from "../widgets";
import { itemHasTask, QUOTE_PREFIX } from "./lists";
import type { NodeRules } from "./types";

const LONE_BULLET = /^([ \t]*)([-*+])([ \t]+)$/;
const LONE_ONE = /^([ \t]*)(1\.)([ \t]*)$/;
const PARA_TAB_HEADING = /^ {0,3}(#{1,6})\t/;

function paragraph(cx: PassContext, out: PassOutput, node: SyntaxNode): void {
  const facts = cx.facts;
  const first = cx.lineOf(node.from);
  const last = cx.lineOf(node.to);
  const parent = node.parent;
  const direct = parent?.name === "Document" || parent?.name === "Blockquote";
  const inTaskItem = parent?.name === "ListItem" && itemHasTask(parent);
  let lastIsHeading = false;
  for (let n = cx.lo(first.number); n <= cx.hi(last.number); n++) {
    const line = n === first.number ? first : cx.doc.line(n);
    const prefix = QUOTE_PREFIX.exec(line.text);
    const offset = prefix && parent?.name !== "Document" ? prefix[0].length : 0;
    const text = line.text.slice(offset);
    const lineStart = line.from + offset;
    let heading = false;
    const hm = PARA_TAB_HEADING.exec(text);
    if (hm) {
      heading = true;
      const level = hm[1].length;
      facts.at(n).heading = level;
      out.addLine(line, `cm-md-h${level}`);
      out.add(lineStart, lineStart + hm[0].length, cx.rich ? headingBadge(level) : hidden);
    }
    if (n === last.number) lastIsHeading = heading;
    let loneOne = false;
    if (n > first.number && !heading) {
      const one = LONE_ONE.exec(text);
      if (one) {
        loneOne = facts.at(n).loneOne = true;
        const at = lineStart + one[1].length;
        out.hide(lineStart, at);
        out.add(at, at + 2, markClass("cm-md-ol-mark"));
        out.hide(at + 2, line.to);
      }
    }
    const bullet = !heading && LONE_BULLET.exec(text);
    if (bullet) {
      facts.at(n).loneBullet = true;
      out.hide(lineStart, line.to);
    }
    if (!direct) continue;
    if (n === first.number) {
      if (!heading && !bullet) out.addLine(line, "cm-md-para");
    } else if (!heading && !bullet && !loneOne) {
      out.addLine(line, "cm-md-para-cont");
    }
  }
  const end = facts.at(last.number);
  end.paraEnd = true;
  if (direct && !lastIsHeading) end.paraEndSpacing = true;
  if (inTaskItem) end.taskParaEnd = true;
}

export const paragraphRules: NodeRules = { Paragraph: paragraph };
