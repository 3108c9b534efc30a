// Shortcut combinations in the shell's accelerator form ("mod+shift+n" -> "CommandOrControl+Shift+N").
export const ACCELERATOR_NAMES: Readonly<Record<string, string>> = {
  mod: "CommandOrControl",
  shift: "Shift",
  alt: "Alt",
  ctrl: "Ctrl",
  comma: "Comma",
  period: "Period",
  enter: "Enter",
  escape: "Escape",
  backspace: "Backspace",
  delete: "Delete",
  tab: "Tab",
  space: "Space",
  arrowup: "Up",
  arrowdown: "Down",
  arrowleft: "Left",
  arrowright: "Right",
};

/** `names` maps the lower-cased parts; other parts are capitalised. */
export function toAccelerator(combo: string, names: Readonly<Record<string, string>> = ACCELERATOR_NAMES): string {
  const parts = combo.trim().toLowerCase().split("+").filter((p) => p !== "");
  return parts
    .map((p) => names[p] ?? (p.length === 1 ? p.toUpperCase() : p.charAt(0).toUpperCase() + p.slice(1)))
    .join("+");
}
