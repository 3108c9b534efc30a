// What the materials panel shows of the desk's materials: matched with their memos, searched, sorted by source.
import type { Memo } from "@quorvale/proto";
import type { DeskMaterial } from "./deskStore";

export interface ShownMaterial {
  material: DeskMaterial;
  memo: Memo;
}

const EXCERPT = "书摘";
let collator: Intl.Collator | undefined;

/**
 * The materials whose memo loaded, in the desk's order; with a query, those whose memo text contains it
 * (case ignored); sorted by source, book excerpts by their label after the rest (a stable sort).
 */
export function shownMaterials(materials: readonly DeskMaterial[], memos: readonly Memo[], query: string, bySource: boolean): ShownMaterial[] {
  const byUid = new Map(memos.map((m) => [m.name.slice(m.name.lastIndexOf("/") + 1), m]));
  const q = query.trim().toLowerCase();
  const rows = materials
    .map((material) => ({ material, memo: byUid.get(material.uid) }))
    .filter((r): r is ShownMaterial => !!r.memo && (q === "" || r.memo.content.toLowerCase().includes(q)));
  if (!bySource) return rows;
  collator ??= new Intl.Collator("zh");
  const key = (r: ShownMaterial) => (r.material.label.startsWith(EXCERPT) ? r.material.label : "");
  return rows
    .map((r, i) => ({ r, i }))
    .sort((a, b) => collator!.compare(key(a.r), key(b.r)) || a.i - b.i)
    .map((x) => x.r);
}

/** "MM-DD" of a time in seconds, local. */
export function monthDay(seconds: number): string {
  const d = new Date(seconds * 1000);
  return `${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}
