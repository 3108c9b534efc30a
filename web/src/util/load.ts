// Deferred loading shared by the code kept out of the page's entry.

/** Resolves a task later, after the browser has had the chance to draw a frame. */
export const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/** Runs `load` on the first call and shares its answer; a failed load (a chunk the network did not
 *  deliver) is tried again on the next call. */
export function loadOnce<T>(load: () => Promise<T>): () => Promise<T> {
  let loading: Promise<T> | null = null;
  return () =>
    (loading ??= load().catch((e: unknown) => {
      loading = null;
      throw e;
    }));
}
