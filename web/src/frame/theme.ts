// Theme catalog and the resolution of (theme, appearance) to the CSS key written into data-theme.
// The inline first-paint script in index.html carries a copy of these tables; keep both in step.

export type Appearance = "light" | "dark" | "system";

export interface ThemeEntry {
  id: string;
  light: string;
  dark: string;
  labelKey: string;
}

const LABEL_PREFIX = "setting.preference-section.theme-option.";

export const THEME_CATALOG: readonly ThemeEntry[] = [
  { id: "minimal-white", light: "default", dark: "default-dark", labelKey: `${LABEL_PREFIX}minimal-white` },
  { id: "warm-paper", light: "paper", dark: "paper-dark", labelKey: `${LABEL_PREFIX}warm-paper` },
  { id: "forest", light: "forest-moss", dark: "forest-moss-dark", labelKey: `${LABEL_PREFIX}forest` },
  { id: "ink-paper", light: "ink-paper", dark: "ink-paper-dark", labelKey: `${LABEL_PREFIX}ink-paper` },
  {
    id: "twilight-lavender",
    light: "twilight-lavender",
    dark: "twilight-lavender-dark",
    labelKey: `${LABEL_PREFIX}twilight-lavender`,
  },
];

export const DEFAULT_THEME_ID = THEME_CATALOG[0].id;
export const APPEARANCE_MODES: readonly Appearance[] = ["light", "dark", "system"];

export const LEGACY_THEME_DERIVATIONS: Readonly<Record<string, { theme: string; appearance: Appearance }>> = {
  "quorvale-classic": { theme: "minimal-white", appearance: "light" },
  system: { theme: "minimal-white", appearance: "system" },
  default: { theme: "minimal-white", appearance: "light" },
  "default-dark": { theme: "minimal-white", appearance: "dark" },
  midnight: { theme: "minimal-white", appearance: "dark" },
  paper: { theme: "warm-paper", appearance: "light" },
  "forest-moss": { theme: "forest", appearance: "light" },
  "warm-terracotta": { theme: "minimal-white", appearance: "light" },
};

export const THEME_STORAGE_KEY = "memos-theme";
export const APPEARANCE_STORAGE_KEY = "memos-appearance";
export const RESOLVED_DARK_STORAGE_KEY = "memos-resolved-dark";

export interface ThemePreference {
  theme: string;
  appearance: Appearance;
}

export function isAppearance(v: unknown): v is Appearance {
  return v === "light" || v === "dark" || v === "system";
}

function entryFor(id: string): ThemeEntry {
  return THEME_CATALOG.find((e) => e.id === id) ?? THEME_CATALOG[0];
}

export function resolveLegacyPreference(themeValue: unknown, appearanceValue: unknown): ThemePreference {
  const explicit = isAppearance(appearanceValue) ? appearanceValue : undefined;
  if (typeof themeValue === "string" && Object.prototype.hasOwnProperty.call(LEGACY_THEME_DERIVATIONS, themeValue)) {
    const legacy = LEGACY_THEME_DERIVATIONS[themeValue];
    return { theme: legacy.theme, appearance: explicit ?? legacy.appearance };
  }
  if (typeof themeValue === "string") {
    for (const e of THEME_CATALOG) {
      if (e.id === themeValue || e.light === themeValue) return { theme: e.id, appearance: explicit ?? "light" };
      if (e.dark === themeValue) return { theme: e.id, appearance: explicit ?? "dark" };
    }
  }
  return { theme: DEFAULT_THEME_ID, appearance: explicit ?? "system" };
}

export function cssKeyFor(themeId: string, appearance: Appearance, systemDark: boolean): string {
  const e = entryFor(themeId);
  const dark = appearance === "dark" || (appearance === "system" && systemDark);
  return dark ? e.dark : e.light;
}

export function isDarkKey(key: string): boolean {
  return key.endsWith("-dark");
}

/** The theme id owning a CSS key (by either of its keys), or the default. */
export function themeIdForKey(key: string | null | undefined): string {
  if (!key) return DEFAULT_THEME_ID;
  return THEME_CATALOG.find((e) => e.light === key || e.dark === key)?.id ?? DEFAULT_THEME_ID;
}

export function themeOptions(): { value: string; label: string }[] {
  return THEME_CATALOG.map((e) => ({ value: e.id, label: e.labelKey }));
}

function storageGet(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function storageSet(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // storage unavailable: the applied theme still holds for this page
  }
}

const DARK_QUERY = "(prefers-color-scheme: dark)";

export function systemPrefersDark(): boolean {
  try {
    return typeof window !== "undefined" && !!window.matchMedia?.(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

export function applyCssKey(key: string): void {
  const root = document.documentElement;
  const dark = isDarkKey(key);
  root.setAttribute("data-theme", key);
  root.style.colorScheme = dark ? "dark" : "light";
  storageSet(RESOLVED_DARK_STORAGE_KEY, dark ? "1" : "0");
  window.dispatchEvent(new CustomEvent("qv-theme-applied", { detail: { key } }));
}

export function storedRawPreference(): { theme: string | null; appearance: string | null } {
  return { theme: storageGet(THEME_STORAGE_KEY), appearance: storageGet(APPEARANCE_STORAGE_KEY) };
}

export function hasStoredPreference(): boolean {
  const raw = storedRawPreference();
  return raw.theme !== null || raw.appearance !== null;
}

export function resolveStoredPreference(systemDark = systemPrefersDark()): ThemePreference & { key: string } {
  const raw = storedRawPreference();
  const pref = resolveLegacyPreference(raw.theme, raw.appearance);
  return { ...pref, key: cssKeyFor(pref.theme, pref.appearance, systemDark) };
}

export function storedThemeId(): string {
  return resolveStoredPreference().theme;
}

export function saveAndApply(themeId: string, appearance: Appearance, systemDark = systemPrefersDark()): void {
  storageSet(THEME_STORAGE_KEY, themeId);
  storageSet(APPEARANCE_STORAGE_KEY, appearance);
  applyCssKey(cssKeyFor(themeId, appearance, systemDark));
}

export function applyOnly(themeId: string, appearance: Appearance, systemDark = systemPrefersDark()): void {
  applyCssKey(cssKeyFor(themeId, appearance, systemDark));
}

/** Re-applies the current theme for a new system state, only while the stored appearance is "system". */
export function applySystemDark(isDark: boolean): void {
  const raw = storedRawPreference();
  if (resolveLegacyPreference(raw.theme, raw.appearance).appearance !== "system") return;
  const current = themeIdForKey(document.documentElement.getAttribute("data-theme"));
  applyCssKey(cssKeyFor(current, "system", isDark));
}

export function onSystemSchemeChange(listener: (isDark: boolean) => void): () => void {
  if (typeof window === "undefined" || !window.matchMedia) return () => {};
  const mq = window.matchMedia(DARK_QUERY);
  const handler = (e: MediaQueryListEvent) => listener(e.matches);
  mq.addEventListener("change", handler);
  return () => mq.removeEventListener("change", handler);
}

/**
 * The preference that follows the signed-in user: the server's values when it has any,
 * else what is stored on the device, else the default theme following the system.
 */
export function preferenceForUser(serverTheme: string | undefined, serverAppearance: string | undefined): ThemePreference {
  if (serverTheme || serverAppearance) return resolveLegacyPreference(serverTheme || undefined, serverAppearance || undefined);
  if (hasStoredPreference()) {
    const { theme, appearance } = resolveStoredPreference();
    return { theme, appearance };
  }
  return { theme: DEFAULT_THEME_ID, appearance: "system" };
}
