// The catalog of the main destinations with the user's order and hidden list.
import { ROUTES } from "./constants";

export interface NavEntry {
  id: string;
  path: string;
  titleKey: string;
  platforms: readonly ("desktop" | "mobile")[];
}

export const NAVIGATION_CATALOG: readonly NavEntry[] = [
  { id: "memos", path: ROUTES.ROOT, titleKey: "common.memos", platforms: ["desktop", "mobile"] },
  { id: "todo", path: ROUTES.TODO, titleKey: "todo.title", platforms: ["desktop", "mobile"] },
  { id: "review", path: ROUTES.RANDOM_REVIEW, titleKey: "random-review.title", platforms: ["desktop", "mobile"] },
  { id: "walk", path: ROUTES.RANDOM_WALK, titleKey: "random-walk.title", platforms: ["desktop", "mobile"] },
  { id: "weread", path: ROUTES.WEREAD, titleKey: "weread-workspace.title", platforms: ["desktop", "mobile"] },
  { id: "insight", path: ROUTES.INSIGHT, titleKey: "insight.title", platforms: ["desktop", "mobile"] },
  { id: "attachments", path: ROUTES.ATTACHMENTS, titleKey: "common.attachments", platforms: ["desktop"] },
];

export const FIXED_NAV_ID = "memos";
export const DEFAULT_NAV_ORDER = NAVIGATION_CATALOG.map((e) => e.id);
export const FIXED_NAV_ORDER = ["memos", "review", "walk", "weread", "insight", "todo", "attachments"];

const catalogIds = new Set(DEFAULT_NAV_ORDER);

export interface NavPreference {
  order: string[];
  hidden: string[];
}

export function normalizeNavigation(storedOrder: unknown, storedHidden: unknown): NavPreference {
  const order = [FIXED_NAV_ID];
  for (const raw of Array.isArray(storedOrder) ? storedOrder : []) {
    if (typeof raw !== "string") continue;
    const id = raw.trim().toLowerCase();
    if (catalogIds.has(id) && !order.includes(id)) order.push(id);
  }
  for (const id of DEFAULT_NAV_ORDER) if (!order.includes(id)) order.push(id);
  const hidden: string[] = [];
  for (const raw of Array.isArray(storedHidden) ? storedHidden : []) {
    if (typeof raw !== "string") continue;
    const id = raw.trim().toLowerCase();
    if (catalogIds.has(id) && id !== FIXED_NAV_ID && !hidden.includes(id)) hidden.push(id);
  }
  return { order, hidden };
}

/** The order that applies: the user's on phone-sized layouts, the fixed one elsewhere. */
export function effectiveNavigation(pref: NavPreference, phoneLayout: boolean): NavPreference {
  return phoneLayout ? pref : { order: [...FIXED_NAV_ORDER], hidden: [] };
}

export function visibleDestinations(pref: NavPreference, platform: "desktop" | "mobile"): NavEntry[] {
  const out: NavEntry[] = [];
  for (const id of pref.order) {
    const e = NAVIGATION_CATALOG.find((c) => c.id === id);
    if (e && e.platforms.includes(platform) && !pref.hidden.includes(id)) out.push(e);
  }
  return out;
}

export function moveNavigation(order: readonly string[], fromId: string, toId: string): string[] | null {
  if (fromId === FIXED_NAV_ID || toId === FIXED_NAV_ID || fromId === toId) return null;
  const to = order.indexOf(toId);
  if (!order.includes(fromId) || to < 0) return null;
  const next = order.filter((id) => id !== fromId);
  next.splice(to, 0, fromId);
  return next;
}
