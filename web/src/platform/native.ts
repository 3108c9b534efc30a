// Native actions routed per platform. Each catches its own errors, logs a warning and never throws.
import { invoke } from "./bridge";
import { isDesktopShell, isShellWindow, platform } from "./platform";

interface HarmonyBridge {
  appVersion?: () => string | Promise<string>;
  hasMicPermission?: () => boolean | Promise<boolean>;
  openExternal?: (url: string) => boolean | Promise<boolean>;
  openAppSettings?: () => void | Promise<void>;
  exitApp?: () => void | Promise<void>;
}

declare global {
  interface Window {
    quorvaleNative?: HarmonyBridge;
  }
}

function harmonyBridge(): HarmonyBridge | undefined {
  return typeof window !== "undefined" ? window.quorvaleNative : undefined;
}

export async function openExternal(url: string): Promise<void> {
  if (typeof url !== "string" || !(url.startsWith("http://") || url.startsWith("https://"))) return;
  const harmony = harmonyBridge();
  if (platform === "harmony" || harmony) {
    if (!harmony?.openExternal) {
      console.warn("[native] openExternal: harmony shell missing, cannot open url");
      return;
    }
    try {
      const ok = await harmony.openExternal(url);
      if (ok === false) console.warn("[native-bridge] harmony openExternal rejected");
    } catch (e) {
      console.warn("[native-bridge] harmony openExternal rejected", e);
    }
    return;
  }
  if (isShellWindow()) {
    try {
      await invoke("plugin:opener|open_url", { url });
    } catch (e) {
      console.warn("[native] openExternal: openUrl failed", e);
    }
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}

export async function openMailto(address: string): Promise<void> {
  const url = `mailto:${address}`;
  if (isShellWindow()) {
    try {
      await invoke("plugin:opener|open_url", { url });
    } catch (e) {
      console.warn("[native] openMailto: openUrl failed", e);
    }
    return;
  }
  window.location.href = url;
}

/**
 * The system's microphone privacy pane. Linux has no such pane to open from a URL, so the desktop
 * shell offers nothing here (see canOpenAppSettings).
 */
export async function openAppSettings(): Promise<void> {
  try {
    if (platform === "ios") await invoke("plugin:opener|open_url", { url: "app-settings:" });
    else if (platform === "android") await invoke("plugin:edge-to-edge|open_app_settings", {});
    else if (platform === "harmony") {
      const h = harmonyBridge();
      if (!h?.openAppSettings) console.warn("[native] openAppSettings: shell too old, method missing");
      else await h.openAppSettings();
    }
  } catch {
    // ignored: the caller has nothing better to offer
  }
}

export function canOpenAppSettings(): boolean {
  if (platform === "android") return true;
  if (platform === "harmony") return !!harmonyBridge()?.openAppSettings;
  return false;
}

let versionPromise: Promise<string | null> | undefined;

export function nativeAppVersion(): Promise<string | null> {
  if (platform === "harmony") {
    const h = harmonyBridge();
    return Promise.resolve(h?.appVersion ? h.appVersion() : null).catch(() => null);
  }
  if (!isShellWindow()) return Promise.resolve(null);
  versionPromise ??= invoke<string>("plugin:app|version", {}).catch((e) => {
    console.warn("[native] nativeAppVersion: getVersion failed", e);
    versionPromise = undefined;
    return null;
  });
  return versionPromise;
}

export async function hasMicPermission(): Promise<boolean | null> {
  try {
    if (platform === "android") return await invoke<boolean>("plugin:edge-to-edge|has_mic_permission", {});
    if (platform === "harmony") {
      const h = harmonyBridge();
      return h?.hasMicPermission ? await h.hasMicPermission() : null;
    }
  } catch (e) {
    console.warn("[native] hasMicPermission failed", e);
  }
  return null;
}

export async function setAppBadge(count: number, prompt: boolean): Promise<void> {
  if (platform !== "ios") return;
  try {
    await invoke("plugin:edge-to-edge|set_badge", { count: Math.max(0, Math.floor(count)), prompt });
  } catch (e) {
    console.warn("[native] setAppBadge failed", e);
  }
}

export async function exitApp(): Promise<void> {
  try {
    if (isDesktopShell) await invoke("plugin:process|exit", { code: 0 });
    else if (platform === "harmony") await harmonyBridge()?.exitApp?.();
    else console.warn("[native] exitApp: no-op on web");
  } catch (e) {
    console.warn("[native] exitApp failed", e);
  }
}

const BARE_HOST = /^(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63}(?::\d{1,5})?(?:[/?#]\S*)?$/i;

export function normalizeExternalUrl(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const text = value.trim();
  if (!text) return null;
  if (/^https?:\/\//i.test(text)) {
    try {
      const u = new URL(text);
      return u.protocol === "http:" || u.protocol === "https:" ? text : null;
    } catch {
      return null;
    }
  }
  if (BARE_HOST.test(text)) return `https://${text}`;
  return null;
}

export async function openExternalLink(value: unknown): Promise<void> {
  const url = normalizeExternalUrl(value);
  if (url !== null) await openExternal(url);
}
