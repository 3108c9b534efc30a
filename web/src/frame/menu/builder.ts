// The menu bar a page asks the shell for, built from the page's state: which entries are enabled,
// how they are labelled and checked, and the user's current shortcuts as accelerators.

import { ACCELERATOR_NAMES, toAccelerator } from "../layout/accelerator";
import { isWiredAction, menuActionScope, type MenuScope } from "./actions";

export interface MenuNode {
  id: string;
  label: string;
  sub?: MenuNode[];
  role?: string;
  action?: string;
  enabled?: boolean;
  scope?: MenuScope;
  checked?: true;
  accelerator?: string;
  display?: string;
}

export interface MenuState {
  editorActive: boolean;
  hasFinePointer: boolean;
  sidebarCollapsed: boolean;
  canToggleSidebar: boolean;
  canLockScreen: boolean;
  canManualSync: boolean;
  toolbarHidden: boolean;
  sourceMode: boolean;
  sourceToggleDisabled: boolean;
  focusMode: boolean;
  typewriterMode: boolean;
  syncRunning: boolean;
  exportRunning: boolean;
  quickMemoOpen: boolean;
  canCheckUpdate: boolean;
  hasActiveNote: boolean;
  appearance: "system" | "light" | "dark";
  fullscreen: boolean;
  fontScaleOffset: number;
}

export interface BuildContext {
  t: (key: string) => string;
  /** Shortcut id -> effective combination ("shift+mod+k"); absent or empty: none. */
  effective: Record<string, string | undefined>;
}

// The menu's own forms of a few parts: "=" is the keypad's plus (not "Equal").
const MENU_ACCELERATOR_NAMES: Readonly<Record<string, string>> = {
  ...ACCELERATOR_NAMES,
  "=": "NumpadAdd",
  slash: "Slash",
  backslash: "Backslash",
};

const DISPLAY: Record<string, string> = {
  mod: "⌘",
  shift: "⇧",
  alt: "⌥",
  ctrl: "⌃",
  "=": "+",
  comma: ",",
  period: ".",
  slash: "/",
  backslash: "\\",
  enter: "⏎",
  space: "Space",
};

/** "shift+mod+k" -> "Shift+CommandOrControl+K"; "" for an empty combination. */
export function comboToAccelerator(combo: string): string {
  return toAccelerator(combo, MENU_ACCELERATOR_NAMES);
}

/** "alt+mod+1" -> "⌥⌘1". */
export function comboToDisplay(combo: string): string {
  return combo
    .split("+")
    .map((p) => DISPLAY[p.toLowerCase()] ?? p.toUpperCase())
    .join("");
}

interface ItemSpec {
  key: string;
  action: string;
  labelKey?: string;
  when?: boolean;
  shortcut?: string;
  scope?: MenuScope;
  checked?: boolean;
  /** An editor entry: only while an editor is mounted. */
  editor?: boolean;
}

type Spec =
  | { sep: string }
  | { role: string; key: string }
  | { submenu: string; children: Spec[] }
  | ItemSpec;

const sep = (id: string): Spec => ({ sep: id });
const role = (key: string, r: string): Spec => ({ key, role: r });
const sub = (key: string, children: Spec[]): Spec => ({ submenu: key, children });
const editorItem = (key: string, shortcut: string | null = `editor.${key}`, action = `editor.${key}`): ItemSpec => ({
  key,
  action,
  shortcut: shortcut ?? undefined,
  editor: true,
});

