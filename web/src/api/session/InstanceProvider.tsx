import { createContext, useContext, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { buildInstanceSettingName, InstanceStore, type InstanceState } from "./instanceStore";
import type { InstanceSetting } from "./types";

export { buildInstanceSettingName, INSTANCE_SETTING_PREFIX } from "./instanceStore";

export interface InstanceContextValue extends InstanceState {
  generalSetting: NonNullable<InstanceSetting["generalSetting"]>;
  memoRelatedSetting: NonNullable<InstanceSetting["memoRelatedSetting"]>;
  storageSetting: Record<string, unknown>;
  initialize: () => Promise<void>;
  fetchSetting: (key: string) => Promise<void>;
  updateSetting: (setting: InstanceSetting) => Promise<void>;
}

const InstanceContext = createContext<InstanceContextValue | null>(null);

export function InstanceProvider({ children }: { children: ReactNode }) {
  const [store] = useState(() => new InstanceStore());
  const state = useSyncExternalStore(store.subscribe, store.getState, store.getState);

  const value = useMemo<InstanceContextValue>(() => {
    const find = (key: string) => state.settings.find((s) => s.name === buildInstanceSettingName(key));
    return {
      ...state,
      generalSetting: find("GENERAL")?.generalSetting ?? {},
      memoRelatedSetting: find("MEMO_RELATED")?.memoRelatedSetting ?? {},
      storageSetting: find("STORAGE")?.storageSetting ?? {},
      initialize: store.initialize,
      fetchSetting: store.fetchSetting,
      updateSetting: store.updateSetting,
    };
  }, [state, store]);
  return <InstanceContext.Provider value={value}>{children}</InstanceContext.Provider>;
}

export function useInstance(): InstanceContextValue {
  const ctx = useContext(InstanceContext);
  if (!ctx) throw new Error("useInstance must be used within InstanceProvider");
  return ctx;
}
