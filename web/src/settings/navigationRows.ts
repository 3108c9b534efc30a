// The rows of the navigation editor: the entries a phone offers, in the user's order, each with what the
// tab bar makes of it.
import { FIXED_NAV_ID, NAVIGATION_CATALOG, type NavEntry, type NavPreference } from "../frame/routes/navigation";

export type NavStatus = "fixed" | "hidden" | "bottom-tab" | "more";

export interface NavRow {
  entry: NavEntry;
  status: NavStatus;
}

export function navigationRows(pref: NavPreference): NavRow[] {
  const rows: NavRow[] = [];
  let visibleSeen = 0;
  for (const id of pref.order) {
    const entry = NAVIGATION_CATALOG.find((e) => e.id === id);
    if (!entry || !entry.platforms.includes("mobile")) continue;
    let status: NavStatus;
    if (id === FIXED_NAV_ID) status = "fixed";
    else if (pref.hidden.includes(id)) status = "hidden";
    else status = visibleSeen === 1 ? "bottom-tab" : "more";
    if (status !== "hidden") visibleSeen++;
    rows.push({ entry, status });
  }
  return rows;
}

/** The tabs the phone's bar shows: the first two visible entries, then "more". */
export function previewTabs(pref: NavPreference): string[] {
  const visible = navigationRows(pref).filter((r) => r.status !== "hidden").map((r) => r.entry.id);
  return [...visible.slice(0, 2), "more"];
}

export function toggleHidden(hidden: readonly string[], id: string, visible: boolean): string[] {
  if (id === FIXED_NAV_ID) return [...hidden];
  return visible ? hidden.filter((h) => h !== id) : hidden.includes(id) ? [...hidden] : [...hidden, id];
}
