// Right-click menus of the composer, the memo cards and the sidebar: native in the desktop shell,
// drawn in the page elsewhere.

import i18n from "i18next";
import { currentWindowLabel, invoke } from "../../platform/bridge";
import type { AppPlatform } from "../../platform/platform";
import type { MenuRequest } from "./entries";
import { createGlyphPixels } from "./glyphPixels";
import { createNativeMenus, type NativeMenuService } from "./nativeMenu";

export { SEPARATOR, entriesSignature, entryAtPath, runEntryAtPath, type MenuEntry, type MenuRequest } from "./entries";
export { ContextMenuEntries, PageContextMenu, useMenuDismiss } from "./ContextMenuEntries";

/** The shell's menu service: a menu is a resource of the calling window, closed when released. */
const shellMenus: NativeMenuService = {
  create: (entries) => invoke<number>("plugin:menu|new", { entries }),
  popup: (handle, x, y) => invoke<string | null>("plugin:menu|popup", { rid: handle, x, y }),
  release: (handle) => invoke<null>("plugin:resources|close", { rid: handle }).then(() => undefined),
};

let menus: ReturnType<typeof createNativeMenus> | null = null;

/** Pops the native menu at (x, y) of this window; resolves when it closes, rejects when it cannot be built or shown. */
export function showNativeContextMenu(request: MenuRequest): Promise<void> {
  menus ??= createNativeMenus({
    service: shellMenus,
    windowLabel: currentWindowLabel,
    language: () => i18n.language ?? "",
    dark: () => typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: dark)").matches,
    glyph: createGlyphPixels(),
  });
  return menus.show(request);
}

/** Native menus only on the desktop platform inside the shell, when the caller's menu is on. */
export function useNativeContextMenu(platform: AppPlatform, underShell: boolean, enabled: boolean): boolean {
  return platform === "desktop" && underShell && enabled;
}
