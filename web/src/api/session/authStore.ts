// Who is signed in, for one page: the state behind AuthProvider, kept outside React so that the rules
// (snapshot first, server check after, what a sign-out clears and in which order) are plain code.
import { isAuthError, sessionBackend, type SessionBackend } from "./backend";
import { clearAuthSnapshot, readAuthSnapshot, writeAuthSnapshot } from "./startupCache";
import { clearTokens, getAccessToken, mirrorTokenToShell } from "./tokens";
import type { Shortcut, User, UserGeneralSetting, UserWebhooksSetting } from "./types";

export const AUTH_SESSION_REJECTED_EVENT = "auth-session-rejected";
export const AUTH_GENERAL_SETTING_UPDATED_EVENT = "auth-general-setting-updated";

export const userKeys = {
  all: ["users"] as const,
  details: ["users", "detail"] as const,
  detail: (name: string) => ["users", "detail", name] as const,
  stats: ["users", "stats"] as const,
  userStats: (name: string) => ["users", "stats", name] as const,
  current: ["users", "current"] as const,
  shortcuts: ["users", "shortcuts"] as const,
  notifications: (name: string | undefined) => ["users", "notifications", name || "unknown"] as const,
  byNames: (names: readonly string[]) => ["users", "byNames", ...[...names].sort()] as const,
  settings: ["users", "settings"] as const,
  settingsOf: (name: string) => ["users", "settings", name] as const,
};

export interface AuthState {
  currentUser: User | undefined;
  userGeneralSetting: UserGeneralSetting | undefined;
  userWebhooksSetting: UserWebhooksSetting | undefined;
  shortcuts: Shortcut[];
  isInitialized: boolean;
  isLoading: boolean;
}

export interface AuthStoreDeps {
  backend?: () => SessionBackend;
  /** The page's query cache. */
  cache?: { setQueryData(key: readonly unknown[], value: unknown): unknown; clear(): void };
  /** The user whose rows the local store reads; null clears it. */
  setLocalStoreUser?: (name: string | null) => void;
  clearAppLock?: () => Promise<void>;
  setAppBadge?: (count: number) => void;
  /** Fetches a user's avatar ahead through the authorised blob loader; failures are its own. */
  prefetchAvatar?: (address: string) => void;
}

const SIGNED_OUT: AuthState = {
  currentUser: undefined,
  userGeneralSetting: undefined,
  userWebhooksSetting: undefined,
  shortcuts: [],
  isInitialized: true,
  isLoading: false,
};

type GeneralDefaults = Record<string, string | number | boolean | string[]>;

const GENERAL_DEFAULTS: GeneralDefaults = {
  locale: "",
  memoVisibility: "",
  theme: "",
  appearanceMode: "",
  fontFamily: "",
  fontSize: "16",
  lineHeight: "",
  memoFold: "auto",
  reviewDailyGoal: 5,
  reviewLuhmannDisposition: "",
  reviewReminderTime: "09:00",
  memoStartWithTitle: false,
  timezone: "",
  reviewReminderEnabled: false,
  paragraphSpacing: "",
  lineWidth: "",
  firstLineIndent: false,
  spellCheck: false,
  todoReminderMuted: false,
  todoReminderTime: "",
  reviewScope: "",
  reviewTags: [],
  reviewRangeDays: 0,
  navigationOrder: [],
  navigationHidden: [],
};

/** A complete general setting: the update's fields where it has them ("" is a value), else the previous. */
export function mergeGeneralSetting(previous: UserGeneralSetting | null | undefined, update: Partial<UserGeneralSetting>): UserGeneralSetting {
  const out: UserGeneralSetting = {};
  for (const [field, fallback] of Object.entries(GENERAL_DEFAULTS)) {
    const u = update?.[field];
    const p = previous?.[field];
    out[field] = u !== undefined && u !== null ? u : p !== undefined && p !== null ? p : Array.isArray(fallback) ? [...fallback] : fallback;
  }
  return out;
}

