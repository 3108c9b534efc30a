// The attachments page's rules: categories, the used/unused split, search, month groups, size text.

import type { Attachment } from "@quorvale/proto";
import { attachmentCategory } from "../../../memo/ImagePreview";

export type Category = "all" | "image" | "doc" | "audio";
export const CATEGORIES: Category[] = ["all", "image", "doc", "audio"];
export const CATEGORY_LABELS: Record<Category, string> = { all: "全部", image: "图片", doc: "文档", audio: "音频" };

/** Pictures and recordings as the media model sees them (no HEIC pictures, no MIDI); the rest are documents. */
export function categoryOf(type: string): Exclude<Category, "all"> {
  const c = attachmentCategory(type);
  return c === "image" || c === "audio" ? c : "doc";
}

export const isUsed = (a: Attachment) => !!a.memo;

/** Seconds since the epoch of the create time (0 without one). */
export function createdAt(a: Attachment): number {
  const t = a.createTime;
  return t ? Number(t.seconds) + t.nanos / 1e9 : 0;
}

export interface MonthGroup {
  key: string;
  label: string;
  items: Attachment[];
}

/** The used attachments matching the search and category, newest first, grouped by month. */
export function shownGroups(all: Attachment[], search: string, category: Category, locale: string): MonthGroup[] {
  const needle = search.trim().toLowerCase();
  const shown = all
    .filter(isUsed)
    .filter((a) => !needle || a.filename.toLowerCase().includes(needle))
    .filter((a) => category === "all" || categoryOf(a.type) === category)
    .sort((a, b) => createdAt(b) - createdAt(a));
  const format = new Intl.DateTimeFormat(locale, { year: "numeric", month: "long" });
  const groups: MonthGroup[] = [];
  for (const a of shown) {
    const d = new Date(createdAt(a) * 1000);
    const key = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}`;
    let g = groups[groups.length - 1];
    if (!g || g.key !== key) groups.push((g = { key, label: format.format(d), items: [] }));
    g.items.push(a);
  }
  return groups;
}

/** Under 1 KiB in bytes, under 1 MiB in KiB, else MiB, with one decimal. */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}
