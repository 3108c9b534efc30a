import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { sessionBackend } from "./backend";
import { readInstanceSnapshot, writeInstanceSnapshot } from "./startupCache";
import type { InstanceProfile, InstanceSetting } from "./types";

export const INSTANCE_SETTING_PREFIX = "instance/settings/";

export function buildInstanceSettingName(key: string): string {
  return `${INSTANCE_SETTING_PREFIX}${key}`;
}

interface InstanceState {
  profile: InstanceProfile;
  settings: InstanceSetting[];
  isInitialized: boolean;
  isLoading: boolean;
  hasError: boolean;
}

export interface InstanceContextValue extends InstanceState {
  generalSetting: NonNullable<InstanceSetting["generalSetting"]>;
  memoRelatedSetting: NonNullable<InstanceSetting["memoRelatedSetting"]>;
  storageSetting: Record<string, unknown>;
  initialize: () => Promise<void>;
}

const InstanceContext = createContext<InstanceContextValue | null>(null);

const ATTEMPTS = 3;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function upsert(list: InstanceSetting[], s: InstanceSetting): InstanceSetting[] {
  return [...list.filter((x) => x.name !== s.name), s];
}

export function InstanceProvider({ children }: { children: ReactNode }) {
  const [snapshot] = useState(readInstanceSnapshot);
  const [state, setState] = useState<InstanceState>(() =>
    snapshot
      ? { profile: snapshot.profile, settings: snapshot.settings, isInitialized: true, isLoading: true, hasError: false }
      : { profile: {}, settings: [], isInitialized: false, isLoading: false, hasError: false },
  );

  const initialize = useCallback(async () => {
    setState((s) => ({ ...s, isLoading: true }));
    const backend = sessionBackend();
    for (let attempt = 1; attempt <= ATTEMPTS; attempt++) {
      try {
        const [profile, general, memoRelated] = await Promise.all([
          backend.getInstanceProfile(),
          backend.getInstanceSetting(buildInstanceSettingName("GENERAL")),
          backend.getInstanceSetting(buildInstanceSettingName("MEMO_RELATED")),
        ]);
        setState((s) => {
          const settings = upsert(upsert(s.settings, general), memoRelated);
          writeInstanceSnapshot({ profile, settings });
          return { profile, settings, isInitialized: true, isLoading: false, hasError: false };
        });
        return;
      } catch (e) {
        if (attempt === ATTEMPTS) {
          console.warn("[instance] initialisation failed:", e);
          setState((s) => ({ ...s, isInitialized: true, isLoading: false, hasError: !snapshot }));
          return;
        }
        await sleep(300 * attempt);
      }
    }
  }, [snapshot]);

  const value = useMemo<InstanceContextValue>(() => {
    const find = (key: string) => state.settings.find((s) => s.name === buildInstanceSettingName(key));
    return {
      ...state,
      generalSetting: find("GENERAL")?.generalSetting ?? {},
      memoRelatedSetting: find("MEMO_RELATED")?.memoRelatedSetting ?? {},
      storageSetting: find("STORAGE")?.storageSetting ?? {},
      initialize,
    };
  }, [state, initialize]);
  return <InstanceContext.Provider value={value}>{children}</InstanceContext.Provider>;
}

export function useInstance(): InstanceContextValue {
  const ctx = useContext(InstanceContext);
  if (!ctx) throw new Error("useInstance must be used within InstanceProvider");
  return ctx;
}
