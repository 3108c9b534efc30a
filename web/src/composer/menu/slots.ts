// What other capabilities add to the editor's right-click menu, filled once by the composition root
// (web/src/frame/boot/wiring.ts); an empty slot leaves its entry out.

export interface EditorMenuSlots {
  /** Save as template: opens the save dialog on the selected text. */
  saveTemplate?: (selection: string) => void;
}

const slots: EditorMenuSlots = {};

export function provideEditorMenuSlots(fill: EditorMenuSlots): void {
  Object.assign(slots, fill);
}

export function editorMenuSlots(): Readonly<EditorMenuSlots> {
  return slots;
}
