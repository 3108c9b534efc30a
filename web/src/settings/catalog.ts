// The settings catalog: which sections each host lists, which section and anchor each opening event asks
// for, and how the settings page reads its address. Plain data and rules, shared by the panel and the page.

/** Sections in display order, with the hosts that list them. */
const CATALOG: readonly { id: string; panel: boolean; page: boolean }[] = [
  { id: "preference", panel: true, page: true },
  { id: "theme", panel: true, page: true },
  { id: "templates", panel: true, page: true },
  { id: "reading-sync", panel: true, page: true },
  { id: "daily-review", panel: true, page: true },
  { id: "web-clip", panel: false, page: true },
  { id: "data-export", panel: true, page: true },
  { id: "my-account", panel: true, page: true },
  { id: "inbox", panel: false, page: true },
  { id: "statistics", panel: true, page: true },
  { id: "keyboard-shortcuts", panel: true, page: false },
  { id: "developer", panel: true, page: true },
  { id: "about", panel: true, page: true },
];

export const ADMIN_SECTIONS = ["member", "ops-stats", "system", "memo-related", "storage", "sso", "ai-tags", "notification", "feedback"] as const;

export type SettingsHost = "panel" | "page";

export function sectionsFor(host: SettingsHost, role: string | undefined): { user: string[]; admin: string[] } {
  return {
    user: CATALOG.filter((s) => s[host]).map((s) => s.id),
    admin: role === "ADMIN" ? [...ADMIN_SECTIONS] : [],
  };
}

/** The anchors a section scrolls to, by the id of the element that carries them. */
export const ANCHOR_ELEMENT_IDS: Readonly<Record<string, string>> = {
  navigation: "navigation-settings",
  "app-lock": "app-lock",
  "about-contact": "about-contact",
};

/** The window events that open the panel, each with the section and anchor it lands on. */
export const PANEL_OPEN_EVENTS: readonly { event: string; section: string; anchor?: string }[] = [
  { event: "open-setting-panel", section: "preference" },
  { event: "open-setting-panel-insight-delivery", section: "preference" },
  { event: "open-setting-panel-daily-review", section: "daily-review" },
  { event: "open-setting-panel-about", section: "about", anchor: "about-contact" },
  { event: "open-setting-panel-data-export", section: "data-export" },
  { event: "open-setting-panel-import", section: "data-export" },
  { event: "open-setting-panel-keyboard-shortcuts", section: "keyboard-shortcuts" },
  { event: "open-setting-panel-app-lock", section: "my-account", anchor: "app-lock" },
];

export const PANEL_CLOSE_EVENT = "close-setting-panel";

/**
 * What "/setting?section=...&anchor=..." shows. "navigation" is the preference section at the navigation
 * editor; a missing or unknown section, or an administrators' one for anybody else, is the account.
 */
export function resolvePageTarget(section: string | null, anchor: string | null, role: string | undefined): { section: string; anchor?: string } {
  if (section === "navigation") return { section: "preference", anchor: "navigation" };
  const { user, admin } = sectionsFor("page", role);
  const id = section && (user.includes(section) || admin.includes(section)) ? section : "my-account";
  return anchor ? { section: id, anchor } : { section: id };
}
