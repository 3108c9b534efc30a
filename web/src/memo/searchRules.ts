// Rules of the search field without a DOM: the memo-suggestion cache and how many filter chips fit.

export const SUGGESTION_TTL_MS = 30_000;

/** Answers per query text, each kept for a fixed time after it was stored. */
export class SuggestionCache<T> {
  private readonly entries = new Map<string, { at: number; value: T }>();
  constructor(
    private readonly ttlMs: number = SUGGESTION_TTL_MS,
    private readonly now: () => number = () => Date.now(),
    private readonly limit = 50,
  ) {}

  get(query: string): T | undefined {
    const hit = this.entries.get(query);
    if (!hit) return undefined;
    if (this.now() - hit.at >= this.ttlMs) {
      this.entries.delete(query);
      return undefined;
    }
    return hit.value;
  }

  set(query: string, value: T): void {
    this.entries.delete(query);
    this.entries.set(query, { at: this.now(), value });
    // the oldest answers go first once the cache is full
    while (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value as string);
  }
}

/** Room the search field leaves for chips, the gap between chips and the width of the "+N" button. */
export const CHIP_RESERVED_PX = 176;
export const CHIP_GAP_PX = 4;
export const CHIP_OVERFLOW_PX = 40;

/**
 * How many chips (in order) stay in the field: all when they fit in the parent's width less the reserved
 * room; otherwise as many as fit beside the overflow button, which takes the rest.
 */
export function fittingChipCount(widths: readonly number[], parentWidth: number): number {
  const room = parentWidth - CHIP_RESERVED_PX;
  const span = (n: number) => widths.slice(0, n).reduce((a, w) => a + w, 0) + CHIP_GAP_PX * Math.max(0, n - 1);
  if (span(widths.length) <= room) return widths.length;
  let n = 0;
  while (n < widths.length && span(n + 1) + CHIP_GAP_PX + CHIP_OVERFLOW_PX <= room) n++;
  return n;
}

const LEADING_EMOJI = /^(\p{Extended_Pictographic}(?:\uFE0F|\u200D\p{Extended_Pictographic})*)\s*/u;

/** A shortcut title with its leading emoji apart (shown on its own before the text). */
export function splitLeadingEmoji(title: string): { emoji: string; text: string } {
  const m = LEADING_EMOJI.exec(title);
  return m ? { emoji: m[1], text: title.slice(m[0].length) } : { emoji: "", text: title };
}
