// The menu bar this page wants, rebuilt as the page's state changes and sent to the shell.

import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { editorRegistry } from "../../composer/editorRegistry";
import { invoke } from "../../platform/bridge";
import { hasUpdateChannel, isDesktopShell, platform } from "../../platform/platform";
import { ownWindow } from "../../platform/windows";
import { useKeyboardShortcuts, useShortcut } from "../../shortcuts";
import { subscribeRunFlags, isRunFlagSet } from "../../sync/flags";
import { useMediaQuery } from "../hooks";
import { resolveStoredPreference } from "../theme";
import { FONT_SCALE_EVENT, isToolbarHidden, readFontScaleOffset, TOOLBAR_EVENT } from "../typography/devicePrefs";
import { activeEditor, currentDocumentRegistry, editorModes, THEME_PREFERENCE_EVENT, useCurrentDocument } from "./actions";
import { buildDesktopMenu, type MenuNode } from "./builder";
import { MenuSender } from "./sender";

export interface DesktopMenuOptions {
  sidebarCollapsed: boolean;
  canToggleSidebar: boolean;
  canLockScreen: boolean;
  canManualSync: boolean;
  appearance?: "system" | "light" | "dark";
  enabled?: boolean;
}

const FINE_POINTER = "(hover: hover) and (pointer: fine)";

function useWindowEvent<T>(name: string, read: (e: Event | null) => T, initial: () => T): T {
  const [value, setValue] = useState(initial);
  useEffect(() => {
    const on = (e: Event) => setValue(read(e));
    window.addEventListener(name, on);
    return () => window.removeEventListener(name, on);
    // `read` is a pure reader of the event
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [name]);
  return value;
}

// One text per editor state, so React compares a primitive.
function editorSnapshot(): string {
  const editor = activeEditor();
  if (!editor) return "none";
  return `${editor.view.sourceMode() ? 1 : 0}${editor.view.canToggleSourceMode() ? 1 : 0}`;
}

const useFinePointer = () => useMediaQuery(FINE_POINTER);

function useOwnFullscreen(): boolean {
  const [fullscreen, setFullscreen] = useState(false);
  useEffect(() => {
    if (!isDesktopShell) return;
    let live = true;
    const ask = () =>
      invoke<boolean>("plugin:window|is_fullscreen").then(
        (v) => live && setFullscreen(v === true),
        () => {},
      );
    void ask();
    const stop = ownWindow.onResized(() => void ask());
    return () => {
      live = false;
      stop();
    };
  }, []);
  return fullscreen;
}

export function useDesktopMenuState(options: DesktopMenuOptions): MenuNode[] {
  const { t, i18n } = useTranslation();
  const { effective } = useKeyboardShortcuts();
  const editor = useSyncExternalStore(editorRegistry.subscribe, editorSnapshot, editorSnapshot);
  const modes = useSyncExternalStore(editorModes.subscribe, editorModes.get, editorModes.get);
  const flags = useSyncExternalStore(
    subscribeRunFlags,
    () => `${isRunFlagSet("sync") ? 1 : 0}${isRunFlagSet("export") ? 1 : 0}`,
    () => "00",
  );
  const hasActiveNote = useCurrentDocument() !== null;
  const hasFinePointer = useFinePointer();
  const toolbarHidden = useWindowEvent(TOOLBAR_EVENT, () => isToolbarHidden(), isToolbarHidden);
  const fontScaleOffset = useWindowEvent(
    FONT_SCALE_EVENT,
    (e) => {
      const offset = (e as CustomEvent<{ offset?: unknown }> | null)?.detail?.offset;
      return typeof offset === "number" ? offset : readFontScaleOffset();
    },
    readFontScaleOffset,
  );
  const themeTick = useWindowEvent(THEME_PREFERENCE_EVENT, () => Date.now(), () => 0);
  const [quickMemoOpen, setQuickMemoOpen] = useState(false);
  useEffect(() => {
    const on = (e: Event) => {
      const quickMemo = (e as CustomEvent<{ quickMemo?: unknown }>).detail?.quickMemo;
      if (typeof quickMemo === "boolean") setQuickMemoOpen(quickMemo);
    };
    window.addEventListener("menu-window-state", on);
    return () => window.removeEventListener("menu-window-state", on);
  }, []);
  const fullscreen = useOwnFullscreen();

  useShortcut("global.print", () => currentDocumentRegistry.get()?.print(), { enabled: platform === "desktop" });

  const appearance = options.appearance ?? resolveStoredPreference().appearance;
  const menus = useMemo(
    () =>
      buildDesktopMenu(
        {
          editorActive: editor !== "none",
          hasFinePointer,
          sidebarCollapsed: options.sidebarCollapsed,
          canToggleSidebar: options.canToggleSidebar,
          canLockScreen: options.canLockScreen,
          canManualSync: options.canManualSync,
          toolbarHidden,
          sourceMode: editor[0] === "1",
          sourceToggleDisabled: editor !== "none" && editor[1] === "0",
          focusMode: modes.focus,
          typewriterMode: modes.typewriter,
          syncRunning: flags[0] === "1",
          exportRunning: flags[1] === "1",
          quickMemoOpen,
          canCheckUpdate: hasUpdateChannel,
          hasActiveNote,
          appearance,
          fullscreen,
          fontScaleOffset,
        },
        { t, effective },
      ),
    // the language and the theme tick rebuild too
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [t, i18n.language, effective, editor, modes, flags, hasActiveNote, hasFinePointer, toolbarHidden, fontScaleOffset, themeTick,
      quickMemoOpen, fullscreen, appearance, options.sidebarCollapsed, options.canToggleSidebar, options.canLockScreen,
      options.canManualSync],
  );

  const sender = useRef<MenuSender | null>(null);
  useEffect(() => {
    const s = new MenuSender((m) => invoke("sync_app_menu", { state: { menus: m } }));
    sender.current = s;
    return () => {
      s.dispose();
      sender.current = null;
    };
  }, []);
  const enabled = options.enabled ?? true;
  useEffect(() => {
    if (isDesktopShell && enabled) sender.current?.update(menus);
  }, [menus, enabled]);
  return menus;
}

