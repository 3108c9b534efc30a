// What the composer offers the rest of the page, for the composition root to hand over at start-up: the quit
// flush, the store's hooks for drafts and disposable cards, and the editor of the in-page quick-memo dialog.
// Light on purpose: the composer itself loads with the first page that shows one.

import { createElement, lazy, Suspense } from "react";
import type { QuickMemoEditorProps } from "../frame/neighbours";
import type { StoreEnv } from "../store";
import { disposableCards } from "./drafts/disposable";
import { flushAll } from "./drafts/registry";
import { draftStore } from "./drafts/store";

export { flushAll };

/** A deleted memo takes its drafts along; an edited memo is no longer a disposable empty card. */
export function composerStoreHooks(): Pick<StoreEnv, "dropMemoDrafts" | "forgetDisposableCard"> {
  return {
    dropMemoDrafts: (name) => draftStore.dropMemoDrafts(name),
    forgetDisposableCard: (name) => disposableCards.remove(name),
  };
}

const LazyComposer = lazy(() => import("./MemoComposer").then((m) => ({ default: m.MemoComposer })));

/** The quick-memo dialog's editor: a new memo, seeded when the dialog was opened with text. */
export function QuickMemoEditor(props: QuickMemoEditorProps) {
  return createElement(
    Suspense,
    { fallback: null },
    createElement(LazyComposer, {
      cacheKey: props.cacheKey,
      // An empty seed leaves room for the stored draft.
      initialContent: props.initialContent || undefined,
      placeholder: props.placeholder,
      autoFocus: true,
      // the dialog's voice mode starts dictating at once
      autoStartVoiceEdit: props.autoStartVoice,
      onConfirm: () => props.onConfirm(),
      onCancel: props.onCancel,
    }),
  );
}

/** End-to-end runs of test builds open composers through a probe. */
export function loadComposerProbe(): Promise<unknown> {
  return import("./testProbe").then((m) => m.installComposerProbe());
}
