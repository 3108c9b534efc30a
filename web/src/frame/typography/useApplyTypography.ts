import { useEffect, useLayoutEffect, useState, useSyncExternalStore } from "react";
import { catalogFont } from "./catalog";
import { computeTypography, type TypographySetting } from "./compute";
import { FONT_SCALE_EVENT, readFontScaleOffset } from "./devicePrefs";
import { downloadCatalogFont, loadStoredFonts, loadedFonts, loadedVersion, subscribeLoadedFonts } from "./fontStore";
import { isFontInstalled } from "./probe";

let firstComputed: Record<string, string> | undefined;
const tried = new Set<string>();

function readThemeFonts(): Record<string, string> {
  const cs = getComputedStyle(document.documentElement);
  const out: Record<string, string> = {};
  for (const name of ["--font-sans", "--font-display", "--font-mono"]) {
    const v = cs.getPropertyValue(name).trim();
    if (v) out[name] = v;
  }
  return out;
}

function themeFonts(): Record<string, string> {
  firstComputed ??= readThemeFonts();
  return firstComputed;
}

/**
 * Reads the theme's font stacks at boot, while the page is still empty: read during the first render, the
 * computed style costs a style pass over the whole new page, which the first paint then does again.
 */
export function primeThemeFonts(): void {
  if (firstComputed) return;
  const fonts = readThemeFonts();
  // before the style sheet applies there is nothing to keep; the first render reads them then
  if (Object.keys(fonts).length) firstComputed = fonts;
}

function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStored(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // mirror only
  }
}

export function applyTypography(setting: TypographySetting, offset: number): void {
  const out = computeTypography(
    setting,
    offset,
    { loaded: new Set(loadedFonts().keys()), isInstalled: isFontInstalled },
    { lineHeight: readStored("memos-line-height"), paragraphSpacing: readStored("memos-paragraph-spacing") },
    themeFonts(),
  );
  const style = document.documentElement.style;
  for (const name of out.removed) style.removeProperty(name);
  for (const [name, value] of Object.entries(out.vars)) style.setProperty(name, value);
  writeStored("memos-font-size", out.mirrors.fontSize);
  writeStored("memos-line-height", out.mirrors.lineHeight);
  writeStored("memos-paragraph-spacing", out.mirrors.paragraphSpacing);
  if (catalogFont(out.familyKey) && !loadedFonts().has(out.familyKey) && !tried.has(out.familyKey)) {
    tried.add(out.familyKey);
    downloadCatalogFont(out.familyKey).catch(() => {
      // the fallback stack stays
    });
  }
}

/** Keeps the typography variables in step with the user's setting, the window's offset and loaded fonts. */
export function useApplyTypography(setting: TypographySetting | undefined): void {
  const [offset, setOffset] = useState(readFontScaleOffset);
  const fontsVersion = useSyncExternalStore(subscribeLoadedFonts, loadedVersion, loadedVersion);
  useEffect(() => {
    void loadStoredFonts();
    const onScale = (e: Event) => setOffset((e as CustomEvent<{ offset: number }>).detail?.offset ?? readFontScaleOffset());
    window.addEventListener(FONT_SCALE_EVENT, onScale);
    return () => window.removeEventListener(FONT_SCALE_EVENT, onScale);
  }, []);
  const s = setting ?? {};
  useLayoutEffect(() => {
    applyTypography(s, offset);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [s.fontFamily, s.fontSize, s.lineHeight, s.paragraphSpacing, s.lineWidth, s.firstLineIndent, offset, fontsVersion]);
}
