// Turns the user's typography setting into the CSS variables of memo text.
import { THEME_SANS, catalogFont, isImportedKey, quotedFamilies, systemFamily } from "./catalog";

export type LineHeightName = "compact" | "normal" | "relaxed";
export type ParagraphSpacing = "follow" | "normal" | "relaxed";

const LINE_HEIGHTS: Record<LineHeightName, number> = { compact: 1.5, normal: 1.75, relaxed: 2 };
const LEGACY_LINE_HEIGHTS: Record<string, LineHeightName> = { "1.35": "compact", "1.5": "normal", "1.8": "relaxed" };
const PARAGRAPH_GAPS: Record<ParagraphSpacing, [number, number]> = { follow: [10, 12], normal: [12, 14], relaxed: [18, 20] };
const MEASURES = new Set(["640", "768", "880"]);

export const FONT_SCALE_MIN = -40;
export const FONT_SCALE_MAX = 40;

export interface TypographySetting {
  fontFamily?: string;
  fontSize?: string;
  lineHeight?: string;
  paragraphSpacing?: string;
  lineWidth?: string;
  firstLineIndent?: boolean;
  memoFold?: string;
}

export function familyKeyOf(setting: TypographySetting): string {
  const f = setting.fontFamily ?? "";
  if (!f) return "system";
  if (f === "georgia") return "songti";
  if (f === "inter") return "system";
  return f;
}

export function baseFontSize(fontSize: string | undefined): number {
  if (!fontSize || fontSize === "15") return 16;
  const n = Number.parseInt(fontSize, 10);
  return Number.isFinite(n) ? n : 16;
}

export function memoFontSize(fontSize: string | undefined, offset: number): number {
  return Math.max(10, baseFontSize(fontSize) + offset);
}

export function resolveLineHeight(setting: string | undefined, stored: string | null): LineHeightName {
  if (setting && setting in LINE_HEIGHTS) return setting as LineHeightName;
  if (!setting && stored) {
    if (stored in LINE_HEIGHTS) return stored as LineHeightName;
    if (stored in LEGACY_LINE_HEIGHTS) return LEGACY_LINE_HEIGHTS[stored];
  }
  return "normal";
}

const isSpacing = (v: unknown): v is ParagraphSpacing => v === "follow" || v === "normal" || v === "relaxed";

export function resolveParagraphSpacing(setting: string | undefined, stored: string | null): ParagraphSpacing {
  if (isSpacing(setting)) return setting;
  if (!setting && isSpacing(stored)) return stored;
  return "normal";
}

export interface FontEnv {
  /** Keys whose font face is loaded in this page. */
  loaded: ReadonlySet<string>;
  isInstalled: (family: string) => boolean;
}

export function fontStackFor(familyKey: string, env: FontEnv): string {
  const sys = systemFamily(familyKey);
  if (sys) return sys.stack;
  const cat = catalogFont(familyKey);
  if (cat) {
    if (env.loaded.has(familyKey)) return `"${cat.family}", ${cat.fallback}`;
    if (quotedFamilies(cat.fallback).some((f) => env.isInstalled(f))) return cat.fallback;
    return THEME_SANS;
  }
  if (isImportedKey(familyKey) && env.loaded.has(familyKey)) return `"${familyKey}", ${THEME_SANS}`;
  return THEME_SANS;
}

const DEFAULT_SANS_FALLBACK = 'ui-sans-serif, system-ui, "PingFang SC", "Microsoft YaHei", sans-serif';

/** Inlines the theme font variables into a stack so it can be written back into those same variables. */
export function inlineFontVariables(stack: string, computed: Partial<Record<string, string>>): string {
  return stack.replace(/var\(\s*(--font-(?:sans|display|mono))\s*\)/g, (_m, name: string) => {
    const v = computed[name]?.trim();
    return v ? v : DEFAULT_SANS_FALLBACK;
  });
}

export interface TypographyOutput {
  vars: Record<string, string>;
  /** Variables to remove (the theme's own fonts apply). */
  removed: string[];
  mirrors: { fontSize: string; lineHeight: LineHeightName; paragraphSpacing: ParagraphSpacing };
  familyKey: string;
}

export function computeTypography(
  setting: TypographySetting,
  offset: number,
  env: FontEnv,
  stored: { lineHeight: string | null; paragraphSpacing: string | null },
  computedFonts: Partial<Record<string, string>>,
  textScale = 1,
): TypographyOutput {
  const size = memoFontSize(setting.fontSize, offset);
  const lineHeight = resolveLineHeight(setting.lineHeight, stored.lineHeight);
  const spacing = resolveParagraphSpacing(setting.paragraphSpacing, stored.paragraphSpacing);
  const [gapMobile, gapDesktop] = PARAGRAPH_GAPS[spacing];
  const familyKey = familyKeyOf(setting);
  const stack = fontStackFor(familyKey, env);
  const measure = setting.lineWidth && MEASURES.has(setting.lineWidth) ? setting.lineWidth : "768";
  const vars: Record<string, string> = {
    "--memo-font-size": `${Math.round(size * textScale * 100) / 100}px`,
    "--memo-line-height": String(LINE_HEIGHTS[lineHeight]),
    "--memo-measure": `${measure}px`,
    "--memo-first-line-indent": setting.firstLineIndent ? "2em" : "0px",
    "--memo-paragraph-gap-mobile": `${gapMobile}px`,
    "--memo-paragraph-gap-desktop": `${gapDesktop}px`,
    "--memo-soft-break-gap-mobile": spacing === "follow" ? "0px" : `${gapMobile}px`,
    "--memo-soft-break-gap-desktop": spacing === "follow" ? "0px" : `${gapDesktop}px`,
  };
  const removed: string[] = [];
  if (stack === THEME_SANS) {
    vars["--memo-font-family"] = THEME_SANS;
    removed.push("--font-sans", "--font-display", "--font-mono");
  } else {
    const inlined = inlineFontVariables(stack, computedFonts);
    vars["--memo-font-family"] = inlined;
    vars["--font-sans"] = inlined;
    vars["--font-display"] = inlined;
    vars["--font-mono"] = inlined;
  }
  return { vars, removed, mirrors: { fontSize: String(size), lineHeight, paragraphSpacing: spacing }, familyKey };
}

/** Paragraph spacing for the renderer, with whether soft breaks split into paragraphs. */
export function paragraphSpacingOf(setting: TypographySetting): { spacing: ParagraphSpacing; splitSoftBreaks: boolean } {
  const spacing = resolveParagraphSpacing(setting.paragraphSpacing, null);
  return { spacing, splitSoftBreaks: spacing !== "follow" };
}

export function memoFoldEnabled(setting: TypographySetting): boolean {
  return setting.memoFold !== "never";
}

export function stepFontScale(current: number, step: "increase" | "decrease" | "reset"): number {
  const next = step === "reset" ? 0 : current + (step === "increase" ? 2 : -2);
  return Math.min(FONT_SCALE_MAX, Math.max(FONT_SCALE_MIN, Math.round(next)));
}
