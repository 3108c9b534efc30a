// Input-method guards: keys that an input method uses to confirm text must not also act in the editor.

import { EditorView } from "@codemirror/view";

const lastCompositionEnd = new WeakMap<EditorView, number>();

/** Records compositionend on the editor so keys can tell an input-method confirmation from a real key. */
export const compositionTracker = EditorView.domEventHandlers({
  compositionend(_e, view) {
    lastCompositionEnd.set(view, performance.now());
    return false;
  },
});

export function justComposed(view: EditorView): boolean {
  const t = lastCompositionEnd.get(view);
  return t !== undefined && performance.now() - t < 100;
}

export interface ImeOptions {
  /** The host's own view of an active composition; the editor's flag is used as well. */
  isInIME?: () => boolean;
}

export function composing(view: EditorView, opts: ImeOptions): boolean {
  return view.composing || view.compositionStarted || (opts.isInIME?.() ?? false);
}
