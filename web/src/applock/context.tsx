// React's view of the page's app lock: `useAppLock` reads the store through the provider.
import { createContext, useContext, useEffect, useSyncExternalStore, type ReactNode } from "react";
import type { AppLockSnapshot, AppLockStore, ConfigureResult, UnlockResult } from "./store";

export interface AppLockValue extends AppLockSnapshot {
  getCooldownRemainingMs(): number;
  lock(): void;
  unlock(pin: string): Promise<UnlockResult>;
  clearCredentialAndStorage(): Promise<void>;
  configurePin(pin: string): Promise<ConfigureResult>;
  verifyOnDevice(pin: string): ReturnType<AppLockStore["verifyOnDevice"]>;
}

const AppLockContext = createContext<AppLockStore | null>(null);

/** Gives its children the page's app lock, reconciled with the server once it has been read. */
export function AppLockProvider({ store, children }: { store: AppLockStore; children: ReactNode }) {
  useEffect(() => {
    void store.reconcile();
  }, [store]);
  return <AppLockContext.Provider value={store}>{children}</AppLockContext.Provider>;
}

export function useAppLock(): AppLockValue {
  const store = useContext(AppLockContext);
  if (!store) throw new Error("useAppLock must be used within AppLockProvider");
  const s = useSyncExternalStore(store.subscribe, store.snapshot, store.snapshot);
  return {
    ...s,
    getCooldownRemainingMs: store.getCooldownRemainingMs,
    lock: store.lock,
    unlock: (pin) => store.unlock(pin),
    clearCredentialAndStorage: () => store.clearCredentialAndStorage(),
    configurePin: (pin) => store.configurePin(pin),
    verifyOnDevice: (pin) => store.verifyOnDevice(pin),
  };
}
