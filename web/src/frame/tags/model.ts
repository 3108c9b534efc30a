// The sidebar's tags as a list or a tree: ordering, the tree of hierarchical tags, counts over subtrees, the
// limit of shown entries, and how a rename or deletion rewrites filters and pins.

export const TAG_LIMIT = 8;

export interface TagNode {
  /** The last path segment. */
  key: string;
  /** The full path. */
  text: string;
  amount: number;
  subTags: TagNode[];
}

const collator = () => new Intl.Collator(undefined);

/** Split on "/", each part trimmed, empty parts dropped, joined again. */
export function normalizeTagName(name: string): string {
  return name
    .split("/")
    .map((p) => p.trim())
    .filter((p) => p !== "")
    .join("/");
}

export const isAtOrBelow = (tag: string, root: string) => tag === root || tag.startsWith(`${root}/`);

/** The tag moved from `from` to `to` when it is `from` or below it, else unchanged. */
export function renamedTag(tag: string, from: string, to: string): string {
  if (tag === from) return to;
  return tag.startsWith(`${from}/`) ? to + tag.slice(from.length) : tag;
}

/** Exact counts of the tag and every tag below it. */
export function subtreeCount(tag: string, counts: Record<string, number>): number {
  let sum = 0;
  for (const [name, n] of Object.entries(counts)) if (isAtOrBelow(name, tag)) sum += n;
  return sum;
}

/** The number of distinct first segments below the tag. */
export function directChildren(tag: string, tags: Iterable<string>): number {
  const seen = new Set<string>();
  for (const name of tags) if (name.startsWith(`${tag}/`)) seen.add(name.slice(tag.length + 1).split("/")[0]!);
  return seen.size;
}

/** Pinned tags first, in pinning order; the others by name, then by count descending. */
export function flatTagList(counts: Record<string, number>, pinned: readonly string[]): { pinned: string[]; others: string[] } {
  const c = collator();
  const others = Object.keys(counts)
    .filter((t) => !pinned.includes(t))
    .sort((a, b) => c.compare(a, b))
    .sort((a, b) => (counts[b] ?? 0) - (counts[a] ?? 0));
  return { pinned: pinned.filter((t) => t in counts), others };
}

/** Every prefix a node; children by amount descending, then by key. */
export function buildTagTree(counts: Record<string, number>, branchCounts: Record<string, number> = {}): TagNode[] {
  const c = collator();
  const root: TagNode = { key: "", text: "", amount: 0, subTags: [] };
  for (const path of Object.keys(counts).sort((a, b) => c.compare(a, b))) {
    let node = root;
    const parts = path.split("/");
    parts.forEach((part, i) => {
      const text = parts.slice(0, i + 1).join("/");
      let child = node.subTags.find((n) => n.key === part);
      if (!child) {
        child = { key: part, text, amount: counts[text] ?? branchCounts[text] ?? 0, subTags: [] };
        node.subTags.push(child);
      }
      node = child;
    });
  }
  const sort = (nodes: TagNode[]) => {
    nodes.sort((a, b) => b.amount - a.amount || c.compare(a.key, b.key));
    nodes.forEach((n) => sort(n.subTags));
  };
  sort(root.subTags);
  return root.subTags;
}

/** The node of a path in a tree, with its subtree. */
export function findTagNode(nodes: readonly TagNode[], path: string): TagNode | null {
  for (const n of nodes) {
    if (n.text === path) return n;
    if (isAtOrBelow(path, n.text)) return findTagNode(n.subTags, path);
  }
  return null;
}

/** The first `limit` entries unless all are shown; how many are hidden. */
export function limitEntries<T>(entries: readonly T[], showAll: boolean, limit = TAG_LIMIT): { shown: T[]; hidden: number } {
  if (showAll || entries.length <= limit) return { shown: [...entries], hidden: 0 };
  return { shown: entries.slice(0, limit), hidden: entries.length - limit };
}

/** Tags a source may be merged into: not the source or below it, in name order, filtered by the search text. */
export function mergeCandidates(source: string, tags: Iterable<string>, search: string): string[] {
  const needle = search.trim();
  return [...tags]
    .filter((t) => !isAtOrBelow(t, source) && t.includes(needle))
    .sort((a, b) => collator().compare(a, b));
}

export interface TagFilter {
  factor: string;
  value: string;
}

/** Filters and pins after a rename: the tag and everything below it carry the new prefix. */
export function filtersAfterRename<F extends TagFilter>(filters: readonly F[], from: string, to: string): F[] {
  return filters.map((f) => (f.factor === "tagSearch" ? { ...f, value: renamedTag(f.value, from, to) } : f));
}

export function pinsAfterRename(pinned: readonly string[], from: string, to: string): string[] {
  const out: string[] = [];
  for (const p of pinned) {
    const next = renamedTag(p, from, to);
    if (!out.includes(next)) out.push(next);
  }
  return out;
}

/** Filters and pins after a deletion: the tag and everything below it go. */
export function filtersAfterDelete<F extends TagFilter>(filters: readonly F[], tag: string): F[] {
  return filters.filter((f) => !(f.factor === "tagSearch" && isAtOrBelow(f.value, tag)));
}

export function pinsAfterDelete(pinned: readonly string[], tag: string): string[] {
  return pinned.filter((p) => !isAtOrBelow(p, tag));
}

/**
 * What an inline rename commits: the normalised name, or null when it is empty or unchanged (nothing
 * happens then).
 */
export function renameTarget(oldTag: string, typed: string): string | null {
  const next = normalizeTagName(typed);
  return next === "" || next === oldTag ? null : next;
}
