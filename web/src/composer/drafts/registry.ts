// The page-wide list of work that must finish before the page may go (quit, a note window closing, the
// page hidden): pending text drafts and the flush operations composers register. Every open editor hands
// its newest text over first, so that the drafts written are what the user sees, not what the state last
// took from the editor.

import { draftStore, type DraftStore } from "./store";

export type FlushHandler = () => Promise<unknown>;

/** Hands an open editor's current text to its draft (synchronously). */
export type TextSource = () => void;

export interface FlushRegistry {
  registerFlushHandler(handler: FlushHandler): () => void;
  registerTextSource(source: TextSource): () => void;
  flushDrafts(): Promise<void>;
  flushAll(timeoutMs: number): Promise<void>;
}

export function createFlushRegistry(store: DraftStore): FlushRegistry {
  const handlers = new Set<FlushHandler>();
  const sources = new Set<TextSource>();
  const registry: FlushRegistry = {
    registerFlushHandler(handler) {
      handlers.add(handler);
      return () => {
        handlers.delete(handler);
      };
    },

    registerTextSource(source) {
      sources.add(source);
      return () => {
        sources.delete(source);
      };
    },

    async flushDrafts() {
      for (const source of [...sources]) {
        try {
          source();
        } catch (e) {
          // One broken editor must not keep the other drafts from being written.
          console.error("[draft] taking an editor's text failed", e);
        }
      }
      store.flush();
    },

    flushAll(timeoutMs) {
      const work = [registry.flushDrafts, ...handlers].map((h) => {
        try {
          return Promise.resolve(h()).then(
            () => undefined,
            () => undefined,
          );
        } catch {
          return Promise.resolve();
        }
      });
      return new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, Math.max(0, timeoutMs));
        void Promise.all(work).then(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    },
  };
  return registry;
}

export const flushRegistry = createFlushRegistry(draftStore);
export const registerFlushHandler = flushRegistry.registerFlushHandler;
export const registerTextSource = flushRegistry.registerTextSource;
export const flushDrafts = flushRegistry.flushDrafts;
export const flushAll = flushRegistry.flushAll;

