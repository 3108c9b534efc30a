// The main window starts hidden; the page shows it once it has painted (two frames or 300 ms).
import { invoke } from "../../platform/bridge";
import { currentWindowLabel } from "../../platform/bridge";
import {
  APPEARANCE_STORAGE_KEY,
  THEME_STORAGE_KEY,
  applyCssKey,
  cssKeyFor,
  onSystemSchemeChange,
  resolveStoredPreference,
  systemPrefersDark,
} from "../theme";

export const REVEAL_TIMEOUT_MS = 300;

function followsSystem(): boolean {
  let theme: string | null = null;
  let appearance: string | null = null;
  try {
    theme = localStorage.getItem(THEME_STORAGE_KEY);
    appearance = localStorage.getItem(APPEARANCE_STORAGE_KEY);
  } catch {
    // unreadable storage counts as empty
  }
  if (appearance === "system") return true;
  return appearance === null && (theme === null || theme === "system");
}

/** The window's own light or dark state. WebKitGTK's colour-scheme query follows the GTK theme of the window. */
export function windowTheme(): "light" | "dark" {
  return systemPrefersDark() ? "dark" : "light";
}

let started = false;
let runStep: (() => void) | null = null;

/**
 * The first render has committed. A hidden WebKitGTK view runs no animation frames, so the two-frame
 * route never fires before the window shows; the committed frame stands in for it (the shell paints
 * the page background until the view has drawn).
 */
export function revealAfterFirstRender(): void {
  runStep?.();
}

export function scheduleDesktopReveal(onRevealed?: () => void): void {
  if (started) return;
  started = true;
  let done = false;
  const step = async () => {
    if (done) return;
    done = true;
    if (currentWindowLabel() !== "main") return;
    performance.mark("qv-reveal-requested");
    try {
      // The window paints this colour until the view has drawn, so a dark theme never flashes light.
      await invoke("reveal_main_window", { background: getComputedStyle(document.documentElement).backgroundColor });
      performance.mark("qv-revealed");
      onRevealed?.();
      if (followsSystem()) {
        const apply = (dark: boolean) => applyCssKey(cssKeyFor(resolveStoredPreference().theme, "system", dark));
        apply(windowTheme() === "dark");
        onSystemSchemeChange(apply);
      }
    } catch {
      // the shell's own fallback shows the window
    }
  };
  runStep = () => void step();
  requestAnimationFrame(() => requestAnimationFrame(() => void step()));
  setTimeout(() => void step(), REVEAL_TIMEOUT_MS);
}
