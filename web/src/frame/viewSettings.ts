// List view settings kept on the device ("memos-view-setting"); every field is checked on load.
export const VIEW_SETTING_KEY = "memos-view-setting";

export interface ViewSettings {
  orderByTimeAsc: boolean;
  layout: "LIST" | "MASONRY";
  density: "comfortable" | "compact";
  motionIntensity: "normal" | "gentle";
  sortField: "createTime" | "updateTime";
  dateGrouping: boolean;
}

export type ViewMode = "list" | "masonry" | "timeline";

export const DEFAULT_VIEW_SETTINGS: ViewSettings = {
  orderByTimeAsc: false,
  layout: "LIST",
  density: "comfortable",
  motionIntensity: "normal",
  sortField: "createTime",
  dateGrouping: false,
};

const oneOf = <T extends string>(v: unknown, allowed: readonly T[], d: T): T =>
  allowed.includes(v as T) ? (v as T) : d;
const bool = (v: unknown, d: boolean) => (typeof v === "boolean" ? v : d);

export function validateViewSettings(raw: unknown): ViewSettings {
  const o = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
  const d = DEFAULT_VIEW_SETTINGS;
  return {
    orderByTimeAsc: bool(o.orderByTimeAsc, d.orderByTimeAsc),
    layout: oneOf(o.layout, ["LIST", "MASONRY"] as const, d.layout),
    density: oneOf(o.density, ["comfortable", "compact"] as const, d.density),
    motionIntensity: oneOf(o.motionIntensity, ["normal", "gentle"] as const, d.motionIntensity),
    sortField: oneOf(o.sortField, ["createTime", "updateTime"] as const, d.sortField),
    dateGrouping: bool(o.dateGrouping, d.dateGrouping),
  };
}

export function viewModeOf(s: ViewSettings): ViewMode {
  if (s.layout === "MASONRY") return "masonry";
  return s.dateGrouping ? "timeline" : "list";
}

export function withViewMode(s: ViewSettings, mode: ViewMode): ViewSettings {
  if (mode === "masonry") return { ...s, layout: "MASONRY" };
  return { ...s, layout: "LIST", dateGrouping: mode === "timeline" };
}

export function resetView(s: ViewSettings): ViewSettings {
  const d = DEFAULT_VIEW_SETTINGS;
  return { ...s, orderByTimeAsc: d.orderByTimeAsc, layout: d.layout, sortField: d.sortField, dateGrouping: d.dateGrouping };
}

export function loadViewSettings(): ViewSettings {
  try {
    const raw = localStorage.getItem(VIEW_SETTING_KEY);
    return validateViewSettings(raw ? JSON.parse(raw) : {});
  } catch (e) {
    console.warn("Failed to load view settings from localStorage:", e);
    return { ...DEFAULT_VIEW_SETTINGS };
  }
}

export function persistViewSettings(s: ViewSettings): void {
  try {
    localStorage.setItem(VIEW_SETTING_KEY, JSON.stringify(s));
  } catch (e) {
    console.warn("Failed to persist view settings:", e);
  }
}
