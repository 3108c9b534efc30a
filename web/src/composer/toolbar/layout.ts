// Which toolbar items sit where: the layout classes of one render, the touch order, the "More" menu of a
// mouse layout with each item's effective shortcut, and the separators between groups on the bar.

import { comboLabel } from "../../shortcuts/combo";

export type ToolbarVariant = "full" | "compose" | "doc";

export interface ToolbarItem {
  id: string;
  label: string;
  icon?: string;
  active?: boolean;
  disabled?: boolean;
  busy?: boolean;
  onClick?: () => void;
  /** A control of its own (pickers, swatches) instead of a button. */
  render?: () => unknown;
  submenu?: ToolbarItem[];
}

export interface LayoutClasses {
  fine: boolean;
  narrow: boolean;
  phone: boolean;
  touchOrder: boolean;
}

/** The "md" breakpoint. */
export const NARROW_BELOW_PX = 768;

export function layoutClasses(fine: boolean, viewportWidth: number, variant: ToolbarVariant): LayoutClasses {
  const narrow = viewportWidth < NARROW_BELOW_PX;
  return { fine, narrow, phone: narrow && !fine && variant === "full", touchOrder: narrow && !fine };
}

export const TOUCH_ORDER: readonly string[] = [
  "undo", "redo", "tag", "link", "todo", "format-grid", "dismiss-keyboard", "ai", "insert-link", "image", "save-image",
  "table", "file", "video", "bold", "underline", "list", "ordered", "quote", "heading", "code", "color", "ocr",
  "italic", "strike", "inline-code", "inline-math", "block-math", "search", "footnote", "properties", "indent",
  "outdent", "outline",
];

/** Items in the touch order; unknown ids last, in the order given (a stable sort). */
export function sortForTouch<T extends { id: string }>(items: readonly T[]): T[] {
  const rank = (id: string) => {
    const i = TOUCH_ORDER.indexOf(id);
    return i < 0 ? TOUCH_ORDER.length : i;
  };
  return items
    .map((item, i) => ({ item, i }))
    .sort((a, b) => rank(a.item.id) - rank(b.item.id) || a.i - b.i)
    .map((e) => e.item);
}

/** The "More" menu's groups: item id and the shortcut id whose combination is shown next to it. */
export const OVERFLOW_GROUPS: ReadonlyArray<ReadonlyArray<readonly [string, string?]>> = [
  [["underline", "editor.underline"], ["strike", "editor.strike"], ["quote", "editor.quote"]],
  [["heading"], ["inline-code", "editor.inline-code"], ["code", "editor.code-block"], ["inline-math"], ["block-math"], ["footnote"], ["indent"], ["outdent"]],
  [["insert-link", "editor.link"], ["tag"], ["file"], ["video"], ["save-image"], ["ocr"], ["search", "editor.find"], ["properties"], ["outline"]],
];

export const HIDE_TOOLBAR_ITEM = "hide-toolbar";

export interface OverflowEntry<T> {
  item: T;
  /** Display text of the effective shortcut, or "" for none. */
  shortcut: string;
}

/** A combination as the menu shows it: Apple symbols run together, elsewhere words joined by "+". */
export function shortcutText(combo: string | undefined, apple: boolean): string {
  if (!combo) return "";
  return comboLabel(combo, apple).join(apple ? "" : "+");
}

/**
 * Splits the bar for a mouse layout (not the compose variant): the overflow groups' items go into "More"
 * in the groups' order, with the hide item as a last group of its own; everything else stays on the bar.
 */
export function splitOverflow<T extends { id: string }>(
  items: readonly T[],
  opts: { effective: Record<string, string>; apple: boolean; hideItem?: T },
): { bar: T[]; more: OverflowEntry<T>[][] } {
  const byId = new Map(items.map((i) => [i.id, i]));
  const moved = new Set<string>();
  const more: OverflowEntry<T>[][] = [];
  for (const group of OVERFLOW_GROUPS) {
    const entries: OverflowEntry<T>[] = [];
    for (const [id, shortcutId] of group) {
      const item = byId.get(id);
      if (!item) continue;
      moved.add(id);
      entries.push({ item, shortcut: shortcutId ? shortcutText(opts.effective[shortcutId], opts.apple) : "" });
    }
    if (entries.length) more.push(entries);
  }
  if (opts.hideItem) more.push([{ item: opts.hideItem, shortcut: "" }]);
  return { bar: items.filter((i) => !moved.has(i.id)), more };
}

const GAP_BEFORE = new Set(["todo", "bold", "link", "undo"]);
const LINE_BEFORE = new Set(["todo", "quote", "bold", "tag", "code", "undo"]);

/** What precedes the item at `index` of the bar: a gap (mouse), a thin line (other layouts) or nothing. */
export function separatorBefore(id: string, index: number, layout: LayoutClasses): "gap" | "line" | null {
  if (index === 0) return null;
  if (layout.fine) return GAP_BEFORE.has(id) ? "gap" : null;
  if (layout.touchOrder) return null;
  return LINE_BEFORE.has(id) ? "line" : null;
}