function tree(s: MenuState): Spec[] {
  const exportFormat = (f: string): ItemSpec => ({
    key: `export-current-${f}`,
    labelKey: `memo.export-format-${f}`,
    action: `export-current-${f}`,
    scope: "window",
    when: s.hasActiveNote,
  });
  const appearance = (a: MenuState["appearance"]): ItemSpec => ({
    key: `appearance-${a}`,
    action: `appearance-${a}`,
    checked: s.appearance === a,
  });
  return [
    sub("app", [
      role("about", "about"),
      sep("app-1"),
      { key: "open-settings", action: "open-settings", shortcut: "global.open-settings" },
      { key: "check-update", action: "check-update", when: s.canCheckUpdate },
      { key: "lock-screen", action: "lock-screen", when: s.canLockScreen, shortcut: "global.app-lock" },
      sep("app-2"),
      role("services", "services"),
      sep("app-3"),
      role("hide-app", "hide"),
      role("hide-others", "hide_others"),
      role("show-all", "show_all"),
      sep("app-4"),
      role("quit", "quit"),
    ]),
    sub("file", [
      { key: "new-memo", action: "new-memo", shortcut: "global.new-memo" },
      { key: "new-quick-memo", action: "new-quick-memo", shortcut: "global.quick-memo" },
      { key: "quick-voice", action: "quick-voice", shortcut: "global.quick-voice" },
      sep("file-1"),
      { key: "import-notes", action: "import-notes" },
      { key: "export-backup", action: "export-notes", when: !s.exportRunning },
      sub("export-current", ["html", "docx", "epub", "pdf", "markdown"].map(exportFormat)),
      sep("file-2"),
      { key: "print", action: "print", scope: "window", when: s.hasActiveNote, shortcut: "global.print" },
      sep("file-3"),
      {
        key: s.syncRunning ? "syncing" : "sync-now",
        action: "sync-now",
        when: !s.syncRunning && s.canManualSync,
        shortcut: "global.sync-now",
      },
      { key: "refresh-window", action: "refresh-window", shortcut: "global.reload" },
      sep("file-4"),
      role("close-window", "close_window"),
    ]),
    sub("edit", [
      role("undo", "undo"),
      role("redo", "redo"),
      sep("edit-1"),
      role("cut", "cut"),
      role("copy", "copy"),
      role("paste", "paste"),
      role("select-all", "select_all"),
      editorItem("paste-plain"),
      editorItem("copy-markdown"),
      sep("edit-2"),
      { key: "find-notes", action: "find-notes", shortcut: "global.search-focus" },
    ]),
    sub("format", [
      sub("heading", [
        ...[1, 2, 3, 4, 5, 6].map((n) => editorItem(`heading-${n}`, `editor.heading${n}`, `editor.heading${n}`)),
        sep("heading-7"),
        editorItem("heading-0", "editor.body", "editor.heading0"),
      ]),
      sub("text", [
        editorItem("bold"),
        editorItem("italic"),
        editorItem("underline"),
        editorItem("strike"),
        editorItem("highlight"),
        sep("text-1"),
        editorItem("inline-code"),
        editorItem("code-block"),
      ]),
      sub("list", [editorItem("bullet-list"), editorItem("ordered-list"), editorItem("todo")]),
      editorItem("quote"),
      sep("format-1"),
      editorItem("insert-link", "editor.link", "editor.link"),
      editorItem("wiki-link", null, "editor.wiki-link"),
      editorItem("insert-table", "editor.table", "editor.insert-table"),
      editorItem("insert-divider", "editor.hr", "editor.insert-divider"),
      sep("format-2"),
      sub("date", [editorItem("date-datetime"), editorItem("date-date"), editorItem("date-month-day"), editorItem("date-time")]),
      editorItem("clear-format", null),
    ]),
    sub("view", [
      {
        key: s.sidebarCollapsed ? "show-sidebar" : "hide-sidebar",
        action: "toggle-sidebar",
        when: s.canToggleSidebar,
        shortcut: "global.sidebar-toggle",
      },
      {
        key: s.toolbarHidden ? "show-toolbar" : "hide-toolbar",
        action: "editor.toggle-toolbar",
        scope: "window",
        when: s.hasFinePointer,
        shortcut: "editor.toggle-toolbar",
      },
      { ...editorItem("source-mode", "editor.toggle-source", "editor.toggle-source"), when: !s.sourceToggleDisabled, checked: s.sourceMode },
      { ...editorItem("focus-mode", "editor.toggle-focus", "editor.toggle-focus"), checked: s.focusMode },
      {
        ...editorItem("typewriter-mode", "editor.toggle-typewriter", "editor.toggle-typewriter"),
        when: s.hasFinePointer,
        checked: s.typewriterMode,
      },
      sep("view-1"),
      sub("appearance", [appearance("system"), appearance("light"), appearance("dark")]),
      sep("view-2"),
      { key: "font-increase", action: "font-increase", when: s.fontScaleOffset < 40, shortcut: "global.font-increase" },
      { key: "font-decrease", action: "font-decrease", when: s.fontScaleOffset > -40, shortcut: "global.font-decrease" },
      { key: "font-reset", action: "font-reset", when: s.fontScaleOffset !== 0, shortcut: "global.font-reset" },
      sep("view-3"),
      { key: s.fullscreen ? "exit-fullscreen" : "enter-fullscreen", action: "toggle-fullscreen" },
    ]),
    sub("ai", [editorItem("ai-polish", null), editorItem("ai-tag-recommend", null)]),
    sub("window", [
      role("minimize", "minimize"),
      role("zoom", "zoom"),
      sep("window-1"),
      {
        key: s.quickMemoOpen ? "hide-quick-memo-window" : "show-quick-memo-window",
        action: "toggle-quick-memo-window",
      },
    ]),
    sub("help", [
      { key: "help-docs", action: "help-docs" },
      sep("help-1"),
      { key: "keyboard-shortcuts", action: "keyboard-shortcuts" },
      { key: "feedback", action: "feedback" },
      { key: "website", action: "website", scope: "app-quiet" },
    ]),
  ];
}

function render(spec: Spec, s: MenuState, ctx: BuildContext): MenuNode {
  if ("sep" in spec) return { id: spec.sep, label: "", role: "separator" };
  if ("submenu" in spec) {
    return { id: spec.submenu, label: ctx.t(`menu.${spec.submenu}`), sub: spec.children.map((c) => render(c, s, ctx)) };
  }
  if ("role" in spec) return { id: spec.role, label: ctx.t(`menu.${spec.key}`), role: spec.role };
  const enabled = isWiredAction(spec.action) && (spec.when ?? true) && (!spec.editor || s.editorActive);
  const node: MenuNode = { id: spec.action, label: ctx.t(spec.labelKey ?? `menu.${spec.key}`), action: spec.action, enabled };
  const scope = spec.editor ? "window" : (spec.scope ?? menuActionScope(spec.action));
  if (scope !== "app") node.scope = scope;
  if (spec.checked) node.checked = true;
  const combo = spec.shortcut ? ctx.effective[spec.shortcut] : undefined;
  if (enabled && combo && comboToAccelerator(combo) !== "") {
    node.accelerator = comboToAccelerator(combo);
    node.display = comboToDisplay(combo);
  }
  return node;
}

/** The top-level submenus for this state. */
export function buildDesktopMenu(state: MenuState, ctx: BuildContext): MenuNode[] {
  return tree(state).map((spec) => render(spec, state, ctx));
}
