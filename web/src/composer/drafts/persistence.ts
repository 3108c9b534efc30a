// Feeds a composer's text into the draft store after every change, never on open.

import { useEffect, useRef } from "react";
import { flushDrafts } from "./registry";
import { hasMeaningfulContent } from "./signature";
import { draftStore, type DraftStore } from "./store";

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
 * One run of the hook's rule, given the key of the previous run. Answers the key to remember. Opening a
 * composer (a new key) writes nothing; an unchanged existing memo leaves any stored draft alone.
 */
export function persistDraftStep(
  store: DraftStore,
  previousKey: string | null,
  input: { content: string; userPrefix: string; cacheKey?: string; memoName?: string; baseContent: string },
): string {
  const key = store.key(input.userPrefix, input.cacheKey, input.memoName);
  if (key !== previousKey) return key;
  if (input.memoName && input.content === input.baseContent) return key;
  store.save(key, input.content, { blankExisting: hasMeaningfulContent(input.baseContent), baseContent: input.baseContent });
  return key;
}

export function useDraftPersistence(content: string, userPrefix: string, cacheKey: string | undefined, memoName?: string, baseContent = "", enabled = true): void {
  const lastKey = useRef<string | null>(null);
  useEffect(() => {
    installPageListeners();
    if (!enabled) return;
    lastKey.current = persistDraftStep(draftStore, lastKey.current, { content, userPrefix, cacheKey, memoName, baseContent });
  }, [content, userPrefix, cacheKey, memoName, baseContent, enabled]);
}
