// Combination grammar: "+"-joined tokens, modifiers "mod", "ctrl", "alt", "shift", the key last.
// "mod" is Command on Apple platforms and Control elsewhere; "ctrl" exists on Apple platforms only.

import { findShortcut, isApplePlatform, SHORTCUT_REGISTRY, shortcutKeyFor, type ShortcutDefinition } from "./registry";

export const MODIFIER_TOKENS = ["mod", "ctrl", "alt", "shift"] as const;
export type ModifierToken = (typeof MODIFIER_TOKENS)[number];

/** The subset of a keyboard event that matching and recording read. */
export interface ComboKeyEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  isComposing?: boolean;
  keyCode?: number;
}

export interface ParsedCombo {
  mod: boolean;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  key: string;
}

export function parseCombo(combo: string): ParsedCombo {
  const tokens = combo
    .split("+")
    .map((t) => t.trim().toLowerCase())
    .filter((t) => t !== "");
  // "mod++" would split into an empty last token; the grammar writes "=" for plus.
  const key = tokens.length > 0 ? tokens[tokens.length - 1] : "";
  const mods = new Set(tokens.slice(0, -1));
  return { mod: mods.has("mod"), ctrl: mods.has("ctrl"), alt: mods.has("alt"), shift: mods.has("shift"), key };
}

function tokenSet(combo: string): string[] {
  return [
    ...new Set(
      combo
        .split("+")
        .map((t) => t.trim().toLowerCase())
        .filter((t) => t !== ""),
    ),
  ].sort();
}

/** Same tokens in any order. */
export function combosEqual(a: string, b: string): boolean {
  const x = tokenSet(a);
  const y = tokenSet(b);
  return x.length === y.length && x.every((t, i) => t === y[i]);
}

const NAMED_KEYS: Record<string, string> = {
  Enter: "enter",
  Escape: "escape",
  Backspace: "backspace",
  Delete: "delete",
  Tab: "tab",
  " ": "space",
  ArrowUp: "arrowup",
  ArrowDown: "arrowdown",
  ArrowLeft: "arrowleft",
  ArrowRight: "arrowright",
  "!": "1",
  "@": "2",
  "#": "3",
  $: "4",
  "%": "5",
  "^": "6",
  "&": "7",
  "*": "8",
  "(": "9",
  ")": "0",
  "+": "=",
  _: "-",
  "?": "slash",
  ",": "comma",
  ".": "period",
  "/": "slash",
  "\\": "backslash",
};

/** The key token of a key value, or undefined for keys that cannot be bound (function keys). */
export function normalizeKey(key: string): string | undefined {
  const named = NAMED_KEYS[key];
  if (named !== undefined) return named;
  if (/^F\d+$/.test(key)) return undefined;
  return key.toLowerCase();
}

const MODIFIER_KEYS = new Set(["Control", "Meta", "Shift", "Alt"]);

function composing(e: ComboKeyEvent): boolean {
  return e.isComposing === true || e.keyCode === 229;
}

export function matchesCombo(combo: string, e: ComboKeyEvent, apple: boolean = isApplePlatform()): boolean {
  if (composing(e) || MODIFIER_KEYS.has(e.key)) return false;
  const c = parseCombo(combo);
  const key = normalizeKey(e.key);
  if (key === undefined || c.key === "" || key !== c.key) return false;
  const mod = apple ? e.metaKey : e.ctrlKey;
  const ctrl = apple ? e.ctrlKey : false;
  if (c.mod !== mod || c.ctrl !== ctrl || c.alt !== e.altKey) return false;
  return c.key === "=" || c.shift === e.shiftKey;
}

/** The combination a key press stands for, as the settings editor records it. */
export function recordCombo(e: ComboKeyEvent, apple: boolean = isApplePlatform()): string | undefined {
  if (composing(e) || MODIFIER_KEYS.has(e.key)) return undefined;
  if (e.key === "F5" || e.key === "F11") return undefined;
  if (e.key === "Tab" && !e.metaKey && !e.ctrlKey && !e.altKey) return undefined;
  const key = normalizeKey(e.key);
  if (key === undefined) return undefined;
  const mod = apple ? e.metaKey : e.ctrlKey;
  const ctrl = apple && e.ctrlKey;
  const parts: string[] = [];
  if (ctrl) parts.push("ctrl");
  if (e.altKey) parts.push("alt");
  if (e.shiftKey && key !== "=") parts.push("shift");
  if (mod) parts.push("mod");
  if (parts.length === 0) return undefined;
  parts.push(key);
  return parts.join("+");
}

const APPLE_LABELS: Record<string, string> = {
  mod: "⌘",
  shift: "⇧",
  alt: "⌥",
  ctrl: "⌃",
  enter: "⏎",
  escape: "⎋",
  backspace: "⌫",
  delete: "⌦",
  tab: "⇥",
};
const OTHER_LABELS: Record<string, string> = {
  mod: "Ctrl",
  shift: "Shift",
  alt: "Alt",
  ctrl: "Ctrl",
  enter: "Enter",
  escape: "Esc",
  backspace: "Backspace",
  delete: "Delete",
  tab: "Tab",
};
const SHARED_LABELS: Record<string, string> = {
  comma: ",",
  period: ".",
  slash: "/",
  backslash: "\\",
  "=": "+",
  space: "Space",
  arrowup: "↑",
  arrowdown: "↓",
  arrowleft: "←",
  arrowright: "→",
};

/** Display tokens of a combination, in the order written. */
export function comboLabel(combo: string, apple: boolean = isApplePlatform()): string[] {
  const own = apple ? APPLE_LABELS : OTHER_LABELS;
  return combo
    .split("+")
    .map((t) => t.trim().toLowerCase())
    .filter((t) => t !== "")
    .map((t) => own[t] ?? SHARED_LABELS[t] ?? t.toUpperCase());
}

export interface ShortcutOverride {
  id: string;
  keyCombo: string;
}

/** id -> effective combination: platform defaults, then every override of a known id. */
export function resolveEffective(
  overrides: readonly ShortcutOverride[],
  apple: boolean = isApplePlatform(),
  registry: readonly ShortcutDefinition[] = SHORTCUT_REGISTRY,
): Record<string, string> {
  const out: Record<string, string> = {};
  for (const def of registry) out[def.id] = shortcutKeyFor(def, apple);
  for (const o of overrides) {
    if (Object.prototype.hasOwnProperty.call(out, o.id)) out[o.id] = o.keyCombo;
  }
  return out;
}

/** Another row of the same scope whose effective combination equals `combo`, if any. */
export function findConflict(
  id: string,
  combo: string,
  effective: Record<string, string>,
  registry: readonly ShortcutDefinition[] = SHORTCUT_REGISTRY,
): ShortcutDefinition | undefined {
  const own = findShortcut(id);
  if (!own) return undefined;
  return registry.find(
    (d) => d.id !== id && d.scope === own.scope && effective[d.id] !== undefined && combosEqual(effective[d.id], combo),
  );
}
