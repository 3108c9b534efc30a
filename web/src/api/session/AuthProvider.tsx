import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { isAuthError, sessionBackend } from "./backend";
import { clearAuthSnapshot, readAuthSnapshot, writeAuthSnapshot } from "./startupCache";
import { clearAccessToken } from "./tokens";
import type { Shortcut, User, UserGeneralSetting } from "./types";
import { neighbours } from "../../frame/neighbours";

export const AUTH_SESSION_REJECTED_EVENT = "auth-session-rejected";
export const AUTH_GENERAL_SETTING_UPDATED_EVENT = "auth-general-setting-updated";

interface AuthState {
  currentUser: User | undefined;
  userGeneralSetting: UserGeneralSetting | undefined;
  shortcuts: Shortcut[];
  isInitialized: boolean;
  isLoading: boolean;
}

export interface AuthContextValue extends AuthState {
  initialize: () => Promise<void>;
  logout: () => Promise<void>;
  refetchSettings: () => Promise<void>;
  completeSignIn: (user: User) => Promise<void>;
}

const AuthContext = createContext<AuthContextValue | null>(null);

const signedOut: AuthState = {
  currentUser: undefined,
  userGeneralSetting: undefined,
  shortcuts: [],
  isInitialized: true,
  isLoading: false,
};

function initialState(): AuthState {
  const snap = readAuthSnapshot();
  if (!snap) return { ...signedOut, isInitialized: false };
  return {
    currentUser: snap.user,
    userGeneralSetting: snap.general ?? undefined,
    shortcuts: snap.shortcuts,
    isInitialized: true,
    isLoading: false,
  };
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<AuthState>(initialState);
  const hydrated = useRef(state.currentUser !== undefined);
  const queryClient = useQueryClient();

  const loadUserData = useCallback(async (user: User) => {
    const backend = sessionBackend();
    const [general, shortcuts] = await Promise.all([
      backend.getUserGeneralSetting(user).catch(() => null),
      backend.listShortcuts(user).catch(() => [] as Shortcut[]),
    ]);
    setState({
      currentUser: user,
      userGeneralSetting: general ?? undefined,
      shortcuts,
      isInitialized: true,
      isLoading: false,
    });
    writeAuthSnapshot({ user, general, webhooks: null, shortcuts });
  }, []);

  const initialize = useCallback(async () => {
    setState((s) => ({ ...s, isLoading: true }));
    try {
      const user = await sessionBackend().getCurrentUser();
      if (!user) {
        clearAccessToken();
        clearAuthSnapshot();
        hydrated.current = false;
        setState(signedOut);
        return;
      }
      await loadUserData(user);
    } catch (e) {
      if (isAuthError(e)) {
        clearAccessToken();
        clearAuthSnapshot();
        hydrated.current = false;
        setState(signedOut);
        return;
      }
      // Unreachable server: a known user stays signed in from the snapshot; the tokens stay for the next try.
      setState((s) => (hydrated.current ? { ...s, isInitialized: true, isLoading: false } : signedOut));
    }
  }, [loadUserData]);

  const refetchSettings = useCallback(async () => {
    const user = state.currentUser;
    if (user) await loadUserData(user);
  }, [state.currentUser, loadUserData]);

  const completeSignIn = useCallback(async (user: User) => {
    hydrated.current = false;
    await loadUserData(user);
  }, [loadUserData]);

  const logout = useCallback(async () => {
    try {
      await sessionBackend().signOut();
    } catch (e) {
      console.error("[AuthContext] Failed to sign out on the server:", e);
    }
    try {
      await neighbours.appLock.clearStoredRecord();
    } catch (e) {
      console.error("[AuthContext] Failed to clear app lock storage:", e);
    }
    neighbours.sync.setSyncUser(null);
    clearAccessToken();
    clearAuthSnapshot();
    hydrated.current = false;
    setState(signedOut);
    queryClient.clear();
  }, [queryClient]);

  useEffect(() => {
    const onRejected = () => {
      neighbours.sync.setSyncUser(null);
      hydrated.current = false;
      setState(signedOut);
    };
    const onGeneral = (e: Event) => {
      const detail = (e as CustomEvent<UserGeneralSetting>).detail;
      if (detail && typeof detail === "object") setState((s) => ({ ...s, userGeneralSetting: detail }));
    };
    window.addEventListener(AUTH_SESSION_REJECTED_EVENT, onRejected);
    window.addEventListener(AUTH_GENERAL_SETTING_UPDATED_EVENT, onGeneral);
    return () => {
      window.removeEventListener(AUTH_SESSION_REJECTED_EVENT, onRejected);
      window.removeEventListener(AUTH_GENERAL_SETTING_UPDATED_EVENT, onGeneral);
    };
  }, []);

  const value = useMemo<AuthContextValue>(
    () => ({ ...state, initialize, logout, refetchSettings, completeSignIn }),
    [state, initialize, logout, refetchSettings, completeSignIn],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const ctx = useContext(AuthContext);
  if (!ctx) throw new Error("useAuth must be used within AuthProvider");
  return ctx;
}

export function useCurrentUser(): User | undefined {
  return useAuth().currentUser;
}