function readDeviceChoice(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export class AuthStore {
  private state: AuthState;
  private hydrated: boolean;
  private listeners = new Set<() => void>();
  private deps: Required<AuthStoreDeps>;
  /** General-setting changes the page announced, in order; a settings load lays those made since it began over its answer. */
  private generalUpdates: Partial<UserGeneralSetting>[] = [];

  constructor(deps: AuthStoreDeps = {}) {
    this.deps = {
      backend: deps.backend ?? sessionBackend,
      cache: deps.cache ?? { setQueryData: () => undefined, clear: () => {} },
      setLocalStoreUser: deps.setLocalStoreUser ?? (() => {}),
      clearAppLock: deps.clearAppLock ?? (async () => {}),
      setAppBadge: deps.setAppBadge ?? (() => {}),
      prefetchAvatar: deps.prefetchAvatar ?? (() => {}),
    };
    const snap = readAuthSnapshot();
    this.hydrated = !!snap;
    if (snap) {
      this.cacheUser(snap.user);
      this.state = {
        currentUser: snap.user,
        userGeneralSetting: snap.general ?? undefined,
        userWebhooksSetting: snap.webhooks ?? undefined,
        shortcuts: snap.shortcuts,
        isInitialized: true,
        isLoading: true,
      };
    } else {
      this.state = { ...SIGNED_OUT, isInitialized: false, isLoading: true };
    }
  }

  getState = (): AuthState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Whether the state came from the snapshot (and no sign-out or rejection has happened since). */
  isHydrated(): boolean {
    return this.hydrated;
  }

  private set(next: AuthState): void {
    this.state = next;
    this.persist();
    for (const l of [...this.listeners]) l();
  }

  private persist(): void {
    const s = this.state;
    if (!s.isInitialized) return;
    if (!s.currentUser) {
      clearAuthSnapshot();
      return;
    }
    if (!getAccessToken()) return;
    writeAuthSnapshot({
      user: s.currentUser,
      general: s.userGeneralSetting ?? null,
      webhooks: s.userWebhooksSetting ?? null,
      shortcuts: s.shortcuts,
    });
  }

  /** A loaded general setting with the changes announced since the load began laid over it (its answer may predate them). */
  private withUpdatesSince(from: number, loaded: UserGeneralSetting | null | undefined): UserGeneralSetting | undefined {
    const later = this.generalUpdates.slice(from);
    if (!later.length) return loaded ?? undefined;
    return later.reduce<UserGeneralSetting>((acc, u) => mergeGeneralSetting(acc, u), mergeGeneralSetting(undefined, loaded ?? {}));
  }

  private cacheUser(user: User): void {
    this.deps.cache.setQueryData(userKeys.current, user);
    this.deps.cache.setQueryData(userKeys.detail(user.name), user);
  }

  /** A user the server confirmed: cached, its avatar fetched ahead, the token handed to the shell. */
  private adopt(user: User): void {
    this.cacheUser(user);
    if (user.avatarUrl) this.deps.prefetchAvatar(user.avatarUrl);
    mirrorTokenToShell();
  }

  /** Checks the session against the server. Only an authentication error signs the page out. */
  initialize = async (): Promise<void> => {
    this.set({ ...this.state, isLoading: true });
    try {
      const user = await this.deps.backend().getCurrentUser();
      if (!user) {
        clearTokens();
        this.hydrated = false;
        this.set(SIGNED_OUT);
        return;
      }
      const from = this.generalUpdates.length;
      const settings = await this.deps.backend().loadUserSettings(user.name);
      this.set({
        currentUser: user,
        userGeneralSetting: this.withUpdatesSince(from, settings.general),
        userWebhooksSetting: settings.webhooks ?? undefined,
        shortcuts: settings.shortcuts,
        isInitialized: true,
        isLoading: false,
      });
      this.adopt(user);
    } catch (e) {
      console.error("Failed to initialize auth:", e);
      if (isAuthError(e)) {
        clearTokens();
        this.hydrated = false;
        this.set(SIGNED_OUT);
        return;
      }
      // Unreachable server or a server fault: a known user stays signed in from the snapshot, and the
      // tokens stay for the next try either way.
      if (this.hydrated) this.set({ ...this.state, isInitialized: true, isLoading: false });
      else this.set(SIGNED_OUT);
    }
  };

  /** Adopts the user a sign-in flow obtained; the settings follow without holding the page up. */
  completeSignIn = async (user: User): Promise<void> => {
    this.hydrated = false;
    this.set({ ...SIGNED_OUT, currentUser: user });
    this.adopt(user);
    const from = this.generalUpdates.length;
    this.deps
      .backend()
      .loadUserSettings(user.name)
      .then(
        (s) => {
          if (this.state.currentUser?.name !== user.name) return;
          this.set({ ...this.state, userGeneralSetting: this.withUpdatesSince(from, s.general), userWebhooksSetting: s.webhooks ?? undefined, shortcuts: s.shortcuts });
        },
        (e) => console.error("Failed to load user settings after sign-in:", e),
      );
  };

  /** Signs out: the server is told if it can be reached; the local sign-out always completes. */
  logout = async (): Promise<void> => {
    try {
      await this.deps.backend().signOut();
    } catch (e) {
      console.error("[AuthContext] Failed to sign out:", e);
    }
    this.deps.clearAppLock().catch((e) => console.error("[AuthContext] Failed to clear app lock storage:", e));
    this.deps.setLocalStoreUser(null);
    this.deps.setAppBadge(0);
    clearTokens();
    clearAuthSnapshot();
    this.hydrated = false;
    this.generalUpdates = [];
    this.set(SIGNED_OUT);
    this.deps.cache.clear();
  };

  /** The session was refused (the tokens are already gone). */
  onSessionRejected = (): void => {
    this.hydrated = false;
    this.deps.setLocalStoreUser(null);
    if (this.state.currentUser) this.set(SIGNED_OUT);
  };

  onGeneralSettingUpdated = (detail: Partial<UserGeneralSetting>): void => {
    this.generalUpdates.push(detail);
    this.set({ ...this.state, userGeneralSetting: mergeGeneralSetting(this.state.userGeneralSetting, detail) });
  };

  refetchSettings = async (): Promise<void> => {
    const user = this.state.currentUser;
    if (!user) return;
    const from = this.generalUpdates.length;
    const s = await this.deps.backend().loadUserSettings(user.name);
    let general: UserGeneralSetting | undefined;
    if (s.general) {
      const merged = mergeGeneralSetting(this.state.userGeneralSetting, s.general);
      general = this.withUpdatesSince(from, merged) ?? merged;
      const theme = readDeviceChoice("memos-theme");
      if (theme && theme !== s.general.theme) general.theme = theme;
      const appearance = readDeviceChoice("memos-appearance");
      if ((appearance === "light" || appearance === "dark" || appearance === "system") && appearance !== s.general.appearanceMode)
        general.appearanceMode = appearance;
    }
    this.set({ ...this.state, userGeneralSetting: general, userWebhooksSetting: s.webhooks ?? undefined, shortcuts: s.shortcuts });
  };

  refreshCurrentUser = async (): Promise<void> => {
    try {
      const user = await this.deps.backend().getCurrentUser();
      if (!user) return;
      this.cacheUser(user);
      this.set({ ...this.state, currentUser: user });
    } catch (e) {
      console.error("Failed to refresh current user:", e);
    }
  };
}

/**
 * Writes fields of the user's general setting and tells the page. A theme the user just picked wins over
 * the answer's, so a slow server cannot undo the choice.
 */
export async function updateUserGeneralSetting(
  userName: string | undefined,
  generalSetting: Partial<UserGeneralSetting>,
  updateMask: string[],
  backend: SessionBackend = sessionBackend(),
): Promise<UserGeneralSetting | null> {
  if (!userName) throw new Error("No current user");
  const answer = await backend.updateUserGeneralSetting(userName, generalSetting, updateMask);
  if (answer) {
    const detail = { ...answer };
    if (updateMask.includes("theme") && generalSetting.theme && answer.theme !== generalSetting.theme) detail.theme = generalSetting.theme;
    window.dispatchEvent(new CustomEvent(AUTH_GENERAL_SETTING_UPDATED_EVENT, { detail }));
  }
  return answer;
}

/** Dispatches the merge of a change not yet confirmed by the server. */
export function broadcastGeneralSetting(update: Partial<UserGeneralSetting>, previous: UserGeneralSetting | undefined): void {
  window.dispatchEvent(new CustomEvent(AUTH_GENERAL_SETTING_UPDATED_EVENT, { detail: mergeGeneralSetting(previous, update) }));
}
