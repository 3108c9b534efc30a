// What a change of the review section's scope or tags sends, decided apart from React.
import { normalizeScope, normalizeTags, sameTags, storedScope, type ReviewFilter, type ReviewScope } from "../../review/daily/prefs";

/** The scopes that read the tags. */
export const isTagScope = (scope: ReviewScope): boolean => scope === "include" || scope === "exclude";

export type ScopeStep =
  | { kind: "none" }
  /** Show the scope, empty the tags and open the tag picker; send nothing yet. */
  | { kind: "pick"; scope: ReviewScope }
  | { kind: "send"; scope: ReviewScope; setting: { reviewScope: string }; mask: string[] };

export function scopeStep(shown: ReviewScope, choice: string): ScopeStep {
  const next = normalizeScope(choice);
  if (next === shown) return { kind: "none" };
  if (!isTagScope(shown) && isTagScope(next)) return { kind: "pick", scope: next };
  return { kind: "send", scope: next, setting: { reviewScope: storedScope(next) }, mask: ["review_scope"] };
}

export type TagStep =
  /** Keep the tags on screen only. */
  | { kind: "keep"; tags: string[] }
  /** Nothing chosen: back to "all", the toast, and the default filter sent unless it is stored already. */
  | { kind: "required"; send: boolean }
  | { kind: "none"; tags: string[] }
  | { kind: "send"; scope: ReviewScope; tags: string[] };

export function tagStep(shownScope: ReviewScope, stored: ReviewFilter, chosen: readonly string[]): TagStep {
  const tags = normalizeTags([...chosen]);
  if (!isTagScope(shownScope)) return { kind: "keep", tags };
  if (tags.length === 0) {
    const isDefault = stored.scope === "all" && stored.tags.length === 0 && stored.rangeDays === 0;
    return { kind: "required", send: !isDefault };
  }
  if (stored.scope === shownScope && sameTags(stored.tags, tags)) return { kind: "none", tags };
  return { kind: "send", scope: shownScope, tags };
}

/** The tags offered: the user's (by count) and those chosen, once each, most used first, then by name. */
export function pickerTags(counts: Readonly<Record<string, number>>, chosen: readonly string[], search: string, collator: Intl.Collator): string[] {
  const all = new Map<string, number>();
  for (const [tag, n] of Object.entries(counts)) all.set(tag, n);
  for (const tag of chosen) if (!all.has(tag)) all.set(tag, 0);
  const q = search.trim().toLowerCase();
  return [...all]
    .filter(([tag]) => q === "" || tag.toLowerCase().includes(q))
    .sort(([a, na], [b, nb]) => nb - na || collator.compare(a, b))
    .map(([tag]) => tag);
}
