// Stacking of the margin column: notes and the open composer sorted by the top of their passage, each at
// least 14 px below the one before; then the "whole memo" and "orphan" groups under their headers.

export const NOTE_GAP = 14;

export interface MarginItem {
  key: string;
  /** Top of the passage (or guessed block) relative to the margin host; null for the grouped notes. */
  anchorTop: number | null;
  group?: "whole" | "orphan";
}

export type PlacedEntry = { kind: "item"; key: string; anchorTop: number } | { kind: "header"; key: "whole" | "orphan"; anchorTop: number };

/** The column's entries in order: anchored items by top, then each group's header and its notes (top 0). */
export function orderEntries(items: readonly MarginItem[]): PlacedEntry[] {
  const anchored = items.filter((i) => i.anchorTop !== null && !i.group).sort((a, b) => a.anchorTop! - b.anchorTop!);
  const out: PlacedEntry[] = anchored.map((i) => ({ kind: "item", key: i.key, anchorTop: i.anchorTop! }));
  for (const group of ["whole", "orphan"] as const) {
    const members = items.filter((i) => i.group === group);
    if (members.length === 0) continue;
    out.push({ kind: "header", key: group, anchorTop: 0 });
    for (const m of members) out.push({ kind: "item", key: m.key, anchorTop: 0 });
  }
  return out;
}

/** Tops of the entries (each at its anchor, but not above the previous bottom plus the gap) and the total height. */
export function stack(entries: readonly { anchorTop: number }[], heights: readonly number[], gap = NOTE_GAP): { tops: number[]; height: number } {
  const tops: number[] = [];
  let bottom = -Infinity;
  for (let i = 0; i < entries.length; i++) {
    const top = Math.max(entries[i].anchorTop, bottom + gap);
    tops.push(top);
    bottom = top + (heights[i] ?? 0);
  }
  return { tops, height: tops.length ? bottom : 0 };
}
