// What the composer plugs into the rest of the page at start-up: the quit flush, the store's hooks for
// drafts and disposable cards, and the editor of the in-page quick-memo dialog. Light on purpose: the
// composer itself loads with the first page that shows one.

import { createElement, lazy, Suspense } from "react";
import { provideNeighbours, type QuickMemoEditorProps } from "../frame/neighbours";
import { isTestBuild } from "../platform/bridge";
// The store's wiring module alone, not its index: this module is in the entry chunk, and the index would
// bring the whole store into it.
import { configureStore } from "../store/env";
import { disposableCards } from "./drafts/disposable";
import { flushAll } from "./drafts/registry";
import { draftStore } from "./drafts/store";

export { flushAll };

// A deleted memo takes its drafts along; an edited memo is no longer a disposable empty card.
configureStore({
  dropMemoDrafts: (name) => draftStore.dropMemoDrafts(name),
  forgetDisposableCard: (name) => disposableCards.remove(name),
});

const LazyComposer = lazy(() => import("./MemoComposer").then((m) => ({ default: m.MemoComposer })));

/** The quick-memo dialog's editor: a new memo, seeded when the dialog was opened with text. */
function QuickMemoEditor(props: QuickMemoEditorProps) {
  return createElement(
    Suspense,
    { fallback: null },
    createElement(LazyComposer, {
      cacheKey: props.cacheKey,
      // An empty seed leaves room for the stored draft.
      initialContent: props.initialContent || undefined,
      placeholder: props.placeholder,
      autoFocus: true,
      onConfirm: () => props.onConfirm(),
      onCancel: props.onCancel,
    }),
  );
}

provideNeighbours({ editor: { QuickMemoEditor } });

/** Called once at start-up: end-to-end runs of test builds open composers through a probe; release builds never load it. */
export function installComposer(): void {
  if (!isTestBuild()) return;
  void import("./test-probe")
    .then((m) => m.installComposerProbe())
    .catch((e: unknown) => console.error("[composer] probe failed", e));
}
