// What the map of memo locations shows, apart from the map library: which memos, where its tiles come
// from, and the texts of a popup.
import type { Memo } from "@quorvale/proto";
import type { MapTileSettings } from "../../api/buildSetting";

/** Where the map starts, and stays without any located memo. */
export const WORLD_VIEW = { center: [48.8566, 2.3522] as [number, number], zoom: 2 };
export const MAP_HEIGHT_PX = 380;
export const CLUSTER_RADIUS_PX = 40;
export const FIT_PADDING_PX = 50;

export interface LocatedMemo {
  uid: string;
  lat: number;
  lng: number;
  displayTime: Date | undefined;
  snippet: string;
}

const finite = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n);

/** The memos that carry a usable location (a latitude and a longitude inside their ranges). */
export function locatedMemos(memos: readonly Memo[]): LocatedMemo[] {
  const out: LocatedMemo[] = [];
  for (const m of memos) {
    const at = m.location;
    if (!at || !finite(at.latitude) || !finite(at.longitude)) continue;
    if (Math.abs(at.latitude) > 90 || Math.abs(at.longitude) > 180) continue;
    const seconds = m.displayTime ? Number(m.displayTime.seconds) : NaN;
    out.push({
      uid: m.name.startsWith("memos/") ? m.name.slice("memos/".length) : m.name,
      lat: at.latitude,
      lng: at.longitude,
      displayTime: Number.isFinite(seconds) ? new Date(seconds * 1000) : undefined,
      snippet: m.snippet.trim(),
    });
  }
  return out;
}

/** The numeric id of a user name "users/<id>", for the creator filter; undefined for any other text. */
export function creatorIdOf(creator: string): string | undefined {
  const m = /^users\/(\d+)$/.exec(creator);
  return m ? m[1] : undefined;
}

/** The tile template of the theme: the build's, else the API server's own plain tiles. */
export function tileTemplate(settings: MapTileSettings, dark: boolean, apiBase: string): string {
  const own = dark ? settings.dark : settings.light;
  return own || `${apiBase.replace(/\/+$/, "")}/tiles/${dark ? "dark" : "light"}/{z}/{x}/{y}.png`;
}

/** The popup's date: the locale's date with numeric year, short month and numeric day. */
export function popupDate(date: Date | undefined, locale: string): string {
  if (!date) return "";
  return date.toLocaleDateString(locale, { year: "numeric", month: "short", day: "numeric" });
}
