// The translation instance: three languages, one lazily loaded bundle each, simplified Chinese as
// the last resort. Message keys are "namespace.key" paths inside one resource object per language.
import i18n, { type BackendModule, type ReadCallback } from "i18next";
import { initReactI18next } from "react-i18next";

export const SUPPORTED_LOCALES = ["zh-Hans", "zh-Hant", "en"] as const;
export type Locale = (typeof SUPPORTED_LOCALES)[number];
export const DEFAULT_LOCALE: Locale = "zh-Hans";
export const LOCALE_STORAGE_KEY = "memos-locale";

export const FALLBACK_LNG: Record<string, string[]> = {
  "zh-HK": ["zh-Hant", "en"],
  "zh-TW": ["zh-Hant", "en"],
  zh: ["zh-Hans", "en"],
  default: ["zh-Hans"],
};

export function isSupportedLocale(code: unknown): code is Locale {
  return typeof code === "string" && (SUPPORTED_LOCALES as readonly string[]).includes(code);
}

export function mapToSupported(code: string): Locale {
  if (isSupportedLocale(code)) return code;
  if (Object.prototype.hasOwnProperty.call(FALLBACK_LNG, code) && code !== "default") {
    const first = FALLBACK_LNG[code][0];
    if (isSupportedLocale(first)) return first;
  }
  const two = code.slice(0, 2);
  if (isSupportedLocale(two)) return two;
  const same = SUPPORTED_LOCALES.find((l) => l.slice(0, 2) === two);
  return same ?? DEFAULT_LOCALE;
}

const loaders: Record<Locale, () => Promise<{ default: Record<string, unknown> }>> = {
  "zh-Hans": () => import("./bundles/zh-Hans"),
  "zh-Hant": () => import("./bundles/zh-Hant"),
  en: () => import("./bundles/en"),
};

export function loadLanguageResource(code: string): Promise<Record<string, unknown>> {
  return loaders[mapToSupported(code)]().then((m) => m.default);
}

const lazyBackend: BackendModule = {
  type: "backend",
  init() {},
  read(language: string, _namespace: string, callback: ReadCallback) {
    loadLanguageResource(language).then(
      (res) => callback(null, res as never),
      (err) => {
        console.error(`[i18n] failed to load language ${language}:`, err);
        callback(err as Error, false);
      },
    );
  },
};

let initPromise: Promise<unknown> | undefined;

export function initI18n(): Promise<unknown> {
  initPromise ??= i18n
    .use(lazyBackend)
    .use(initReactI18next)
    .init({
      // A function, so that "zh-Hans" and "zh-Hant" do not borrow the list of their language part "zh".
      fallbackLng: (code: string) => FALLBACK_LNG[code] ?? FALLBACK_LNG.default,
      load: "currentOnly",
      ns: ["translation"],
      defaultNS: "translation",
      nsSeparator: false,
      keySeparator: ".",
      interpolation: { escapeValue: false },
      returnNull: false,
      react: { useSuspense: false },
      initAsync: true,
      showSupportNotice: false,
    });
  return initPromise;
}

function storageGet(): string | null {
  try {
    return localStorage.getItem(LOCALE_STORAGE_KEY);
  } catch {
    return null;
  }
}

export function storedLocale(): Locale | null {
  const v = storageGet();
  return isSupportedLocale(v) ? v : null;
}

function systemLanguage(): string {
  return typeof navigator !== "undefined" && navigator.language ? navigator.language : DEFAULT_LOCALE;
}

/** Switches the page's language (an unsupported code maps the system language) and remembers it. */
export async function setLocale(code: string): Promise<Locale> {
  const next = isSupportedLocale(code) ? code : mapToSupported(systemLanguage());
  try {
    localStorage.setItem(LOCALE_STORAGE_KEY, next);
  } catch {
    // remembered for this page only
  }
  await initI18n();
  await i18n.changeLanguage(next);
  return next;
}

export function currentLocale(): Locale {
  return mapToSupported(i18n.resolvedLanguage ?? i18n.language ?? DEFAULT_LOCALE);
}

export function localeDisplayName(code: string): string {
  try {
    const name = new Intl.DisplayNames([code], { type: "language" }).of(code);
    if (name) return name.charAt(0).toLocaleUpperCase(code) + name.slice(1);
  } catch {
    // no language-name service for this code
  }
  return code;
}

const RTL = new Set(["ar", "fa"]);

export function applyDocumentLanguage(code: string): void {
  const root = document.documentElement;
  root.setAttribute("lang", code);
  root.setAttribute("dir", RTL.has(code) ? "rtl" : "ltr");
}

i18n.on("languageChanged", (lng) => {
  if (typeof document !== "undefined") applyDocumentLanguage(lng);
});

export const t = (key: string, params?: Record<string, unknown>): string => String(i18n.t(key, params as never));

export { i18n };
