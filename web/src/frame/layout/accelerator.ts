// Shortcut combinations in the shell's accelerator form ("mod+shift+n" -> "CommandOrControl+Shift+N").
const NAMES: Record<string, string> = {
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

export function toAccelerator(combo: string): string {
  const parts = combo.trim().toLowerCase().split("+").filter((p) => p !== "");
  return parts
    .map((p) => NAMES[p] ?? (p.length === 1 ? p.toUpperCase() : p.charAt(0).toUpperCase() + p.slice(1)))
    .join("+");
}
