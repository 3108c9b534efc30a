// Native right-click menus through the shell: entries become a GtkMenu built once per signature and kept
// (at most 12 per menu key), popped up at the click and answered with the chosen item's id. A choice runs
// the entry at the same index path of the entries registered last under that key.

import { entriesSignature, runEntryAtPath, type MenuEntry, type MenuRequest } from "./entries";
import { isNativeGlyph, type NativeGlyph } from "./glyphs";
import { pixelsToBase64 } from "./glyphPixels";

export const MENUS_PER_KEY = 12;
export const CONTEXT_ID_PREFIX = "quorvale-context:";

export type NativeMenuEntry =
  | { kind: "separator" }
  | { kind: "predefined"; item: string; label: string }
  | { kind: "item" | "check"; id: string; label: string; enabled: boolean; checked?: boolean; icon?: string }
  | { kind: "submenu"; label: string; enabled: boolean; icon?: string; entries: NativeMenuEntry[] };

export interface NativeMenuService {
  create(entries: NativeMenuEntry[]): Promise<number>;
  /** Resolves when the menu closes: the chosen item's id, or null. */
  popup(handle: number, x: number, y: number): Promise<string | null>;
  release(handle: number): Promise<void>;
}

export interface NativeMenuEnv {
  service: NativeMenuService;
  windowLabel: () => string;
  language: () => string;
  dark: () => boolean;
  glyph: (name: NativeGlyph, dark: boolean) => Promise<Uint8Array | null>;
}

interface Built {
  handle: Promise<number>;
  /** Popups running on it: an evicted menu is released only when none is left. */
  uses: number;
  evicted: boolean;
}

export function createNativeMenus(env: NativeMenuEnv) {
  const registered = new Map<string, readonly MenuEntry[]>();
  // Per menu key, least recently used first.
  const cache = new Map<string, Map<string, Built>>();

  const release = (menu: Built) => {
    menu.handle.then((h) => env.service.release(h)).catch(() => undefined);
  };

  const drop = (perKey: Map<string, Built>, key: string, menu: Built) => {
    if (perKey.get(key) === menu) perKey.delete(key);
    menu.evicted = true;
  };

  const evictOver = (perKey: Map<string, Built>, showing: Built) => {
    for (const [key, menu] of perKey) {
      if (perKey.size <= MENUS_PER_KEY) return;
      if (menu === showing) continue;
      drop(perKey, key, menu);
      if (menu.uses === 0) release(menu);
    }
  };

  async function toNative(entries: readonly MenuEntry[], menuKey: string, prefix: string, dark: boolean): Promise<NativeMenuEntry[]> {
    const icon = async (glyph: string | undefined) => {
      if (!isNativeGlyph(glyph)) return undefined;
      const pixels = await env.glyph(glyph, dark);
      return pixels ? pixelsToBase64(pixels) : undefined;
    };
    return Promise.all(
      entries.map(async (e, i): Promise<NativeMenuEntry> => {
        const path = prefix ? `${prefix}.${i}` : String(i);
        switch (e.kind) {
          case "separator":
            return { kind: "separator" };
          case "predefined":
            return { kind: "predefined", item: e.item, label: e.text };
          case "submenu":
            return { kind: "submenu", label: e.text, enabled: e.enabled ?? true, icon: await icon(e.glyph), entries: await toNative(e.entries, menuKey, path, dark) };
          case "item":
          case "check":
            return {
              kind: e.kind,
              id: `${CONTEXT_ID_PREFIX}${menuKey}:${path}`,
              label: e.text,
              enabled: e.enabled ?? true,
              ...(e.kind === "check" ? { checked: e.checked } : {}),
              icon: await icon(e.glyph),
            };
        }
      }),
    );
  }

  /** Runs the entry an answered id names, in the entries registered now under its menu key. */
  function dispatch(id: string): boolean {
    if (!id.startsWith(CONTEXT_ID_PREFIX)) return false;
    const rest = id.slice(CONTEXT_ID_PREFIX.length);
    const cut = rest.lastIndexOf(":");
    if (cut < 0) return false;
    const entries = registered.get(rest.slice(0, cut));
    return !!entries && runEntryAtPath(entries, rest.slice(cut + 1));
  }

  async function show(request: MenuRequest): Promise<void> {
    const menuKey = JSON.stringify([env.windowLabel(), request.id]);
    registered.set(menuKey, request.entries);
    const dark = env.dark();
    const key = JSON.stringify([request.shape ?? null, env.language(), dark, entriesSignature(request.entries)]);
    let perKey = cache.get(menuKey);
    if (!perKey) cache.set(menuKey, (perKey = new Map()));
    let menu = perKey.get(key);
    if (menu) {
      perKey.delete(key);
      perKey.set(key, menu);
    } else {
      menu = { handle: toNative(request.entries, menuKey, "", dark).then((native) => env.service.create(native)), uses: 0, evicted: false };
      perKey.set(key, menu);
      evictOver(perKey, menu);
    }
    menu.uses += 1;
    let chosen: string | null;
    try {
      chosen = await env.service.popup(await menu.handle, request.x, request.y);
    } catch (e) {
      // Not built or not shown: dropped, and released once nothing uses it.
      drop(perKey, key, menu);
      throw e;
    } finally {
      menu.uses -= 1;
      if (menu.evicted && menu.uses === 0) release(menu);
    }
    if (chosen) dispatch(chosen);
  }

  return { show, dispatch };
}
