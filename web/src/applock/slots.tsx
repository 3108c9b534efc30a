// The app lock's components as the frame places them.
import { AppLockProvider } from "./context";
import { appLockStore } from "./instance";
import { AppLockOverlay } from "./LockScreen";
import { AppLockSettingsGroup } from "./PinDialog";

export function MainLockScreen() {
  return (
    <AppLockProvider store={appLockStore()}>
      <AppLockOverlay variant="main" />
    </AppLockProvider>
  );
}

export function WindowLockScreen() {
  return (
    <AppLockProvider store={appLockStore()}>
      <AppLockOverlay variant="window" />
    </AppLockProvider>
  );
}

/** Until the settings' own sections land, the account section holds the app-lock group. */
export function AccountSettingsSection({ section, scrollTarget }: { section: string; scrollTarget?: string }) {
  if (section !== "my-account") return null;
  return (
    <AppLockProvider store={appLockStore()}>
      <AppLockSettingsGroup scrollIntoView={scrollTarget === "app-lock"} />
    </AppLockProvider>
  );
}
