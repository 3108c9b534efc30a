// The workspace's arithmetic and address rules, free of React and the DOM: which columns stand side by
// side at a given width, where the object pane sits, and how each pane operation rewrites the query.

export const LIST_WIDTH_KEY = "memos-desktop-list-pane-width";
export const LIST_DEFAULT = 300;
export const LIST_MIN = 280;
export const LIST_MAX = 480;
export const LIST_STEP = 16;
/** The object pane needs at least this much beside the list to stand next to it. */
export const SPLIT_ROOM = 320;
/** Below list width plus this, an open memo asks the sidebar to collapse. */
export const COLLAPSE_ROOM = 520;

export function clampListWidth(width: number): number {
  return Math.min(LIST_MAX, Math.max(LIST_MIN, Math.round(width)));
}

/** The stored list width: missing or not a number reads as the default. */
export function readListWidth(raw: string | null | undefined): number {
  if (raw == null || raw.trim() === "") return LIST_DEFAULT;
  const n = Number(raw);
  return Number.isFinite(n) ? clampListWidth(n) : LIST_DEFAULT;
}

export type MainMode = "split" | "full" | "off";

export interface WorkspaceInput {
  windowWidth: number;
  /** What the sidebar occupies now (0 when collapsed). */
  sidebarWidth: number;
  listWidth: number;
  memoOpen: boolean;
  voice: boolean;
  desk: boolean;
}

export interface WorkspaceLayout {
  workspaceWidth: number;
  split: boolean;
  /** Whether the object pane is rendered at all. */
  present: boolean;
  main: MainMode;
  gutter: number;
  objectWidth: number;
  objectLeft: number;
  /** The host asks the sidebar to collapse (the sidebar's own rules may refuse). */
  wantsCollapse: boolean;
}

export function workspaceLayout(i: WorkspaceInput): WorkspaceLayout {
  const workspaceWidth = i.windowWidth - i.sidebarWidth;
  const split = workspaceWidth >= i.listWidth + SPLIT_ROOM;
  const present = split || i.memoOpen || i.voice;
  const main: MainMode = split ? "split" : i.memoOpen ? "off" : "full";
  return {
    workspaceWidth,
    split,
    present,
    main,
    gutter: split ? 4 : 24,
    objectWidth: split ? workspaceWidth - i.listWidth : 0,
    objectLeft: split ? i.sidebarWidth + i.listWidth : i.sidebarWidth,
    wantsCollapse: (i.memoOpen && workspaceWidth < i.listWidth + COLLAPSE_ROOM) || (i.memoOpen && i.desk),
  };
}

// ---- the address -----------------------------------------------------------------------------------

export interface PaneQuery {
  search: URLSearchParams;
  /** Replace the history entry instead of pushing one. */
  replace: boolean;
}

const idOf = (name: string) => name.replace(/^memos\//, "");

/** The memo the pane shows, as "memos/<id>", or null. */
export function paneMemoName(params: URLSearchParams): string | null {
  const id = params.get("memo");
  return id ? `memos/${id}` : null;
}

export function openInPane(current: URLSearchParams, name: string, hl?: string, opts: { clearFilters?: boolean } = {}): PaneQuery {
  const search = new URLSearchParams(current);
  const hadMemo = current.has("memo");
  search.set("memo", idOf(name));
  search.delete("voice");
  search.delete("desk");
  if (hl) search.set("hl", hl);
  else search.delete("hl");
  if (opts.clearFilters) search.delete("filter");
  return { search, replace: hadMemo };
}

export function openDesk(current: URLSearchParams, name: string): PaneQuery {
  const search = new URLSearchParams(current);
  const hadMemo = current.has("memo");
  search.set("memo", idOf(name));
  search.delete("voice");
  search.delete("hl");
  search.set("desk", "1");
  search.delete("view");
  return { search, replace: hadMemo };
}

export function openVoicePane(current: URLSearchParams): PaneQuery {
  const search = new URLSearchParams(current);
  const replace = current.has("memo") || current.get("voice") === "1";
  search.set("voice", "1");
  search.delete("memo");
  search.delete("hl");
  search.delete("desk");
  return { search, replace };
}

/** Null when there is no voice pane to close. */
export function closeVoicePane(current: URLSearchParams): PaneQuery | null {
  if (!current.has("voice")) return null;
  const search = new URLSearchParams(current);
  search.delete("voice");
  return { search, replace: false };
}

export function closePane(current: URLSearchParams, opts: { replace?: boolean } = {}): PaneQuery {
  const search = new URLSearchParams(current);
  for (const key of ["memo", "hl", "desk", "voice"]) search.delete(key);
  return { search, replace: !!opts.replace };
}

// ---- the context rail --------------------------------------------------------------------------------

export type RailTab = "relations" | "outline";
export interface RailState {
  open: boolean;
  tab: RailTab;
}
export const RAIL_OPEN_KEY = "memos-context-rail-open";
export const RAIL_TAB_KEY = "memos-context-rail-tab";
export const RAIL_CHOSEN_KEY = "memos-context-rail-chosen";

/** The rail opens at start only once the user has chosen it. */
export function readRail(get: (key: string) => string | null): RailState {
  const tab = get(RAIL_TAB_KEY);
  return {
    open: get(RAIL_CHOSEN_KEY) === "1" && get(RAIL_OPEN_KEY) === "1",
    tab: tab === "relations" || tab === "outline" ? tab : "relations",
  };
}

/** Choosing the shown tab toggles the rail; choosing another opens the rail on it. */
export function switchRail(state: RailState, tab: RailTab): RailState {
  return tab === state.tab ? { open: !state.open, tab } : { open: true, tab };
}

// ---- a double click across the list and the pane --------------------------------------------------------

export interface CardClick {
  name: string;
  x: number;
  y: number;
  time: number;
}
export const EDIT_PRESS_MS = 350;
export const EDIT_PRESS_PX = 10;

/** A press that completes a double click on a card opens the memo for editing. */
export function pressEditsMemo(click: CardClick | null, press: { x: number; y: number; time: number }, deskShown: boolean): boolean {
  if (!click || deskShown) return false;
  if (press.time - click.time > EDIT_PRESS_MS || press.time < click.time) return false;
  return Math.hypot(press.x - click.x, press.y - click.y) <= EDIT_PRESS_PX;
}
