import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import {
  loadViewSettings,
  persistViewSettings,
  resetView,
  viewModeOf,
  withViewMode,
  type ViewMode,
  type ViewSettings,
} from "./viewSettings";

export interface PreviewState {
  open: boolean;
  items: unknown[];
  index: number;
}

export interface ViewContextValue extends ViewSettings {
  viewMode: ViewMode;
  update: (patch: Partial<ViewSettings>) => void;
  toggleSortOrder: () => void;
  setViewMode: (mode: ViewMode) => void;
  resetView: () => void;
  preview: PreviewState;
  openPreview: (items: unknown[], index: number) => void;
  closePreview: () => void;
  setPreviewIndex: (index: number) => void;
}

const ViewContext = createContext<ViewContextValue | null>(null);
const closedPreview: PreviewState = { open: false, items: [], index: 0 };

export function ViewProvider({ children }: { children: ReactNode }) {
  const [settings, setSettings] = useState<ViewSettings>(loadViewSettings);
  const [preview, setPreview] = useState<PreviewState>(closedPreview);

  const change = useCallback((fn: (s: ViewSettings) => ViewSettings) => {
    setSettings((s) => {
      const next = fn(s);
      persistViewSettings(next);
      return next;
    });
  }, []);

  const value = useMemo<ViewContextValue>(
    () => ({
      ...settings,
      viewMode: viewModeOf(settings),
      update: (patch) => change((s) => ({ ...s, ...patch })),
      toggleSortOrder: () => change((s) => ({ ...s, orderByTimeAsc: !s.orderByTimeAsc })),
      setViewMode: (mode) => change((s) => withViewMode(s, mode)),
      resetView: () => change(resetView),
      preview,
      openPreview: (items, index) => setPreview({ open: true, items, index }),
      closePreview: () => setPreview(closedPreview),
      setPreviewIndex: (index) => setPreview((p) => ({ ...p, index })),
    }),
    [settings, preview, change],
  );
  return <ViewContext.Provider value={value}>{children}</ViewContext.Provider>;
}

export function useView(): ViewContextValue {
  const ctx = useContext(ViewContext);
  if (!ctx) throw new Error("useView must be used within ViewProvider");
  return ctx;
}
