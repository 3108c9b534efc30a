// The live-preview pass: from the syntax tree and the caret, every mark, line class, replacement and widget of
// the drawn part of the document. The result is rebuilt as a whole each time (see plugin.ts for when).
//
// The pass walks the syntax nodes of the drawn lines, handing each to the rule of its construct (rules/),
// which records facts about lines and adds decorations; then every drawn line goes through the line rules,
// which read those facts; last come the steps that need all of it (tag pairs, reveal, footnotes, formulas).

import type { EditorState } from "@codemirror/state";
import { PassContext, type PassOptions } from "./context";
import { PassOutput, type PassResult } from "./output";
import { codeRules } from "./rules/code";
import { footnotes } from "./rules/footnotes";
import { headingRules } from "./rules/headings";
import { inlineHtmlPairs, inlineRules } from "./rules/inline";
import { caretLineCells, hashtags, wikiLinks } from "./rules/links";
import { listLines, listRules } from "./rules/lists";
import { inlineMath, mathCandidate } from "./rules/math";
import { mediaLine, mediaRules } from "./rules/media";
import { paragraphRules } from "./rules/paragraphs";
import { quoteRules } from "./rules/quotes";
import { Spacing } from "./rules/spacing";
import { tableRules } from "./rules/tables";
import { taskChips } from "./rules/tasks";
import type { NodeRule } from "./rules/types";

export type { PassOptions } from "./context";
export type { PassResult } from "./output";

const nodeRules: ReadonlyMap<string, NodeRule> = new Map(
  [codeRules, headingRules, inlineRules, listRules, mediaRules, paragraphRules, quoteRules, tableRules].flatMap((r) =>
    Object.entries(r),
  ),
);

/** The drawn ranges, widened to whole lines and one line on each side; nodes overlapping them are walked. */
function walkWindows(cx: PassContext): [number, number][] {
  const out: [number, number][] = [];
  const doc = cx.doc;
  for (const r of cx.visible) {
    const a = cx.lineOf(r.from).number;
    const b = cx.lineOf(r.to).number;
    const from = doc.line(Math.max(1, a - 1)).from;
    const to = doc.line(Math.min(doc.lines, b + 1)).to;
    const last = out[out.length - 1];
    if (last && from <= last[1]) last[1] = Math.max(last[1], to);
    else out.push([from, to]);
  }
  return out;
}

function syntaxWalk(cx: PassContext, out: PassOutput, from: number, to: number): void {
  cx.tree.iterate({
    from,
    to,
    enter: (ref) => {
      const rule = nodeRules.get(ref.name);
      if (!rule) return;
      // Tables and paragraphs under a block widget of another layer are drawn by it.
      if ((ref.name === "Table" || ref.name === "Paragraph") && cx.isCovered(ref.from)) return false;
      return rule(cx, out, ref.node);
    },
  });
}

/** Every drawn line, once: spacing classes, then the per-line marks. */
function lineRules(cx: PassContext, out: PassOutput): void {
  const doc = cx.doc;
  const spacing = new Spacing(cx, out);
  const seen = new Set<number>();
  for (const r of cx.visible) {
    let pos = r.from;
    while (pos <= r.to) {
      const line = doc.lineAt(pos);
      if (!seen.has(line.number)) {
        seen.add(line.number);
        if (!cx.isCovered(line.from)) {
          spacing.line(line);
          wikiLinks(cx, out, line);
          hashtags(cx, out, line);
          if (cx.rich) mediaLine(cx, out, line);
          taskChips(cx, out, line);
          mathCandidate(cx, line);
        }
      }
      if (line.to + 1 > r.to) break;
      pos = line.to + 1;
    }
  }
}

export function buildLivePreview(
  state: EditorState,
  visible: readonly { from: number; to: number }[],
  opts: PassOptions,
): PassResult {
  const cx = new PassContext(state, visible, opts);
  const out = new PassOutput(cx);
  for (const [from, to] of walkWindows(cx)) syntaxWalk(cx, out, from, to);
  listLines(cx, out);
  lineRules(cx, out);
  inlineHtmlPairs(cx, out);
  out.reveal();
  if (cx.rich) footnotes(cx, out);
  caretLineCells(cx, out);
  inlineMath(cx, out);
  return out.finish();
}
