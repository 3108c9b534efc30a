// The page's walk index: its caches over the store's corpus source and the build worker, and the two
// services the frame calls.
import { readAuthSnapshot } from "../../api/session/startupCache";
import { listWalkCorpusSource } from "../../store";
import { WalkCaches } from "./caches";
import { readCorpus } from "./corpus";
import { buildInWorker } from "./workerClient";

/** The signed-in user's resource name from the start-up cache, or "default". */
export function walkUserKey(): string {
  try {
    return readAuthSnapshot()?.user.name || "default";
  } catch {
    return "default";
  }
}

export const walkCaches = new WalkCaches(() => readCorpus((request) => listWalkCorpusSource(request)), buildInWorker);

/** Loads the corpus and, when it has notes, builds its index into the cache. */
export async function prefetchWalkIndex(): Promise<void> {
  const user = walkUserKey();
  const { notes } = await walkCaches.loadCorpus(user, false);
  if (notes.length > 0) await walkCaches.snapshot(user, notes);
}
