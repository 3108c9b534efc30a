// What the note-window and quick-memo pages share: their report to the native menu, and taking over
// the sign-in the main window made.
import { useEffect, useSyncExternalStore } from "react";
import { adoptShellToken, useAuth } from "../../api/session";
import { reportLayoutMenuState } from "../layout/menuState";
import { neighbours } from "../neighbours";
import { resolveStoredPreference } from "../theme";

/** Reports this window's menu state (no sidebar here) while `enabled`. */
export function useWindowMenuState(enabled: boolean): void {
  const lock = useSyncExternalStore(neighbours.appLock.subscribe, neighbours.appLock.status, neighbours.appLock.status);
  const auth = useAuth();
  const appearanceSetting = auth.userGeneralSetting?.appearanceMode;
  useEffect(() => {
    if (!enabled) return;
    const appearance =
      appearanceSetting === "light" || appearanceSetting === "dark" ? appearanceSetting : resolveStoredPreference().appearance;
    reportLayoutMenuState({
      sidebarCollapsed: false,
      canToggleSidebar: false,
      canLockScreen: lock === "unlocked",
      canManualSync: navigator.onLine && neighbours.sync.canSyncNow(),
      appearance,
    });
  });
}

/**
 * Takes the shell's token; when that gave this page a token and the auth provider found nobody
 * before, it looks again.
 */
export async function adoptAndRecheck(auth: { isInitialized: boolean; currentUser: unknown; initialize: () => Promise<void> }): Promise<void> {
  const adopted = await adoptShellToken();
  if (adopted && auth.isInitialized && !auth.currentUser) await auth.initialize();
}
