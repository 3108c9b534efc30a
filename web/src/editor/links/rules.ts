// Input rules that keep links editable: "|" typed at the end of a link goes before its closing brackets (an
// alias), typing next to a resolved link's hidden id turns it into its title, and full-width brackets typed
// through an input method become "[[" (and the closing ones it adds are dropped).

import { syntaxTree } from "@codemirror/language";
import { EditorState, type Extension, type Transaction, type TransactionSpec } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { parseMemoLinks, parseTitleLinks } from "../../format/links";
import { wikiLinkLabelsFacet } from "../config";
import { linkKey } from "./labels";

const CODE = /^(?:FencedCode|CodeBlock|InlineCode|CodeText)$/;

function inCode(state: EditorState, pos: number): boolean {
  for (let n: ReturnType<ReturnType<typeof syntaxTree>["resolveInner"]> | null = syntaxTree(state).resolveInner(pos, -1); n; n = n.parent) {
    if (CODE.test(n.name)) return true;
  }
  return false;
}

/** The one insertion of a transaction, or null. */
function singleInsertion(tr: Transaction): { from: number; to: number; text: string } | null {
  let found: { from: number; to: number; text: string } | null = null;
  let count = 0;
  tr.changes.iterChanges((fromA, toA, _fb, _tb, inserted) => {
    count++;
    found = { from: fromA, to: toA, text: inserted.toString() };
  });
  return count === 1 ? found : null;
}

/** Links on a line without a bar, as [from, to] line offsets (memo links not embedded, and title links). */
function barlessLinks(text: string): [number, number][] {
  const out: [number, number][] = [];
  for (const l of parseMemoLinks(text)) if (!l.raw.includes("|") && !(l.index > 0 && text[l.index - 1] === "!")) out.push([l.index, l.index + l.raw.length]);
  for (const l of parseTitleLinks(text)) if (!l.raw.includes("|")) out.push([l.index, l.index + l.raw.length]);
  return out.sort((a, b) => a[0] - b[0]);
}

/** "|" typed at the end of a link (or over a selection inside it) starts its alias before the closing brackets. */
export const aliasBarFilter: Extension = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || !tr.isUserEvent("input.type") || tr.isUserEvent("input.type.compose")) return tr;
  const ins = singleInsertion(tr);
  if (!ins || !ins.text.startsWith("|")) return tr;
  const start = tr.startState;
  const sel = start.selection.main;
  if (start.selection.ranges.length !== 1) return tr;
  if (sel.empty ? ins.from !== sel.head || ins.to !== sel.head : ins.from !== sel.from || ins.to !== sel.to) return tr;
  const line = start.doc.lineAt(sel.from);
  for (const [a, b] of barlessLinks(line.text)) {
    const s = line.from + a;
    const e = line.from + b;
    const hit = sel.empty ? sel.head >= e - 2 && sel.head <= e : sel.from >= s && sel.to <= e;
    if (!hit || inCode(start, s + 1)) continue;
    const at = e - 2;
    return { changes: { from: at, insert: ins.text }, selection: { anchor: at + ins.text.length }, userEvent: "input.type", scrollIntoView: true };
  }
  return tr;
});

/** The memo link whose hidden target part starts or ends at `pos`, when its label is loaded: the part and its title. */
export function retargetAt(state: EditorState, pos: number): { from: number; to: number; title: string; atStart: boolean } | null {
  const labels = state.facet(wikiLinkLabelsFacet);
  if (!labels) return null;
  const line = state.doc.lineAt(pos);
  if (!line.text.includes("[[memo:")) return null;
  for (const l of parseMemoLinks(line.text)) {
    if (l.index > 0 && line.text[l.index - 1] === "!") continue;
    const s = line.from + l.index;
    const bar = l.raw.lastIndexOf("|");
    const from = s + 2;
    const to = bar >= 0 ? s + bar : s + l.raw.length - 2;
    if (pos !== from && pos !== to) continue;
    const label = labels.labels.get(linkKey(l.uid, l.anchor, l.alias));
    if (!label || label.loading || inCode(state, from)) return null;
    // an empty title would leave "[[]]": the link keeps its id then
    const title = (label.targetFull || label.target || label.text).replace(/[\]\r\n|]/g, "").trim();
    return title ? { from, to, title, atStart: pos === from } : null;
  }
  return null;
}

