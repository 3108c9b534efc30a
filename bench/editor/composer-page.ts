// Benchmark page: the whole composer (state, draft keeping, React) around the memo editor, as a new memo
// seeded with a long text, outside the shell (no local store).
import { createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { MemoComposer } from "../../web/src/composer/MemoComposer";
import type { EditorActions } from "../../web/src/editor/host";
import { configureStore } from "../../web/src/store/env";
import { paintedFrame as frame } from "./frame";

declare global {
  interface Window {
    benchMount: (doc: string, caret: number) => Promise<void>;
    benchKeyLatencies: number[];
    benchReady: boolean;
  }
}

configureStore({ isShellWindow: () => false });


let root: Root | null = null;
let mounts = 0;
window.benchKeyLatencies = [];

window.benchMount = async (doc, caret) => {
  root?.unmount();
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
  const editor = actions.current;
  editor.setCursorPosition(caret);
  editor.focus();
  // Keystroke to paint: from the key event's time stamp to the frame after the one that shows the change.
  let t0: number | null = null;
  editor.subscribe((e) => {
    if (!e.docChanged || t0 === null) return;
    const start = t0;
    t0 = null;
    void frame().then((t) => window.benchKeyLatencies.push(t - start));
  });
  document.addEventListener("keydown", (e) => (t0 = e.timeStamp), true);
  // Let the parsers and layout settle before measuring.
  await new Promise((r) => setTimeout(r, 1500));
  window.benchKeyLatencies = [];
};

window.benchReady = true;
