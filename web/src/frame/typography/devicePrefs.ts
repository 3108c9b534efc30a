// Preferences that stay on this device: the window's font-size offset and the editor toolbar.
import { FONT_SCALE_MAX, FONT_SCALE_MIN, stepFontScale } from "./compute";

export const FONT_SCALE_KEY = "quorvale-desktop-font-scale-offset";
export const FONT_SCALE_EVENT = "desktop-font-scale-changed";
export const TOOLBAR_HIDDEN_KEY = "quorvale-editor-toolbar-hidden";
export const TOOLBAR_EVENT = "desktop-toolbar-visibility-changed";

export function readFontScaleOffset(): number {
  try {
    const n = Number.parseInt(sessionStorage.getItem(FONT_SCALE_KEY) ?? "0", 10);
    return Number.isFinite(n) ? Math.min(FONT_SCALE_MAX, Math.max(FONT_SCALE_MIN, n)) : 0;
  } catch {
    return 0;
  }
}

export function applyFontScaleStep(step: "increase" | "decrease" | "reset"): number {
  const offset = stepFontScale(readFontScaleOffset(), step);
  try {
    sessionStorage.setItem(FONT_SCALE_KEY, String(offset));
  } catch {
    // kept for this page only through the event
  }
  window.dispatchEvent(new CustomEvent(FONT_SCALE_EVENT, { detail: { offset } }));
  return offset;
}

export function isToolbarHidden(): boolean {
  try {
    return localStorage.getItem(TOOLBAR_HIDDEN_KEY) === "1";
  } catch {
    return false;
  }
}

export function toggleToolbar(): boolean {
  const hidden = !isToolbarHidden();
  try {
    localStorage.setItem(TOOLBAR_HIDDEN_KEY, hidden ? "1" : "0");
  } catch {
    // the event still tells this page
  }
  window.dispatchEvent(new CustomEvent(TOOLBAR_EVENT, { detail: { hidden } }));
  return hidden;
}
