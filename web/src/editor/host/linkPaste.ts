// The editor's own link paste, after the Markdown language's: an address pasted over selected text on one
// line links it, or retargets the link the selection sits in. Addresses the language's rule would write
// unbracketed although they hold blanks or parentheses are taken first, so the link stays whole.

import { syntaxTree } from "@codemirror/language";
import { Prec, type EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { linkPasteEdit, pastedAddress } from "../commands/linkPaste";

const CODE = new Set(["InlineCode", "FencedCode", "CodeBlock", "CodeText"]);

function inCode(state: EditorState, pos: number): boolean {
  for (let n: ReturnType<ReturnType<typeof syntaxTree>["resolveInner"]> | null = syntaxTree(state).resolveInner(pos, 1); n; n = n.parent) {
    if (CODE.has(n.name)) return true;
  }
  return false;
}

function handler(onlyAwkward: boolean) {
  return (event: ClipboardEvent, view: EditorView): boolean => {
    const text = event.clipboardData?.getData("text/plain");
    if (!text || event.clipboardData?.files.length) return false;
    const pasted = pastedAddress(text);
    if (!pasted || (onlyAwkward && !pasted.awkward)) return false;
    const { from, to } = view.state.selection.main;
    const edit = linkPasteEdit({ doc: view.state.doc, from, to }, pasted.address, inCode(view.state, from));
    if (!edit) return false;
    event.preventDefault();
    view.dispatch({ changes: edit.changes, selection: edit.selection, userEvent: "input.paste", scrollIntoView: true });
    return true;
  };
}

export const editorLinkPaste: Extension = [
  Prec.highest(EditorView.domEventHandlers({ paste: handler(true) })),
  EditorView.domEventHandlers({ paste: handler(false) }),
];
