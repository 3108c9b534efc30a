// The dictation anchor: a stop button floating under the end of the dictated range while it exists.

import type { Extension } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { dictationField } from "./fields";

const MIC_ICON =
  '<svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><rect x="9" y="2" width="6" height="12" rx="3"/><path d="M5 10a7 7 0 0 0 14 0"/><path d="M12 17v5"/></svg>';

class DictationAnchor extends WidgetType {
  constructor(readonly label: string) {
    super();
  }
  override eq(other: DictationAnchor): boolean {
    return other.label === this.label;
  }
  toDOM(view: EditorView): HTMLElement {
    const anchor = document.createElement("span");
    anchor.className = "cm-dictation-anchor";
    anchor.contentEditable = "false";
    const button = document.createElement("button");
    button.type = "button";
    button.className = "cm-dictation-mic";
    button.setAttribute("aria-label", this.label);
    button.title = this.label;
    button.innerHTML = MIC_ICON;
    // Keep the editor's focus and selection.
    const keep = (e: Event) => e.preventDefault();
    button.addEventListener("pointerdown", keep);
    button.addEventListener("mousedown", keep);
    button.addEventListener("click", (e) => {
      e.preventDefault();
      view.state.field(dictationField, false)?.onStop?.();
    });
    anchor.append(button);
    return anchor;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

export const dictationAnchor: Extension = [
  EditorView.decorations.compute([dictationField], (state): DecorationSet => {
    const range = state.field(dictationField, false);
    if (!range) return Decoration.none;
    const at = Math.max(0, Math.min(state.doc.length, Math.round(range.to)));
    return Decoration.set([Decoration.widget({ widget: new DictationAnchor(range.stopLabel), side: 1 }).range(at)]);
  }),
  EditorView.contentAttributes.compute([dictationField], (state): Record<string, string> =>
    state.field(dictationField, false) ? { "data-dictating": "true" } : {},
  ),
  EditorView.baseTheme({
    ".cm-dictation-anchor": { position: "relative", display: "inline-block", width: "0", height: "0" },
    ".cm-dictation-mic": {
      position: "absolute",
      top: "calc(1em + 0.55em)",
      left: "-17px",
      width: "34px",
      height: "34px",
      borderRadius: "50%",
      border: "none",
      display: "flex",
      alignItems: "center",
      justifyContent: "center",
      background: "var(--primary, #2563eb)",
      color: "var(--primary-foreground, #fff)",
      cursor: "pointer",
      zIndex: "5",
    },
    ".cm-content[data-dictating=true]": { paddingBottom: "calc(0.55em + 42px)" },
  }),
];
