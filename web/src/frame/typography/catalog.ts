// Font families offered for memo text. The macOS families fall back to Debian's Noto CJK fonts so
// Chinese always renders; whether a family is offered still depends on its own fonts being installed.
import { DEFAULT_FONT_HOST } from "../../api/buildSetting";
import { isShellWindow } from "../../platform/platform";

export interface SystemFamily {
  key: string;
  label: string;
  /** The families that must be installed for the entry to be offered (empty: always offered). */
  probe: string[];
  stack: string;
}

export const THEME_SANS = "var(--font-sans)";

export const SYSTEM_FAMILIES: readonly SystemFamily[] = [
  { key: "system", label: "跟随系统", probe: [], stack: THEME_SANS },
  {
    key: "pingfang",
    label: "苹方",
    probe: ["PingFang SC", "PingFang TC"],
    stack: '"PingFang SC", "PingFang TC", "Noto Sans CJK SC", sans-serif',
  },
  {
    key: "songti",
    label: "宋体",
    probe: ["Songti SC", "Songti TC"],
    stack: '"Songti SC", "Songti TC", "Noto Serif CJK SC", serif',
  },
  { key: "kaiti", label: "楷体", probe: ["Kaiti SC", "STKaiti"], stack: '"Kaiti SC", "STKaiti", "Noto Serif CJK SC", serif' },
  {
    key: "yuanti",
    label: "圆体",
    probe: ["Yuanti SC", "STYuanti"],
    stack: '"Yuanti SC", "STYuanti", "Noto Sans CJK SC", sans-serif',
  },
];

export interface CatalogFont {
  key: string;
  label: string;
  shortLabel?: string;
  family: string;
  file: string;
  bytes: number;
  fallback: string;
}

export const CATALOG_FONTS: readonly CatalogFont[] = [
  { key: "wkgb", label: "文楷GB屏显", shortLabel: "文楷GB", family: "Quorvale Kai GB", file: "wkgb-ac982e8b4af4.woff2", bytes: 1_762_444, fallback: '"Kaiti SC", serif' },
  { key: "lxgw", label: "霞鹜文楷", family: "Quorvale Kai", file: "lxgw-a8f84610bcd9.woff2", bytes: 1_501_204, fallback: '"Kaiti SC", serif' },
  { key: "zhenkai", label: "霞鹜臻楷", family: "Quorvale ZhenKai", file: "zhenkai-f6b638613cc6.woff2", bytes: 2_493_644, fallback: '"Kaiti SC", serif' },
  { key: "zhuque", label: "朱雀仿宋", family: "Quorvale Fangsong", file: "zhuque-e722c8d029b5.woff2", bytes: 2_449_756, fallback: '"Songti SC", serif' },
  { key: "xiaolai", label: "小赖字体", family: "Quorvale Xiaolai", file: "xiaolai-7e8e4ea84f1f.woff2", bytes: 1_400_412, fallback: '"Kaiti SC", serif' },
  { key: "yozai", label: "悠哉手写", family: "Quorvale Yozai", file: "yozai-35ea497d4209.woff2", bytes: 1_944_492, fallback: '"Kaiti SC", serif' },
  { key: "isong", label: "霞鹜新致宋", shortLabel: "新致宋", family: "Quorvale Song", file: "isong-6f762498b8f0.woff2", bytes: 1_145_952, fallback: '"Songti SC", serif' },
  { key: "ihei", label: "霞鹜新晰黑", shortLabel: "新晰黑", family: "Quorvale Hei", file: "ihei-60c5618e5efe.woff2", bytes: 818_760, fallback: '"PingFang SC", sans-serif' },
  { key: "scp", label: "Source Code Pro", shortLabel: "Code Pro", family: "Quorvale Mono", file: "scp-6467dc665cf8.woff2", bytes: 6_300, fallback: '"PingFang SC", monospace' },
];

export const IMPORTED_PREFIX = "imp_";

export function isImportedKey(key: string): boolean {
  return key.startsWith(IMPORTED_PREFIX);
}

export function catalogFont(key: string): CatalogFont | undefined {
  return CATALOG_FONTS.find((f) => f.key === key);
}

export function systemFamily(key: string): SystemFamily | undefined {
  return SYSTEM_FAMILIES.find((f) => f.key === key);
}

/** The quoted family names of a stack, in order. */
export function quotedFamilies(stack: string): string[] {
  return [...stack.matchAll(/"([^"]+)"/g)].map((m) => m[1]);
}

declare const __QV_FONT_HOST__: string | undefined;

declare global {
  interface Window {
    /** Set by test builds of the shell only, to point a run at its own font host. */
    __QV_TEST_FONT_HOST__?: string;
  }
}

const LOOPBACK_ORIGIN = /^http:\/\/(?:127\.0\.0\.1|localhost|\[::1\]):\d+$/;

/** The font host: a build setting; a test build of the shell may name a loopback host of its own. */
export function fontHost(): string {
  const test = typeof window !== "undefined" && isShellWindow() ? window.__QV_TEST_FONT_HOST__ : undefined;
  if (typeof test === "string" && LOOPBACK_ORIGIN.test(test)) return test;
  return typeof __QV_FONT_HOST__ === "string" && __QV_FONT_HOST__ ? __QV_FONT_HOST__ : DEFAULT_FONT_HOST;
}

export function fontUrl(font: CatalogFont, host = fontHost()): string {
  return `${host.replace(/\/+$/, "")}/fonts/${font.file}`;
}
