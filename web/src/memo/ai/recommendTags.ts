// Tag recommendation for one memo: the AI's names made hashtags (or dropped), those the memo already has left
// out, and the chosen ones written into the memo's first line with the AI mark.
import { markAiAssisted } from "../../format/frontmatter";
import { firstLineTags, insertTagsAtHead, normalizeTag } from "../../format/tags";

export interface TagCandidate {
  name: string;
  isNew: boolean;
}

/** A name as a hashtag would write it; "" when the hashtag rules would not read it back whole. */
export function asHashtag(name: string): string {
  const n = normalizeTag(name).replace(/[\r\n]/g, "");
  return n && firstLineTags(`#${n}`).has(n) ? n : "";
}

/** Existing tags first, then new ones; each once, none the memo has (case ignored). */
export function tagCandidates(answer: { existingTags: string[]; newTags: string[] }, memoTags: readonly string[]): TagCandidate[] {
  const seen = new Set(memoTags.map((t) => t.toLowerCase()));
  const out: TagCandidate[] = [];
  const take = (names: string[], isNew: boolean) => {
    for (const raw of names) {
      const name = asHashtag(raw);
      if (!name || seen.has(name.toLowerCase())) continue;
      seen.add(name.toLowerCase());
      out.push({ name, isNew });
    }
  };
  take(answer.existingTags, false);
  take(answer.newTags, true);
  return out;
}

/** The memo text with the tags in its first line and the AI mark; null when no tag was new to it. */
export function withRecommendedTags(content: string, tags: readonly string[]): string | null {
  const tagged = insertTagsAtHead(content, tags);
  if (tagged === content) return null;
  return markAiAssisted(tagged).content;
}
