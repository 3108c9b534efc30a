// What one key press does to a key button that is recording a new combination.

import { findConflict, recordCombo, type ComboKeyEvent } from "./combo";
import { findShortcut, shortcutKeyFor, type ShortcutDefinition } from "./registry";

export type RecordingStep =
  /** Back to idle, nothing written. */
  | { kind: "cancel" }
  /** Write this combination (the row's default removes its override), back to idle. */
  | { kind: "write"; combo: string }
  /** Stay recording and show this message ("" clears nothing and shows nothing). */
  | { kind: "stay"; message: "" | "shortcuts.key-not-allowed" | "shortcuts.need-modifier" }
  | { kind: "conflict"; other: ShortcutDefinition };

const LONE_MODIFIERS = new Set(["Control", "Meta", "Shift", "Alt", "AltGraph", "OS"]);

export function recordingStep(id: string, e: ComboKeyEvent, effective: Record<string, string>, apple: boolean): RecordingStep {
  if (e.isComposing || e.keyCode === 229 || e.key === "Process" || LONE_MODIFIERS.has(e.key)) return { kind: "stay", message: "" };
  const modified = e.ctrlKey || e.metaKey || e.altKey;
  if (e.key === "Escape" && !modified && !e.shiftKey) return { kind: "cancel" };
  if ((e.key === "Backspace" || e.key === "Delete") && !modified && !e.shiftKey) {
    const row = findShortcut(id);
    if (!row) return { kind: "cancel" };
    const fallback = shortcutKeyFor(row, apple);
    return effective[id] !== undefined && effective[id] !== fallback ? { kind: "write", combo: fallback } : { kind: "cancel" };
  }
  if (e.key === "F5" || e.key === "F11" || (e.key === "Tab" && !modified)) return { kind: "stay", message: "shortcuts.key-not-allowed" };
  if (!modified && !e.shiftKey) return { kind: "stay", message: "shortcuts.need-modifier" };
  const combo = recordCombo(e, apple);
  if (!combo) return { kind: "stay", message: modified ? "" : "shortcuts.need-modifier" };
  const other = findConflict(id, combo, effective);
  return other ? { kind: "conflict", other } : { kind: "write", combo };
}
