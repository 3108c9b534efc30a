// Offering a stored draft back when a composer opens an existing memo, and judging it against the memo
// once that is loaded.

import { contentSignature, hasMeaningfulContent } from "./signature";
import type { DraftMeta, DraftStore } from "./store";

export interface StoredDraft {
  text: string;
  meta: DraftMeta | null;
}

/** The legacy key of a memo's draft: the cache key alone, when it names the memo. */
export function legacyDraftKey(store: DraftStore, userPrefix: string, cacheKey: string | undefined, memoName: string): string | null {
  if (!cacheKey || !cacheKey.includes(memoName)) return null;
  return store.key(userPrefix, cacheKey);
}

/**
 * The draft to show at once, if any. A blank draft is cleared; one found only under the legacy key is moved
 * to the key (text, meta) and the legacy entry cleared.
 */
export function takeStoredDraft(store: DraftStore, key: string, legacyKey: string | null): StoredDraft | null {
  const inKey = store.has(key);
  const inLegacy = legacyKey !== null && store.has(legacyKey);
  if (!inKey && !inLegacy) return null;
  const text = inKey ? store.load(key) : store.load(legacyKey!);
  if (!hasMeaningfulContent(text)) {
    store.clear(key);
    if (legacyKey) store.clear(legacyKey);
    return null;
  }
  if (!inKey && legacyKey) {
    store.save(key, text, { blankExisting: true });
    store.flush();
    store.copyMeta(legacyKey, key);
    store.clear(legacyKey);
  }
  return { text, meta: store.loadMeta(key) };
}

export type DraftVerdict =
  /** The draft says what the memo says: drop it, keep the editor's text. */
  | "same"
  /** Written against this very version of the memo: keep the editor's text without a word. */
  | "current"
  /** The memo moved on and the user has not typed: show the memo, offer the draft. */
  | "outdated"
  /** The memo moved on and the user typed meanwhile: keep the typing, warn. */
  | "conflict";

export function judgeDraft(draft: StoredDraft, serverText: string, editorText: string | undefined): DraftVerdict {
  if (draft.text === serverText) return "same";
  if (draft.meta?.baseSignature !== undefined && draft.meta.baseSignature === contentSignature(serverText)) return "current";
  if (editorText === undefined || editorText === draft.text) return "outdated";
  return "conflict";
}
