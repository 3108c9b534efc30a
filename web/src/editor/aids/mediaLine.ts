// Text typed, pasted or dropped at the edge of a picture, audio or board line goes to a line of its own, so the
// marker line stays a media line.

import { syntaxTree } from "@codemirror/language";
import { EditorState, Transaction, type Extension } from "@codemirror/state";
import { parseBoardEmbed } from "../../format/links";
import { audioMarkerOfLine, imageMarkerOfLine } from "../textModel";

const isBoardLine = (text: string) => text.includes("![[board:") && !!parseBoardEmbed(text);
const isMediaLine = (text: string) => text.includes("<!--") && (!!imageMarkerOfLine(text) || !!audioMarkerOfLine(text));

function inCode(state: EditorState, pos: number): boolean {
  for (let n: ReturnType<ReturnType<typeof syntaxTree>["resolveInner"]> | null = syntaxTree(state).resolveInner(pos, -1); n; n = n.parent) {
    if (n.name === "FencedCode" || n.name === "CodeBlock" || n.name === "InlineCode") return true;
  }
  return false;
}

/** The insertion that keeps text off a media line, or null when the rule does not apply. */
export function mediaLinePlacement(
  state: EditorState,
  at: number,
  text: string,
): { from: number; insert: string; caret: number } | null {
  const doc = state.doc;
  const line = doc.lineAt(at);
  const board = isBoardLine(line.text);
  if (board || isMediaLine(line.text)) {
    const gap = board ? "\n\n" : "\n";
    if (at === line.to && line.to > line.from) return { from: at, insert: gap + text, caret: at + gap.length + text.length };
    if (at === line.from && line.to > line.from) return { from: at, insert: text + gap, caret: at + text.length };
    return null;
  }
  if (line.text.trim()) return null;
  const above = line.number > 1 && isBoardLine(doc.line(line.number - 1).text);
  const below = line.number < doc.lines && isBoardLine(doc.line(line.number + 1).text);
  if (!above && !below) return null;
  const lead = above ? "\n" : "";
  return { from: at, insert: lead + text + (below ? "\n" : ""), caret: at + lead.length + text.length };
}

export const mediaLineFilter: Extension = EditorState.transactionFilter.of((tr: Transaction) => {
  if (!tr.docChanged || !(tr.isUserEvent("input.type") || tr.isUserEvent("input.paste") || tr.isUserEvent("input.drop"))) return tr;
  const start = tr.startState;
  const sel = start.selection;
  if (sel.ranges.length !== 1 || !sel.main.empty) return tr;
  let count = 0;
  let ins: { from: number; to: number; text: string } | null = null;
  tr.changes.iterChanges((fromA, toA, _fb, _tb, inserted) => {
    count++;
    ins = { from: fromA, to: toA, text: inserted.toString() };
  });
  const one = ins as { from: number; to: number; text: string } | null;
  if (count !== 1 || !one || one.from !== one.to || one.from !== sel.main.head || !one.text || /^[\r\n]/.test(one.text)) return tr;
  if (inCode(start, one.from)) return tr;
  const plan = mediaLinePlacement(start, one.from, one.text);
  if (!plan) return tr;
  return {
    changes: { from: plan.from, insert: plan.insert },
    selection: { anchor: plan.caret },
    userEvent: tr.annotation(Transaction.userEvent) ?? "input",
    scrollIntoView: true,
  };
});
