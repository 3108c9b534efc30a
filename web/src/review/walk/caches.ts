// The page's corpus cache (one entry) and index cache (three builds), shared by the hook and the
// prefetch. The last finished build is kept as the base of the next one.
import { corpusIdentity } from "./corpus";
import type { PreviousBuild, WalkNote, WalkSnapshot } from "./types";
import { WalkIndex } from "./walkIndex";

export interface CorpusLoad {
  notes: WalkNote[];
  loadedAt: number;
  fromCache: boolean;
}

interface CorpusEntry {
  user: string;
  loadedAt: number;
  promise: Promise<WalkNote[]>;
}

interface IndexEntry {
  user: string;
  promise: Promise<WalkSnapshot>;
}

export const INDEX_CACHE_SIZE = 3;

export class WalkCaches {
  private corpus: CorpusEntry | null = null;
  private readonly indexes = new Map<string, IndexEntry>();
  private base: { user: string; notes: readonly WalkNote[]; snapshot: WalkSnapshot } | null = null;
  private readonly restored = new WeakMap<WalkSnapshot, Promise<WalkIndex>>();

  constructor(
    private readonly read: () => Promise<WalkNote[]>,
    private readonly build: (notes: WalkNote[], previous: PreviousBuild | undefined) => Promise<WalkSnapshot>,
    private readonly now: () => number = Date.now,
  ) {}

  /** The user's corpus, reused unless forced; a failed load clears the entry. */
  async loadCorpus(user: string, force: boolean): Promise<CorpusLoad> {
    const cached = this.corpus;
    if (!force && cached && cached.user === user) {
      return { notes: await cached.promise, loadedAt: cached.loadedAt, fromCache: true };
    }
    const entry: CorpusEntry = { user, loadedAt: this.now(), promise: this.read() };
    this.corpus = entry;
    try {
      return { notes: await entry.promise, loadedAt: entry.loadedAt, fromCache: false };
    } catch (e) {
      if (this.corpus === entry) this.corpus = null;
      throw e;
    }
  }

  /** The snapshot of the corpus, built once per user and corpus identity. */
  snapshot(user: string, notes: WalkNote[]): Promise<WalkSnapshot> {
    const key = `${user}:${corpusIdentity(notes)}`;
    const hit = this.indexes.get(key);
    if (hit) return hit.promise;
    for (const [k, e] of this.indexes) if (e.user !== user) this.indexes.delete(k);
    const base = this.base?.user === user ? this.base : null;
    const previous = base ? { ids: base.notes.map((n) => n.id), contents: base.notes.map((n) => n.content), tags: base.notes.map((n) => n.tags), snapshot: base.snapshot } : undefined;
    const entry: IndexEntry = {
      user,
      promise: this.build(notes, previous).then(
        (snapshot) => {
          this.base = { user, notes, snapshot };
          return snapshot;
        },
        (e) => {
          if (this.indexes.get(key) === entry) this.indexes.delete(key);
          throw e;
        },
      ),
    };
    this.indexes.set(key, entry);
    if (this.indexes.size > INDEX_CACHE_SIZE) {
      const oldest = this.indexes.keys().next().value!;
      if (oldest !== key) this.indexes.delete(oldest);
    }
    return entry.promise;
  }

  /** One restored index per snapshot, restored in slices. */
  index(snapshot: WalkSnapshot): Promise<WalkIndex> {
    let index = this.restored.get(snapshot);
    if (!index) this.restored.set(snapshot, (index = WalkIndex.restore(snapshot)));
    return index;
  }

  cachedKeys(): string[] {
    return [...this.indexes.keys()];
  }
}
