import { EditorView } from "@codemirror/view";

/** The editor view inside the host element, if one is there. */
export function viewIn(host: HTMLElement | null): EditorView | null {
  const dom = host?.querySelector<HTMLElement>(".cm-editor");
  return dom ? EditorView.findFromDOM(dom) : null;
}
