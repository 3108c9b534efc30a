// Texts of the me page and the user profile that are plain rules.
import { ADMIN_SECTIONS } from "../settings/catalog";

/** The statistics row's sublabel: memos, distinct tags and days used, "" while the statistics load. */
export function statsSublabel(stats: { total: number; tags: number; days: number } | undefined, words: { memos: string; tags: string; days: string }): string {
  if (!stats) return "";
  return [`${stats.total} ${words.memos}`, `${stats.tags} ${words.tags}`, `${stats.days} ${words.days}`].join(" · ");
}

/** The address a profile's share button copies. */
export function profileShareUrl(origin: string, username: string): string {
  return `${origin}/u/${encodeURIComponent(username)}`;
}

/** The settings sections the me page's admin group leads to, for an administrator only. */
export function adminRows(role: string | undefined): readonly string[] {
  return role === "ADMIN" ? ADMIN_SECTIONS : [];
}

export const settingsAddress = (section: string) => `/setting?section=${section}`;
