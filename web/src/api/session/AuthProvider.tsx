import { createContext, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { setAppBadge } from "../../platform/native";
import {
  AUTH_GENERAL_SETTING_UPDATED_EVENT,
  AUTH_SESSION_REJECTED_EVENT,
  AuthStore,
  updateUserGeneralSetting,
  type AuthState,
  type AuthStoreDeps,
} from "./authStore";
import type { User, UserGeneralSetting } from "./types";

export { AUTH_GENERAL_SETTING_UPDATED_EVENT, AUTH_SESSION_REJECTED_EVENT } from "./authStore";

export interface AuthContextValue extends AuthState {
  initialize: () => Promise<void>;
  logout: () => Promise<void>;
  refetchSettings: () => Promise<void>;
  completeSignIn: (user: User) => Promise<void>;
  refreshCurrentUser: () => Promise<void>;
}

export const AuthContext = createContext<AuthContextValue | null>(null);

function systemTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone ?? "";
  } catch {
    return "";
  }
}

/** Keeps the user's time zone setting in step with this device's. */
function TimezoneSync({ userName, general }: { userName?: string; general?: UserGeneralSetting }) {
  const attempted = useRef<string | undefined>(undefined);
  useEffect(() => {
    if (!userName || !general) return;
    // The first time-zone lookup costs a good part of a frame: keep it off the first paint.
    const run = () => {
      const zone = systemTimeZone();
      if (!zone || zone === general.timezone || zone === attempted.current) return;
      attempted.current = zone;
      updateUserGeneralSetting(userName, { timezone: zone }, ["timezone"]).catch(() => {
        attempted.current = undefined;
      });
    };
    if (typeof window.requestIdleCallback === "function") {
      const id = window.requestIdleCallback(run, { timeout: 2_000 });
      return () => window.cancelIdleCallback(id);
    }
    const id = window.setTimeout(run, 0);
    return () => window.clearTimeout(id);
  }, [userName, general]);
  return null;
}

/** What a change of the signed-in user does to the rest of the page; the frame supplies it. */
export type SessionHooks = Required<Pick<AuthStoreDeps, "setLocalStoreUser" | "clearAppLock">> & Pick<AuthStoreDeps, "prefetchAvatar">;

export function AuthProvider({ children, hooks }: { children: ReactNode; hooks: SessionHooks }) {
  const queryClient = useQueryClient();
  const [store] = useState(
    () =>
      new AuthStore({
        cache: queryClient,
        setLocalStoreUser: (name) => hooks.setLocalStoreUser(name),
        clearAppLock: () => hooks.clearAppLock(),
        setAppBadge: (n) => void setAppBadge(n, false),
        prefetchAvatar: (address) => hooks.prefetchAvatar?.(address),
      }),
  );
  const state = useSyncExternalStore(store.subscribe, store.getState, store.getState);

  useEffect(() => {
    const onRejected = () => store.onSessionRejected();
    const onGeneral = (e: Event) => {
      const detail = (e as CustomEvent<UserGeneralSetting>).detail;
      if (detail && typeof detail === "object") store.onGeneralSettingUpdated(detail);
    };
    window.addEventListener(AUTH_SESSION_REJECTED_EVENT, onRejected);
    window.addEventListener(AUTH_GENERAL_SETTING_UPDATED_EVENT, onGeneral);
    return () => {
      window.removeEventListener(AUTH_SESSION_REJECTED_EVENT, onRejected);
      window.removeEventListener(AUTH_GENERAL_SETTING_UPDATED_EVENT, onGeneral);
    };
  }, [store]);

  const value = useMemo<AuthContextValue>(
    () => ({
      ...state,
      initialize: store.initialize,
      logout: store.logout,
      refetchSettings: store.refetchSettings,
      completeSignIn: store.completeSignIn,
      refreshCurrentUser: store.refreshCurrentUser,
    }),
    [state, store],
  );
  return (
    <AuthContext.Provider value={value}>
      <TimezoneSync userName={state.currentUser?.name} general={state.userGeneralSetting} />
      {children}
    </AuthContext.Provider>
  );
}

export function useAuth(): AuthContextValue {
  const ctx = useContext(AuthContext);
  if (!ctx) throw new Error("useAuth must be used within AuthProvider");
  return ctx;
}

export function useCurrentUser(): User | undefined {
  return useAuth().currentUser;
}
