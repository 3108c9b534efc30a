// The app lock's components as the frame places them.
import { AppLockProvider } from "./context";
import { appLockStore } from "./instance";
import { AppLockOverlay } from "./LockScreen";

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
