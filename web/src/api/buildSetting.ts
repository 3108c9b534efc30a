// The API origin and the font host as build settings. Read by the Vite configuration at build time; kept free of
// browser globals so that Node can load it.

import settings from "../../../build-settings.json";

export const DEFAULT_API_BASE: string = settings.apiBase;
/** Where the downloadable fonts are fetched from ("/fonts/" and the file name under it). */
export const DEFAULT_FONT_HOST: string = settings.fontHost;
/** The client version the server reads to decide what it offers (the shell's version too). */
export const CLIENT_VERSION: string = settings.version;

function isLoopback(host: string): boolean {
  return host === "localhost" || host === "[::1]" || /^127(?:\.\d{1,3}){3}$/.test(host);
}

/**
 * Checks QV_API_BASE: an absolute http(s) origin without path, query or trailing slash. Plain http is
 * accepted only for loopback hosts, so that a build can never send tokens to a remote server in clear.
 */
export function apiBaseSetting(value: string | undefined): string {
  return originSetting("QV_API_BASE", value, DEFAULT_API_BASE);
}

/** Checks QV_FONT_HOST by the same rules: fonts come from a fixed origin, in clear only on loopback. */
export function fontHostSetting(value: string | undefined): string {
  return originSetting("QV_FONT_HOST", value, DEFAULT_FONT_HOST);
}

function originSetting(name: string, value: string | undefined, fallback: string): string {
  const text = (value ?? "").trim();
  if (!text) return fallback;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new Error(`${name} is not a URL: ${JSON.stringify(text)}`);
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") throw new Error(`${name} must be http(s): ${text}`);
  if (url.origin !== text) throw new Error(`${name} must be a bare origin such as https://api.example.com, not ${text}`);
  if (url.protocol === "http:" && !isLoopback(url.hostname)) throw new Error(`${name} must use https for ${url.hostname}`);
  return url.origin;
}

/** The deployment's own addresses shown by the settings' about section. */
export const ABOUT_LINKS: {
  privacy: string;
  terms: string;
  website: string;
  social: string;
  supportEmail: string;
  qr: { wechatMp: string; wechatHelper: string; xhs: string };
} = settings.about;

/** The map's tile addresses and the attribution line a tile provider may require. */
export interface MapTileSettings {
  /** Address templates with "{z}", "{x}" and "{y}"; empty: the API server's own plain tiles. */
  light: string;
  dark: string;
  attribution: string;
}

/**
 * Checks QV_MAP_TILES_LIGHT, QV_MAP_TILES_DARK and QV_MAP_ATTRIBUTION. A template is an absolute http(s)
 * address holding "{z}", "{x}" and "{y}" (in clear only on loopback); both are given or neither.
 */
export function mapTileSettings(env: Record<string, string | undefined>): MapTileSettings {
  const light = (env.QV_MAP_TILES_LIGHT ?? "").trim();
  const dark = (env.QV_MAP_TILES_DARK ?? "").trim();
  if (!light !== !dark) throw new Error("QV_MAP_TILES_LIGHT and QV_MAP_TILES_DARK are set together");
  for (const [name, value] of [["QV_MAP_TILES_LIGHT", light], ["QV_MAP_TILES_DARK", dark]] as const) {
    if (!value) continue;
    if (!["{z}", "{x}", "{y}"].every((p) => value.includes(p))) throw new Error(`${name} must hold {z}, {x} and {y}: ${value}`);
    let url: URL;
    try {
      url = new URL(value.replace(/\{[a-z]\}/g, "0"));
    } catch {
      throw new Error(`${name} is not a URL: ${JSON.stringify(value)}`);
    }
    if (url.protocol !== "https:" && !(url.protocol === "http:" && isLoopback(url.hostname))) throw new Error(`${name} must use https for ${url.hostname}`);
  }
  return { light, dark, attribution: (env.QV_MAP_ATTRIBUTION ?? "").trim() };
}
