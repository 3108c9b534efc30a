// Sidebar width (kept on the device) and the collapse state machine shared by the user and the workspace.
export const SIDEBAR_WIDTH_KEY = "memos-desktop-sidebar-width";
export const SIDEBAR_DEFAULT_WIDTH = 220;
export const SIDEBAR_MIN_WIDTH = 160;
export const SIDEBAR_MAX_WIDTH = 420;
export const SIDEBAR_KEY_STEP = 16;
export const SIDEBAR_ANIMATION_MS = 220;

export function clampSidebarWidth(n: number): number {
  return Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, Math.round(n)));
}

export function parseSidebarWidth(raw: string | null | undefined): number {
  if (raw === null || raw === undefined || raw.trim() === "") return SIDEBAR_DEFAULT_WIDTH;
  const n = Number(raw);
  return Number.isFinite(n) ? clampSidebarWidth(n) : SIDEBAR_DEFAULT_WIDTH;
}

export function loadSidebarWidth(): number {
  try {
    return parseSidebarWidth(localStorage.getItem(SIDEBAR_WIDTH_KEY));
  } catch {
    return SIDEBAR_DEFAULT_WIDTH;
  }
}

export function storeSidebarWidth(width: number): void {
  try {
    localStorage.setItem(SIDEBAR_WIDTH_KEY, String(width));
  } catch {
    // the width still applies to this page
  }
}

export interface CollapseState {
  collapsed: boolean;
  autoCollapsed: boolean;
  userToggled: boolean;
}

export const INITIAL_COLLAPSE: CollapseState = { collapsed: false, autoCollapsed: false, userToggled: false };

export type CollapseAction =
  | { type: "user-toggle" }
  | { type: "user-set"; collapsed: boolean }
  | { type: "workspace-collapse" }
  | { type: "workspace-restore" };

export function collapseReducer(s: CollapseState, a: CollapseAction): CollapseState {
  switch (a.type) {
    case "user-toggle":
      return { collapsed: !s.collapsed, autoCollapsed: false, userToggled: true };
    case "user-set":
      return { collapsed: a.collapsed, autoCollapsed: false, userToggled: true };
    case "workspace-collapse":
      if (s.userToggled) return s;
      return { ...s, collapsed: true, autoCollapsed: s.autoCollapsed || !s.collapsed };
    case "workspace-restore":
      if (s.autoCollapsed) return { collapsed: false, autoCollapsed: false, userToggled: false };
      return s.userToggled ? { ...s, userToggled: false } : s;
  }
}
