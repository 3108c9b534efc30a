// The page's half of the native menu: where each action belongs, the "menu-action" events the shell
// delivers, and what each action does here (mostly a window event another part listens to).

import { useEffect, useSyncExternalStore } from "react";
import { editorRegistry } from "../../composer/editorRegistry";
import { FORMAT_COMMAND_IDS, runFormatCommand } from "../../editor/commands";
import { currentWindowLabel, invoke } from "../../platform/bridge";
import { openUrl } from "../../platform/opener";
import { isDesktopShell } from "../../platform/platform";
import { ownWindow } from "../../platform/windows";
import { neighbours } from "../neighbours";
import { saveAndApply, storedThemeId, type Appearance } from "../theme";
import { applyFontScaleStep, toggleToolbar } from "../typography/devicePrefs";

export type MenuScope = "window" | "app" | "app-quiet";

export const DESKTOP_NEW_MEMO_EVENT = "desktop-new-memo";
export const THEME_PREFERENCE_EVENT = "desktop-theme-preference-changed";
/** The maker's website, opened by the help menu. */
export const WEBSITE_URL = "https://quorvale.app/";

const WINDOW_ACTIONS = new Set([
  "toggle-fullscreen",
  "refresh-window",
  "print",
  "export-current-html",
  "export-current-docx",
  "export-current-epub",
  "export-current-pdf",
  "export-current-markdown",
]);
const QUIET_ACTIONS = new Set([
  "appearance-system",
  "appearance-light",
  "appearance-dark",
  "font-increase",
  "font-decrease",
  "font-reset",
  "website",
]);

export function menuActionScope(action: string): MenuScope {
  if (action.startsWith("editor.") || WINDOW_ACTIONS.has(action)) return "window";
  if (QUIET_ACTIONS.has(action)) return "app-quiet";
  return "app";
}

/** Carried out by the shell itself and never delivered to a page. */
export const SHELL_ACTIONS = ["new-quick-memo", "toggle-fullscreen", "help-docs", "toggle-quick-memo-window", "exit-app"] as const;

// ---- the current document: the memo the object pane shows ----

export type ExportFormat = "html" | "docx" | "epub" | "pdf" | "markdown";
export interface CurrentDocument {
  memoName: string;
  print(): void;
  exportDocument(format: ExportFormat): void;
}

let currentDocument: CurrentDocument | null = null;
const documentListeners = new Set<() => void>();

export const currentDocumentRegistry = {
  /** Registers (or clears with null); answers the removal, which only clears if still registered. */
  set(doc: CurrentDocument | null): () => void {
    currentDocument = doc;
    documentListeners.forEach((l) => l());
    return () => {
      if (currentDocument !== doc) return;
      currentDocument = null;
      documentListeners.forEach((l) => l());
    };
  },
  get: (): CurrentDocument | null => currentDocument,
  subscribe(listener: () => void): () => void {
    documentListeners.add(listener);
    return () => documentListeners.delete(listener);
  },
};

// ---- the editor's focus and typewriter modes, flipped from the menu ----

let modes = { focus: false, typewriter: false };
const modeListeners = new Set<() => void>();
export const editorModes = {
  get: () => modes,
  flip(which: "focus" | "typewriter"): void {
    modes = { ...modes, [which]: !modes[which] };
    modeListeners.forEach((l) => l());
  },
  subscribe(listener: () => void): () => void {
    modeListeners.add(listener);
    return () => modeListeners.delete(listener);
  },
};

/** The editor marked active while it is registered, else the one registered last. */
export function activeEditor() {
  const all = editorRegistry.all();
  return editorRegistry.active() ?? all[all.length - 1] ?? null;
}

// ---- the handlers ----

const send = (name: string, detail?: unknown) => () => {
  window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }));
};
const exportCurrent = (format: ExportFormat) => () => currentDocument?.exportDocument(format);
const appearance = (value: Appearance) => () => {
  saveAndApply(storedThemeId(), value);
  window.dispatchEvent(new CustomEvent(THEME_PREFERENCE_EVENT, { detail: { appearance: value } }));
};

