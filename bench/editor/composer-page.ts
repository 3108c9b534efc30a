// Benchmark page: the whole composer (state, draft keeping, React) around the memo editor, as a new memo
// seeded with a long text, outside the shell (no local store); beside it a bare CodeMirror Markdown editor
// on the same text, the floor of a key typed into a Markdown editor in this page.
import { createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { MemoComposer } from "../../web/src/composer/MemoComposer";
import type { EditorActions } from "../../web/src/editor/host";
import { configureStore } from "../../web/src/store/env";
import { bareState, watchKeys } from "./bare";
import { paintedFrame as frame } from "./frame";

type Kind = "bare" | "memo";

declare global {
  interface Window {
    benchMount: (doc: string, caret: number) => Promise<void>;
    benchFocus: (kind: Kind) => Promise<void>;
    benchKeyLatencies: Record<Kind, number[]>;
    benchReady: boolean;
  }
}

configureStore({ isShellWindow: () => false });

let root: Root | null = null;
let bare: EditorView | null = null;
let composer: EditorActions | null = null;
let mounts = 0;
window.benchKeyLatencies = { bare: [], memo: [] };

// Keystroke to paint in the composer: from the key event's time stamp to the frame after the one that shows
// the change. Set once: the listener outlives the composers it measures.
let t0: number | null = null;
document.getElementById("root")!.addEventListener("keydown", (e) => (t0 = e.timeStamp), true);

window.benchMount = async (doc, caret) => {
  root?.unmount();
  bare?.destroy();
  localStorage.clear();
  const actions: { current: EditorActions | null } = { current: null };
  root = createRoot(document.getElementById("root")!);
  root.render(
    createElement(
      QueryClientProvider,
      { client: new QueryClient() },
      createElement(MemoComposer, { cacheKey: `bench-${++mounts}`, initialContent: doc, fullHeight: true, editorActionsRef: actions }),
    ),
  );
  while (actions.current?.getContent() !== doc) await new Promise((r) => setTimeout(r, 50));
  composer = actions.current;
  composer.setCursorPosition(caret);
  composer.subscribe((e) => {
    if (!e.docChanged || t0 === null) return;
    const start = t0;
    t0 = null;
    void frame().then((t) => window.benchKeyLatencies.memo.push(t - start));
  });
  bare = new EditorView({ state: bareState(doc), parent: document.getElementById("bare")! });
  bare.dispatch({ selection: EditorSelection.cursor(caret), scrollIntoView: true });
  watchKeys(bare, (ms) => window.benchKeyLatencies.bare.push(ms));
  // Let the parsers and layout settle before measuring.
  await new Promise((r) => setTimeout(r, 1500));
  window.benchKeyLatencies = { bare: [], memo: [] };
};

window.benchFocus = async (kind) => {
  if (kind === "memo") composer!.focus();
  else bare!.focus();
  await frame();
};

window.benchReady = true;
