// Which kind of page this is (plain browser, the desktop shell, a phone shell), decided once per load.
// Every other module asks here instead of testing user agents itself.
import { currentWindowLabel } from "./bridge";

export type AppPlatform = "harmony" | "ios" | "android" | "desktop" | "web";
export type UpdateChannel = "shell-updater" | "store-page" | "apk-manifest" | "none";
export type NoteWindowMode = "browser" | "native" | "none";

declare global {
  interface Window {
    __QUORVALE_HARMONY__?: boolean;
  }
}

export const SHELL_PROTOCOL = "app:";

export function isShellWindow(): boolean {
  if (typeof window === "undefined") return false;
  if (window.__QV_BRIDGE__) return true;
  try {
    return window.location.protocol === SHELL_PROTOCOL;
  } catch {
    return false;
  }
}

export function isIOSLikeUserAgent(userAgent: string, maxTouchPoints: number): boolean {
  const ua = userAgent.toLowerCase();
  if (ua.includes("iphone") || ua.includes("ipad") || ua.includes("ipod")) return true;
  return ua.includes("macintosh") && maxTouchPoints > 1;
}

export function resolveAppPlatform(
  insideShell: boolean,
  userAgent: string,
  maxTouchPoints: number,
  harmony: boolean,
): AppPlatform {
  if (harmony) return "harmony";
  if (!insideShell) return "web";
  if (isIOSLikeUserAgent(userAgent, maxTouchPoints)) return "ios";
  if (userAgent.toLowerCase().includes("android")) return "android";
  return "desktop";
}

function navigatorValues(): { ua: string; touch: number } {
  if (typeof navigator === "undefined") return { ua: "", touch: 0 };
  return { ua: navigator.userAgent ?? "", touch: navigator.maxTouchPoints ?? 0 };
}

const nav = navigatorValues();
const insideShellAtLoad = isShellWindow();
const harmonyAtLoad = typeof window !== "undefined" && window.__QUORVALE_HARMONY__ === true;

export const platform: AppPlatform = resolveAppPlatform(insideShellAtLoad, nav.ua, nav.touch, harmonyAtLoad);

const macUa = /macintosh|mac os x/i.test(nav.ua);

export const isNativeShell = insideShellAtLoad || platform === "harmony";
export const isDesktopShell = insideShellAtLoad && platform === "desktop";
/** The desktop shell on a Mac. On Linux the shell never claims to be a Mac, so this stays false there. */
export const isMacDesktop = platform === "desktop" && macUa;
export const isMacUserAgent = macUa && !isIOSLikeUserAgent(nav.ua, nav.touch);
export const isPhone = platform === "ios" || platform === "android" || platform === "harmony";
export const isDesktopOrWeb = platform === "desktop" || platform === "web";
export const isAppleStyle = platform === "ios" || isMacDesktop;

export function isWindowsMainWindow(): boolean {
  return platform === "desktop" && /windows/i.test(nav.ua) && currentWindowLabel() === "main";
}

export function updateChannelFor(p: AppPlatform, insideShell: boolean): UpdateChannel {
  if (!insideShell) return "none";
  if (p === "desktop") return "shell-updater";
  if (p === "ios") return "store-page";
  if (p === "android") return "apk-manifest";
  return "none";
}

export const updateChannel: UpdateChannel = updateChannelFor(platform, insideShellAtLoad);
export const hasUpdateChannel = updateChannel !== "none";

export function noteWindowModeFor(p: AppPlatform, insideShell: boolean): NoteWindowMode {
  if (p === "web") return "browser";
  if (p === "desktop") return insideShell ? "native" : "browser";
  return "none";
}

export const noteWindowMode: NoteWindowMode = noteWindowModeFor(platform, insideShellAtLoad);

export const BREAKPOINTS = { sm: 640, md: 768, lg: 1024 } as const;
