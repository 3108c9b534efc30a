// The page-wide list of work that must finish before the page may go (quit, a note window closing):
// pending text drafts and the flush operations composers register.

import { draftStore, type DraftStore } from "./store";

export type FlushHandler = () => Promise<unknown>;

export interface FlushRegistry {
  registerFlushHandler(handler: FlushHandler): () => void;
  flushDrafts(): Promise<void>;
  flushAll(timeoutMs: number): Promise<void>;
}

export function createFlushRegistry(store: DraftStore): FlushRegistry {
  const handlers = new Set<FlushHandler>();
  const registry: FlushRegistry = {
    registerFlushHandler(handler) {
      handlers.add(handler);
      return () => {
        handlers.delete(handler);
      };
    },

    async flushDrafts() {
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
export const flushDrafts = flushRegistry.flushDrafts;
export const flushAll = flushRegistry.flushAll;

