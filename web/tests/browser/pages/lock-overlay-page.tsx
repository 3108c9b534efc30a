// Test page: a swipe row of the todo page under the real lock screen, with an app lock whose PIN is
// 123456 checked on this device (no server). `window.lockStore` locks it; swipes are counted.
import { createRoot } from "react-dom/client";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import "../../../src/styles/index.css";
import { initI18n } from "../../../src/i18n";
import { AuthProvider } from "../../../src/api/session";
import { AppLockProvider } from "../../../src/applock/context";
import { AppLockOverlay } from "../../../src/applock/LockScreen";
import { AppLockStore } from "../../../src/applock/store";
import { SwipeableRow } from "../../../src/todo/ui/SwipeableRow";

declare global {
  interface Window {
    lockedRow: { completed: number };
    lockStore: AppLockStore;
  }
}

window.lockedRow = { completed: 0 };
localStorage.clear();
const offline = () => Promise.reject(new Error("offline"));
const store = new AppLockStore({
  storage: {
    load: async () => JSON.stringify({ v: 2, saltB64: "c2FsdA==", iterations: 1, hashB64: "hash-123456", generation: 1, updatedTs: 0 }),
    save: async () => {},
    clear: async () => {},
  },
  server: { getMetadata: offline, set: offline, remove: offline, verify: offline },
  channel: null,
  local: localStorage,
  now: () => Date.now(),
  derive: async (pin) => `hash-${pin}`,
  matches: (a, b) => a === b,
  randomSalt: () => "c2FsdA==",
});
window.lockStore = store;

void Promise.all([initI18n(), store.hydrate()]).then(() => {
  createRoot(document.getElementById("root")!).render(
    <QueryClientProvider client={new QueryClient()}>
      <AuthProvider hooks={{ setLocalStoreUser: () => {}, clearAppLock: async () => {} }}>
        <SwipeableRow onComplete={() => window.lockedRow.completed++}>
          <div data-testid="row-body" style={{ height: 56, padding: 12 }}>
            交报告
          </div>
        </SwipeableRow>
        <AppLockProvider store={store}>
          <AppLockOverlay variant="main" />
        </AppLockProvider>
      </AuthProvider>
    </QueryClientProvider>,
  );
  document.body.dataset.ready = "1";
});
