// The voice note of the main window: one controller above the root layout, so a recording keeps running
// while other memos open. A take that ends is saved at once; the saved memo opens in the pane. The
// controller, the recorder and the live socket load after the first paint (`MainWindowVoiceHost`), so
// start-up does not carry them; until then the context is null, as outside the main window.
import { lazy, Suspense, useState, type ReactNode } from "react";
import { currentWindowLabel } from "../../platform/bridge";
import { platform } from "../../platform/platform";
import { setVoiceHostLoading, VoiceCaptureActionsContext, VoiceCaptureContext, type VoiceCaptureActions, type VoiceCaptureValue } from "./captureContext";

const MainWindowVoiceHost = lazy(() => import("./MainWindowVoiceHost"));

/** Only the main window of the desktop records voice notes; elsewhere the children render alone. */
export function VoiceCaptureProvider({ children }: { children: ReactNode }) {
  if (platform !== "desktop" || currentWindowLabel() !== "main") return <>{children}</>;
  return <MainWindowVoiceCapture>{children}</MainWindowVoiceCapture>;
}

function MainWindowVoiceCapture({ children }: { children: ReactNode }) {
  const [value, setValue] = useState<VoiceCaptureValue | null>(null);
  const [actions, setActions] = useState<VoiceCaptureActions | null>(null);
  setVoiceHostLoading(value === null);
  return (
    <VoiceCaptureActionsContext.Provider value={actions}>
      <VoiceCaptureContext.Provider value={value}>
        {children}
        <Suspense fallback={null}>
          <MainWindowVoiceHost onValue={setValue} onActions={setActions} />
        </Suspense>
      </VoiceCaptureContext.Provider>
    </VoiceCaptureActionsContext.Provider>
  );
}
