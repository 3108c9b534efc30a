// Feeds a composer's text into the draft store after every change, never on open.

import { flushDrafts } from "./registry";
import { hasMeaningfulContent } from "./signature";
import { draftStore, type DraftStore } from "./store";

/** What a composer hands the draft store: the text, its base and the composer's identity. */
export interface DraftInput {
  content: string;
  userPrefix: string;
  cacheKey?: string;
  memoName?: string;
  baseContent: string;
}

let listenersInstalled = false;

function installPageListeners(): void {
  if (listenersInstalled || typeof window === "undefined") return;
  listenersInstalled = true;
  window.addEventListener("pagehide", () => void flushDrafts());
  // A note window closing unloads its page: the last keys reach the store before the page goes.
  window.addEventListener("beforeunload", () => void flushDrafts());
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") void flushDrafts();
  });
}

/**
 * One step of the draft rule, given the key of the previous run. Answers the key to remember. Opening a
 * composer (a new key) writes nothing; an unchanged existing memo leaves any stored draft alone.
 */
export function persistDraftStep(store: DraftStore, previousKey: string | null, input: DraftInput): string {
  const key = store.key(input.userPrefix, input.cacheKey, input.memoName);
  if (key !== previousKey) return key;
  if (input.memoName && input.content === input.baseContent) return key;
  store.save(key, input.content, { blankExisting: hasMeaningfulContent(input.baseContent), baseContent: input.baseContent });
  return key;
}

/** A composer as the draft store sees it: its changes, and its input (null while it loads). */
export interface DraftSource {
  subscribe(listener: () => void): () => void;
  draftInput(): DraftInput | null;
}

// A new memo's base moves only when it was just sent, and the send clears its draft right after: that is no
// change to write.
const sameInput = (a: DraftInput, b: DraftInput | null) =>
  !!b &&
  a.content === b.content &&
  a.userPrefix === b.userPrefix &&
  a.cacheKey === b.cacheKey &&
  a.memoName === b.memoName &&
  (a.memoName === undefined || a.baseContent === b.baseContent);

/**
 * Keeps the draft of one composer: every change of its text, base or identity is handed to the store. Only
 * changes count: a save's own flags must not raise the draft's version under it. Answers the unsubscribe.
 */
export function persistDrafts(source: DraftSource, store: DraftStore = draftStore): () => void {
  installPageListeners();
  let lastKey: string | null = null;
  let last: DraftInput | null = null;
  const run = () => {
    const input = source.draftInput();
    if (!input || sameInput(input, last)) return;
    last = input;
    lastKey = persistDraftStep(store, lastKey, input);
  };
  run();
  return source.subscribe(run);
}
