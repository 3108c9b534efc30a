import { useState } from "react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider, type DataRouter } from "react-router";
import { AuthProvider, InstanceProvider } from "../api/session";
import { AppGate } from "./AppGate";
import { ErrorBoundary } from "./ErrorBoundary";
import { ActivityHeartbeat } from "./routes/ActivityHeartbeat";
import { Toaster } from "./toast";
import { ViewProvider } from "./ViewProvider";
import { WebviewTooOld } from "./WebviewTooOld";
import { webviewGate } from "./boot/webviewGate";

export function App({ router }: { router: DataRouter }) {
  const gate = webviewGate();
  const [queryClient] = useState(() => new QueryClient());
  if (gate.blocked) return <WebviewTooOld version={gate.version} />;
  return (
    <ErrorBoundary>
      <QueryClientProvider client={queryClient}>
        <InstanceProvider>
          <AuthProvider>
            <ActivityHeartbeat />
            <ViewProvider>
              <AppGate>
                <RouterProvider router={router} />
                <Toaster />
              </AppGate>
            </ViewProvider>
          </AuthProvider>
        </InstanceProvider>
      </QueryClientProvider>
    </ErrorBoundary>
  );
}
