import { Prec, type Extension } from "@codemirror/state";
import { keymap, type KeyBinding } from "@codemirror/view";
import { enterCommand, shiftEnterCommand } from "./enter";
import { shiftTabCommand, tabCommand } from "./indent";
import { compositionTracker, type ImeOptions } from "./ime";

export { blankStepKeys, blankStepBackward, blankStepForward } from "./blankStep";
export { enterCommand, shiftEnterCommand } from "./enter";
export { listIndent, listOutdent, paragraphIndent, shiftTabCommand, tabCommand } from "./indent";
export { compositionTracker, justComposed, type ImeOptions } from "./ime";

/** Tab, Shift-Tab, Enter and Shift-Enter of the memo editor (the host installs them as `extraKeymap`). */
export function memoEditorKeyBindings(opts: ImeOptions = {}): KeyBinding[] {
  return [
    { key: "Tab", run: tabCommand(opts), shift: shiftTabCommand(opts) },
    { key: "Enter", run: enterCommand(opts), shift: shiftEnterCommand(opts) },
  ];
}

/** The same bindings as an extension at the highest precedence, with the composition tracker they rely on. */
export function memoEditorKeys(opts: ImeOptions = {}): Extension {
  return [Prec.highest(keymap.of(memoEditorKeyBindings(opts))), compositionTracker];
}
