// One entry model for right-click menus: the shell's native menus and the page's own menu are built
// from the same list.

import type { GlyphName } from "./glyphs";

export type PredefinedItem = "Cut" | "Copy" | "Paste" | "Services" | "Separator";

export type MenuEntry =
  | { kind: "separator" }
  | { kind: "predefined"; item: PredefinedItem; text: string; glyph?: GlyphName; webOnSelect?: () => void }
  | { kind: "item"; text: string; enabled?: boolean; glyph?: GlyphName; danger?: boolean; nativeOnly?: boolean; onSelect: () => void }
  | { kind: "check"; text: string; checked: boolean; enabled?: boolean; glyph?: GlyphName; danger?: boolean; nativeOnly?: boolean; onSelect: () => void }
  | { kind: "submenu"; text: string; enabled?: boolean; glyph?: GlyphName; entries: MenuEntry[] };

export interface MenuRequest {
  /** The menu's purpose, e.g. "editor". */
  id: string;
  entries: MenuEntry[];
  /** Page coordinates of the click. */
  x: number;
  y: number;
  /** An extra cache discriminator. */
  shape?: string;
}

export const SEPARATOR: MenuEntry = { kind: "separator" };

type Signature = unknown[];

/** What makes two entry lists build the same native menu. */
export function entriesSignature(entries: readonly MenuEntry[]): Signature {
  return entries.map((e): unknown => {
    switch (e.kind) {
      case "separator":
        return ["separator"];
      case "predefined":
        return ["predefined", e.item, e.text];
      case "submenu":
        return ["submenu", e.text, e.enabled ?? true, e.glyph ?? null, entriesSignature(e.entries)];
      case "check":
        return ["check", e.text, e.enabled ?? true, e.glyph ?? null, e.checked];
      case "item":
        return ["item", e.text, e.enabled ?? true, e.glyph ?? null];
    }
  });
}

/** The entry at an index path ("2.0" is the first child of the third entry), or null. */
export function entryAtPath(entries: readonly MenuEntry[], path: string): MenuEntry | null {
  let list: readonly MenuEntry[] | null = entries;
  let found: MenuEntry | null = null;
  for (const part of path.split(".")) {
    if (!list || !/^\d+$/.test(part)) return null;
    found = list[Number(part)] ?? null;
    if (!found) return null;
    list = found.kind === "submenu" ? found.entries : null;
  }
  return found;
}

/** Runs the entry at the path when it is an enabled item or check; false otherwise. */
export function runEntryAtPath(entries: readonly MenuEntry[], path: string): boolean {
  const entry = entryAtPath(entries, path);
  if (!entry || (entry.kind !== "item" && entry.kind !== "check") || entry.enabled === false) return false;
  entry.onSelect();
  return true;
}
