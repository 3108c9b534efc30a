// Rules of the share card: stored preferences and their older theme names, the export scale within the
// pixel budget and the canvas side limit, and the picture's file name.

export const THEMES = ["minimal", "xhs", "dark", "gradient", "editorial", "terminal", "dusk"] as const;
export type ThemeId = (typeof THEMES)[number];

export const PREFS_KEY = "share-card-prefs";
export const LEGACY_THEME_KEY = "share-card-theme";

export interface SharePrefs {
  themeId: ThemeId;
  showUser: boolean;
  showTags: boolean;
  showImages: boolean;
  showBrand: boolean;
}

export const DEFAULT_PREFS: SharePrefs = { themeId: "minimal", showUser: true, showTags: true, showImages: true, showBrand: true };

const OLD_THEMES: Record<string, ThemeId> = {
  "pure-white": "minimal",
  "warm-paper": "minimal",
  "soft-green": "minimal",
  "rose-mist": "xhs",
  "ocean-blue": "gradient",
  "dark-night": "dark",
};

export function themeOf(id: unknown): ThemeId {
  if (typeof id !== "string") return "minimal";
  if ((THEMES as readonly string[]).includes(id)) return id as ThemeId;
  return OLD_THEMES[id] ?? "minimal";
}

/** The preferences from the stored JSON, else from the older theme-only key, else the defaults. */
export function readPrefs(stored: string | null, legacyTheme: string | null): SharePrefs {
  if (stored) {
    try {
      const raw = JSON.parse(stored) as Partial<Record<keyof SharePrefs, unknown>>;
      const flag = (v: unknown) => (typeof v === "boolean" ? v : true);
      return { themeId: themeOf(raw.themeId), showUser: flag(raw.showUser), showTags: flag(raw.showTags), showImages: flag(raw.showImages), showBrand: flag(raw.showBrand) };
    } catch {
      // unreadable: fall through
    }
  }
  return { ...DEFAULT_PREFS, themeId: themeOf(legacyTheme ?? undefined) };
}

export const PIXEL_BUDGET = 12_000_000;
export const MAX_CANVAS_SIDE = 16_384;
export const MAX_EXPORT_WIDTH = 540;

/** The card's width in the picture: its rounded width up to 540 px (95 % of the window when it has none). */
export function exportWidth(cardWidth: number, windowWidth: number): number {
  const w = Math.round(cardWidth);
  return Math.min(MAX_EXPORT_WIDTH, w > 0 ? w : Math.round(windowWidth * 0.95));
}

/** Device pixels per CSS pixel of the picture. */
export function exportScale(width: number, height: number, windowWidth: number, devicePixelRatio?: number): number {
  const screen = windowWidth < 768 ? Math.max(1, Math.round(0.95 * windowWidth * (devicePixelRatio || 2)) / width) : Math.max(1, 1080 / width);
  return Math.min(screen, Math.sqrt(PIXEL_BUDGET / (width * height)), MAX_CANVAS_SIDE / Math.max(width, height));
}

export function imageFileName(memoName: string): string {
  return `${memoName.replace(/[/\\:]/g, "_")}.png`;
}

/** "YYYY-MM-DD HH:mm" in local time. */
export function cardTime(date: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** The memo's tags without a leading "#", each once, at most 12. */
export function cardTags(tags: readonly string[]): string[] {
  return [...new Set(tags.map((t) => t.replace(/^#+/, "")).filter(Boolean))].slice(0, 12);
}

/** Share errors that only say the user changed their mind. */
export const isCancellation = (message: string) => /USER_CANCELLED/.test(message) || /cancel/i.test(message);
