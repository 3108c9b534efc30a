// Page side of the editor benchmarks: the bare CodeMirror Markdown editor the memo editor is measured
// against, and the key-to-paint watch both sides share.
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { defaultHighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { drawSelection, EditorView, keymap } from "@codemirror/view";
import { paintedFrame } from "./frame";

export function bareState(doc: string): EditorState {
  return EditorState.create({
    doc,
    extensions: [
      history(),
      drawSelection(),
      keymap.of([...defaultKeymap, ...historyKeymap]),
      markdown({ base: markdownLanguage }),
      syntaxHighlighting(defaultHighlightStyle),
      EditorView.lineWrapping,
    ],
  });
}

/** Keystroke to paint: from the key event's time stamp to the frame after the one that shows the change. */
export function watchKeys(view: EditorView, record: (ms: number) => void): void {
  view.dom.addEventListener(
    "keydown",
    (e) => {
      const t0 = e.timeStamp;
      const before = view.state.doc;
      const wait = () => {
        if (view.state.doc === before) return requestAnimationFrame(wait);
        void paintedFrame().then((t) => record(t - t0));
      };
      requestAnimationFrame(wait);
    },
    true,
  );
}
