// Names of the filter items as chips and menus show them.

import type { MemoFilter } from "../frame/filters/MemoFilterProvider";

export const QUICK_FILTERS: Array<{ factor: string; key: string }> = [
  { factor: "pinned", key: "topbar.qf-pinned" },
  { factor: "property.hasLink", key: "topbar.qf-has-link" },
  { factor: "property.hasTaskList", key: "topbar.qf-has-task" },
  { factor: "property.hasCode", key: "topbar.qf-has-code" },
  { factor: "property.hasImage", key: "topbar.qf-has-image" },
  { factor: "property.hasAudio", key: "topbar.qf-has-audio" },
  { factor: "property.untagged", key: "topbar.qf-untagged" },
];

export const EXTRA_FILTER_LABELS: Record<string, string> = {
  "property.hasRelation": "topbar.qf-has-relation",
  "property.hasReading": "topbar.qf-book-note",
  "property.hasArticle": "sidebar.nav.articles",
};

const DAY = /^\d{4}-\d{2}-\d{2}/;
// a stored value that is no readable date is shown as it is
const day = (value: string) => (DAY.test(value) && !Number.isNaN(Date.parse(value.slice(0, 10))) ? value.slice(0, 10) : value);

export function chipLabel(f: MemoFilter, t: (k: string) => string): string {
  if (f.factor === "tagSearch") return `#${f.value}`;
  if (f.factor === "contentSearch") return `"${f.value}"`;
  const quick = QUICK_FILTERS.find((q) => q.factor === f.factor)?.key ?? EXTRA_FILTER_LABELS[f.factor];
  if (quick) return t(quick);
  if (f.factor === "displayTime") return day(f.value);
  if (f.factor === "displayTimeFrom") return `≥ ${day(f.value)}`;
  if (f.factor === "displayTimeTo") return `≤ ${day(f.value)}`;
  return f.value;
}
