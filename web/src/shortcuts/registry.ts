// The one table of named keyboard shortcuts. Labels live in the "shortcuts" messages under `labelKey`.

export type ShortcutScope = "editor" | "global";

export interface ShortcutDefinition {
  id: string;
  scope: ShortcutScope;
  /** Combination on Apple platforms, and elsewhere when no `windowsKey` is given. */
  defaultKey: string;
  /** Combination used instead of `defaultKey` off Apple platforms. */
  windowsKey?: string;
  labelKey: string;
}

function row(id: string, scope: ShortcutScope, defaultKey: string, windowsKey?: string): ShortcutDefinition {
  return windowsKey === undefined
    ? { id, scope, defaultKey, labelKey: `shortcuts.${id}` }
    : { id, scope, defaultKey, windowsKey, labelKey: `shortcuts.${id}` };
}

export const SHORTCUT_REGISTRY: readonly ShortcutDefinition[] = Object.freeze([
  row("editor.bold", "editor", "mod+b"),
  row("editor.italic", "editor", "mod+i"),
  row("editor.underline", "editor", "mod+u"),
  row("editor.link", "editor", "shift+mod+k"),
  row("editor.save", "editor", "mod+enter"),
  row("editor.find", "editor", "mod+f"),
  row("editor.heading1", "editor", "alt+mod+1"),
  row("editor.heading2", "editor", "alt+mod+2"),
  row("editor.heading3", "editor", "alt+mod+3"),
  row("editor.heading4", "editor", "alt+mod+4"),
  row("editor.heading5", "editor", "alt+mod+5"),
  row("editor.heading6", "editor", "alt+mod+6"),
  row("editor.bullet-list", "editor", "alt+mod+l"),
  row("editor.ordered-list", "editor", "alt+shift+mod+l"),
  row("editor.todo", "editor", "mod+t"),
  row("editor.quote", "editor", "shift+mod+t"),
  row("editor.table", "editor", "alt+mod+t"),
  row("editor.hr", "editor", "alt+mod+s"),
  row("editor.inline-code", "editor", "alt+mod+c"),
  row("editor.strike", "editor", "shift+mod+u"),
  row("editor.highlight", "editor", "ctrl+mod+h", "alt+mod+h"),
  row("editor.code-block", "editor", "ctrl+mod+c", "alt+shift+mod+c"),
  row("editor.paste-plain", "editor", "shift+mod+v"),
  row("editor.copy-markdown", "editor", "shift+mod+c"),
  row("editor.toggle-toolbar", "editor", "shift+mod+y"),
  row("editor.toggle-source", "editor", "mod+slash"),
  row("editor.toggle-focus", "editor", "alt+mod+f"),
  // "ctrl" only exists on Apple keyboards, so a ctrl+alt+t default could never fire elsewhere
  // (and desktops grab Ctrl+Alt+T for the terminal). Ctrl+Alt+Shift+T is free in both scopes.
  row("editor.toggle-typewriter", "editor", "ctrl+mod+t", "alt+shift+mod+t"),
  row("editor.body", "editor", "alt+mod+d"),
  row("editor.date-datetime", "editor", "shift+mod+7"),
  row("editor.date-date", "editor", "shift+mod+8"),
  row("editor.date-month-day", "editor", "shift+mod+9"),
  row("editor.date-time", "editor", "shift+mod+0"),
  row("global.new-memo", "global", "mod+n"),
  row("global.quick-memo", "global", "mod+shift+n"),
  row("global.quick-voice", "global", "ctrl+mod+v", "alt+mod+v"),
  row("global.font-increase", "global", "mod+="),
  row("global.font-decrease", "global", "mod+-"),
  row("global.font-reset", "global", "mod+0"),
  row("global.sidebar-toggle", "global", "mod+backslash"),
  row("global.open-settings", "global", "mod+comma"),
  row("global.open-keyboard-shortcuts-help", "global", "shift+slash"),
  row("global.reload", "global", "mod+r"),
  row("global.sync-now", "global", "mod+s"),
  row("global.print", "global", "mod+p"),
  row("global.go-home", "global", "mod+shift+h"),
  row("global.app-lock", "global", "mod+shift+l"),
  row("global.search-focus", "global", "mod+k"),
]);

const byId = new Map(SHORTCUT_REGISTRY.map((d) => [d.id, d]));

export function findShortcut(id: string): ShortcutDefinition | undefined {
  return byId.get(id);
}

/** True on Mac, iPhone, iPod and iPad, judged by the browser's platform string. */
export function isApplePlatform(platform?: string): boolean {
  const p =
    platform ??
    (typeof navigator !== "undefined"
      ? navigator.platform ||
        ((navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData?.platform ?? "")
      : "");
  return /mac|iphone|ipod|ipad/i.test(p);
}

export function shortcutKeyFor(def: ShortcutDefinition, apple: boolean = isApplePlatform()): string {
  return !apple && def.windowsKey ? def.windowsKey : def.defaultKey;
}