const HANDLERS: Record<string, () => void> = {
  "new-memo": send(DESKTOP_NEW_MEMO_EVENT, { voice: false }),
  "quick-voice": send(DESKTOP_NEW_MEMO_EVENT, { voice: true }),
  "open-settings": send("open-setting-panel"),
  "export-notes": send("open-setting-panel-data-export"),
  "import-notes": send("open-setting-panel-import"),
  about: send("open-setting-panel-about"),
  "keyboard-shortcuts": send("open-setting-panel-keyboard-shortcuts"),
  "find-notes": send("focus-search"),
  "toggle-sidebar": send("toggle-sidebar"),
  "lock-screen": send("desktop-lock-screen"),
  "check-update": send("desktop-check-update"),
  feedback: send("open-feedback-dialog"),
  "export-current-html": exportCurrent("html"),
  "export-current-docx": exportCurrent("docx"),
  "export-current-epub": exportCurrent("epub"),
  "export-current-pdf": exportCurrent("pdf"),
  "export-current-markdown": exportCurrent("markdown"),
  print: () => currentDocument?.print(),
  "sync-now": () => neighbours.sync.syncNow(),
  "hide-window": () => void ownWindow.hide().catch(() => {}),
  "refresh-window": () => window.location.reload(),
  "editor.toggle-toolbar": () => void toggleToolbar(),
  "editor.toggle-source": () => activeEditor()?.view.toggleSourceMode(),
  "editor.ai-polish": () => activeEditor()?.ai?.polish(),
  "editor.ai-tag-recommend": () => activeEditor()?.ai?.recommendTags(),
  "editor.toggle-focus": () => editorModes.flip("focus"),
  "editor.toggle-typewriter": () => editorModes.flip("typewriter"),
  "font-increase": () => void applyFontScaleStep("increase"),
  "font-decrease": () => void applyFontScaleStep("decrease"),
  "font-reset": () => void applyFontScaleStep("reset"),
  "appearance-system": appearance("system"),
  "appearance-light": appearance("light"),
  "appearance-dark": appearance("dark"),
  website: () => void openUrl(WEBSITE_URL).catch(() => {}),
};

const FORMAT_ACTIONS = new Set(FORMAT_COMMAND_IDS);
const SHELL_ACTION_SET = new Set<string>(SHELL_ACTIONS);

export const WIRED_ACTIONS: readonly string[] = Object.freeze([...Object.keys(HANDLERS), ...FORMAT_COMMAND_IDS, ...SHELL_ACTIONS]);

export function isWiredAction(action: string): boolean {
  return Object.prototype.hasOwnProperty.call(HANDLERS, action) || FORMAT_ACTIONS.has(action) || SHELL_ACTION_SET.has(action);
}

/** Runs one action in this page; answers whether it was handled. */
export function runMenuAction(action: string): boolean {
  if (Object.prototype.hasOwnProperty.call(HANDLERS, action)) {
    HANDLERS[action]();
    return true;
  }
  if (FORMAT_ACTIONS.has(action)) {
    const editor = activeEditor();
    if (!editor) return false;
    let applied = false;
    editor.editFormat((actions) => {
      applied = runFormatCommand(actions, action);
    });
    return applied;
  }
  if (SHELL_ACTION_SET.has(action)) {
    // The shell carries these out itself; only page code could get here.
    invoke("run_native_menu_action", { action }).catch((e: unknown) => console.warn(`[desktop-menu] 原生动作回程失败：${action}`, e));
    return true;
  }
  console.warn(`[desktop-menu] 未登记的菜单动作：${action}`);
  return false;
}

/** A delivered "menu-action" event; `label` is this page's window. */
export function handleMenuActionEvent(detail: unknown, label: string, inShell: boolean): boolean {
  const action = (detail as { action?: unknown } | null | undefined)?.action;
  if (typeof action !== "string") {
    console.warn("[desktop-menu] menu-action 事件没带 action");
    return false;
  }
  // App actions belong to the main window.
  if (inShell && label !== "main" && menuActionScope(action) !== "window") return false;
  return runMenuAction(action);
}

/** Listens to the shell's "menu-action" events while mounted. */
export function useMenuActionListener(): void {
  useEffect(() => {
    const label = currentWindowLabel();
    const onAction = (e: Event) => void handleMenuActionEvent((e as CustomEvent).detail, label, isDesktopShell);
    window.addEventListener("menu-action", onAction);
    return () => window.removeEventListener("menu-action", onAction);
  }, []);
}

export function MenuActionListener(): null {
  useMenuActionListener();
  return null;
}

export function useCurrentDocument(): CurrentDocument | null {
  return useSyncExternalStore(currentDocumentRegistry.subscribe, currentDocumentRegistry.get, currentDocumentRegistry.get);
}
