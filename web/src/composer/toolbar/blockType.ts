// The block-type picker's rules: the type of the caret's block, and converting the selected lines to a type
// as one edit (their old prefixes go first, then the new one is put on).

import { ChangeSet, Text } from "@codemirror/state";
import { clearBlockHeads, fenceBlock, headingToggle, listKindOf, listToggle, quoteToggle, headLineOf, type CommandInput, type TextEdit } from "../../editor/commands";

export const BLOCK_TYPES = ["paragraph", "h1", "h2", "h3", "h4", "quote", "code", "bullet", "ordered", "todo"] as const;
export type BlockType = (typeof BLOCK_TYPES)[number];

export const BLOCK_TYPE_LABELS: Record<BlockType, string> = {
  paragraph: "editor.block-paragraph",
  h1: "editor.block-h1",
  h2: "editor.block-h2",
  h3: "editor.block-h3",
  h4: "editor.block-h4",
  quote: "editor.block-quote",
  code: "editor.block-code",
  bullet: "editor.block-bullet",
  ordered: "editor.block-ordered",
  todo: "editor.block-todo",
};

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/** Whether line `n` (1-based) lies inside a fenced block (fence lines included). */
function inFence(doc: Text, n: number): boolean {
  let open: string | null = null;
  for (let i = 1; i <= n; i++) {
    const m = FENCE.exec(doc.line(i).text);
    if (!m) continue;
    if (open === null) {
      if (i === n) return true;
      open = m[1];
    } else if (m[1][0] === open[0] && m[1].length >= open.length && /^ {0,3}[`~]+[ \t]*$/.test(doc.line(i).text)) {
      if (i === n) return true;
      open = null;
    }
  }
  return open !== null;
}

/** The block type at `caret`; null for a heading deeper than 4, which the picker does not offer. */
export function blockTypeAt(doc: Text, caret: number): BlockType | null {
  const pos = Math.max(0, Math.min(doc.length, caret));
  const n = doc.lineAt(pos).number;
  if (inFence(doc, n)) return "code";
  const head = doc.line(headLineOf((k) => doc.line(k).text, n)).text;
  const kind = listKindOf(head);
  if (kind) return kind;
  const h = /^ {0,3}(>[ \t]?)*[ \t]*(#{1,6})(?:[ \t]|$)/.exec(head);
  if (h) return h[2].length <= 4 ? (`h${h[2].length}` as BlockType) : null;
  if (/^[ \t]{0,3}>/.test(head)) return "quote";
  return "paragraph";
}

function compose(input: CommandInput, first: TextEdit | null, second: (input: CommandInput) => TextEdit | null): TextEdit | null {
  const cs1 = first ? ChangeSet.of(first.changes, input.doc.length) : ChangeSet.empty(input.doc.length);
  const doc2 = cs1.apply(input.doc);
  const sel = first ? first.selection : { anchor: input.from, head: input.to };
  const a = sel.anchor;
  const b = sel.head ?? sel.anchor;
  const next = second({ doc: doc2, from: Math.min(a, b), to: Math.max(a, b) });
  if (!next) return first;
  const all = cs1.compose(ChangeSet.of(next.changes, doc2.length));
  const changes: TextEdit["changes"] = [];
  all.iterChanges((fromA, toA, _fromB, _toB, inserted) => changes.push({ from: fromA, to: toA, insert: inserted.toString() }));
  return { changes, selection: next.selection };
}

/** Converts the selected lines to `type`; null when nothing changes (already that type, or code). */
export function convertBlockType(input: CommandInput, type: BlockType): TextEdit | null {
  const current = blockTypeAt(input.doc, input.from);
  if (current === type || current === "code") return null;
  const cleared = clearBlockHeads(input);
  switch (type) {
    case "paragraph":
      return cleared;
    case "h1":
    case "h2":
    case "h3":
    case "h4":
      return compose(input, cleared, (i) => headingToggle(i, Number(type.slice(1))));
    case "quote":
      return compose(input, cleared, (i) => quoteToggle(i));
    case "bullet":
    case "ordered":
    case "todo":
      return compose(input, cleared, (i) => listToggle(i, type));
    case "code":
      return compose(input, cleared, (i) => {
        // the whole lines of the selection go inside the fence
        const from = i.doc.lineAt(i.from).from;
        const to = i.doc.lineAt(i.to).to;
        return fenceBlock({ doc: i.doc, from, to }, "```");
      });
  }
}
