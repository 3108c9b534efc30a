import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider, type DataRouter } from "react-router";
import { AuthProvider, InstanceProvider, type SessionHooks } from "../api/session";
import { AppGate } from "./AppGate";
import { ErrorBoundary } from "./ErrorBoundary";
import { ActivityHeartbeat } from "./routes/ActivityHeartbeat";
import { Toaster } from "./toast";
import { ViewProvider } from "./ViewProvider";
import { WebviewTooOld } from "./WebviewTooOld";
import { webviewGate } from "./boot/webviewGate";
import { neighbours } from "./neighbours";
import { MemoDataContext } from "../render/context";
import { storeMemoData } from "../memo/contentData";
// The one cache the store writes and the sync engine invalidates: pages must read the same one.
import { queryClient } from "../store";

// Read at call time: the services behind the seam are wired at start-up, before any sign-in.
const sessionHooks: SessionHooks = {
  setLocalStoreUser: (name) => neighbours.sync.setSyncUser(name),
  clearAppLock: () => neighbours.appLock.clearStoredRecord(),
  // the loader comes with the renderer's chunk, after the first frame
  prefetchAvatar: (address) =>
    void import("../render/blob").then((m) => m.loadAuthorisedBlobUrl(address)).catch(() => {
      // a missing avatar shows the initial
    }),
};

export function App({ router }: { router: DataRouter }) {
  const gate = webviewGate();
  if (gate.blocked) return <WebviewTooOld version={gate.version} />;
  return (
    <ErrorBoundary>
      <QueryClientProvider client={queryClient}>
        <MemoDataContext.Provider value={storeMemoData}>
        <InstanceProvider>
          <AuthProvider hooks={sessionHooks}>
            <ActivityHeartbeat />
            <ViewProvider>
              <AppGate>
                <RouterProvider router={router} />
                <Toaster />
              </AppGate>
            </ViewProvider>
          </AuthProvider>
        </InstanceProvider>
        </MemoDataContext.Provider>
      </QueryClientProvider>
    </ErrorBoundary>
  );
}
