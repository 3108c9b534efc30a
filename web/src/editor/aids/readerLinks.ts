// Link clicks in reader surfaces: a press on a link of a reader that does not have focus is taken (the editor
// stays unfocused) and the click opens the link; a read-only editor opens a clicked link too. Only http and
// https addresses and bare domains open (memo text is outside input).

import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import type { Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { openExternalLink } from "../../platform/native";
import { readerPreviewFacet } from "../config";

/** The address of the Markdown link, autolink or inline anchor under the pointer, or null. */
export function linkAtEvent(view: EditorView, e: MouseEvent): string | null {
  const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
  if (pos !== null) {
    const state = view.state;
    const tree = ensureSyntaxTree(state, pos, 5_000) ?? syntaxTree(state);
    for (const side of [1, -1] as const) {
      for (let n: ReturnType<typeof tree.resolveInner> | null = tree.resolveInner(pos, side); n; n = n.parent) {
        if (n.name === "URL" && n.parent?.name !== "Link") return clean(state.sliceDoc(n.from, n.to));
        if (n.name === "Link" || n.name === "Autolink") {
          const url = n.getChild("URL");
          return url ? clean(state.sliceDoc(url.from, url.to)) : null;
        }
      }
    }
  }
  const anchor = (e.target as Element | null)?.closest?.("a[href]");
  return anchor && view.contentDOM.contains(anchor) ? clean(anchor.getAttribute("href") ?? "") : null;
}

function clean(url: string): string | null {
  const t = url.replace(/^<|>$/g, "").trim();
  return t || null;
}

function takesClicks(view: EditorView): boolean {
  return (view.state.facet(readerPreviewFacet) && !view.hasFocus) || view.state.readOnly;
}

/** The reader-click layer; `open` gets the link's address (by default the platform opens safe ones). */
export function readerLinkClicks(open: (url: string) => void = (url) => void openExternalLink(url)): Extension {
  return EditorView.domEventHandlers({
    mousedown(e, view) {
      if (e.button !== 0 || !view.state.facet(readerPreviewFacet) || view.hasFocus) return false;
      if (!linkAtEvent(view, e)) return false;
      e.preventDefault();
      return true;
    },
    click(e, view) {
      if (e.button !== 0 || !takesClicks(view)) return false;
      const url = linkAtEvent(view, e);
      if (!url) return false;
      e.preventDefault();
      open(url);
      return true;
    },
  });
}