/** One character typed right after "[[" of a resolved link, or at the end of its target, writes the title there. */
export const retargetRule: Extension = [
  EditorState.transactionFilter.of((tr) => {
    if (!tr.docChanged || !tr.isUserEvent("input.type") || tr.isUserEvent("input.type.compose")) return tr;
    const ins = singleInsertion(tr);
    if (!ins || ins.from !== ins.to || [...ins.text].length !== 1) return tr;
    const start = tr.startState;
    const sel = start.selection.main;
    if (start.selection.ranges.length !== 1 || !sel.empty || sel.head !== ins.from) return tr;
    const hit = retargetAt(start, sel.head);
    // "|" at the end starts an alias instead
    if (!hit || (!hit.atStart && ins.text === "|")) return tr;
    const insert = hit.atStart ? ins.text + hit.title : hit.title + ins.text;
    const caret = hit.from + (hit.atStart ? ins.text.length : insert.length);
    return { changes: { from: hit.from, to: hit.to, insert }, selection: { anchor: caret }, userEvent: "input.type", scrollIntoView: true };
  }),
  EditorView.domEventHandlers({
    compositionstart(_e, view) {
      const sel = view.state.selection.main;
      if (!sel.empty || view.state.selection.ranges.length !== 1) return false;
      const hit = retargetAt(view.state, sel.head);
      if (hit) {
        view.dispatch({
          changes: { from: hit.from, to: hit.to, insert: hit.title },
          selection: { anchor: hit.atStart ? hit.from : hit.from + hit.title.length },
          userEvent: "input.type",
        });
      }
      return false;
    },
  }),
];

const OPENERS = "[【［〔";
const CLOSERS = "】］〕";

/** The follow-up edit that drops an input method's closing bracket or turns two opening ones into "[[". */
export function bracketFix(state: EditorState, typedTo: number | null): TransactionSpec | null {
  const sel = state.selection.main;
  if (!sel.empty || state.selection.ranges.length !== 1) return null;
  const head = sel.head;
  const line = state.doc.lineAt(head);
  const before = state.sliceDoc(line.from, head);
  const last = before.slice(-1);
  if (last && CLOSERS.includes(last)) {
    const run = /\S*$/.exec(before.slice(0, -1))![0];
    const open = run.lastIndexOf("[[");
    if (open >= 0 && !run.slice(open).includes("]]") && !inCode(state, head - 1)) {
      return { changes: { from: head - 1, to: head }, selection: { anchor: head - 1 } };
    }
  }
  const two = before.slice(-2);
  if (two.length === 2 && OPENERS.includes(two[0]) && OPENERS.includes(two[1]) && two !== "[[") {
    if (typedTo !== null && typedTo < head) return null;
    if (inCode(state, head - 2)) return null;
    let end = head;
    while (end < line.to && CLOSERS.includes(state.sliceDoc(end, end + 1))) end++;
    return { changes: { from: head - 2, to: end, insert: "[[" }, selection: { anchor: head } };
  }
  return null;
}

/** Full-width brackets: after typed input (a filter) and after an input method's composition ends. */
export const bracketNormaliser: Extension = [
  EditorState.transactionFilter.of((tr) => {
    if (!tr.docChanged || !tr.isUserEvent("input.type") || tr.isUserEvent("input.type.compose")) return tr;
    // Most keys type nothing of this: the text before the caret decides before the new state (and its
    // parse) is asked for.
    const head = tr.newSelection.main.head;
    const two = tr.newDoc.sliceString(Math.max(0, head - 2), head);
    if (!CLOSERS.includes(two.slice(-1) || " ") && !(two.length === 2 && OPENERS.includes(two[0]) && OPENERS.includes(two[1]))) return tr;
    let typedTo = -1;
    tr.changes.iterChangedRanges((_fa, _ta, _fb, toB) => (typedTo = Math.max(typedTo, toB)));
    const fix = bracketFix(tr.state, typedTo);
    return fix ? [tr, { ...fix, sequential: true }] : tr;
  }),
  EditorView.domEventHandlers({
    compositionend(_e, view) {
      setTimeout(() => {
        if (view.composing) return;
        const fix = bracketFix(view.state, null);
        if (fix) view.dispatch({ ...fix, userEvent: "input.type" });
      }, 0);
      return false;
    },
  }),
];
