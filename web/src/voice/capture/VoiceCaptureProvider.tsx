// The voice note of the main window: one controller above the root layout, so a recording keeps running
// while other memos open. A take that ends is saved at once; the saved memo opens in the pane. The
// controller, the recorder and the live socket load after the first paint (`MainWindowVoiceHost`), so
// start-up does not carry them; until then the context is null, as outside the main window.
import { createContext, lazy, Suspense, useContext, useState, type ReactNode } from "react";
import { currentWindowLabel } from "../../platform/bridge";
import { platform } from "../../platform/platform";
import type { VoiceRecordingState } from "../session";
import type { CaptureState, VoiceCaptureController } from "./controller";

export interface PaneFunctions {
  openVoicePane(): void;
  closeVoicePane(): void;
  openInPane(name: string, hl?: string, opts?: { clearFilters?: boolean }): void;
}

export interface VoiceCaptureValue {
  controller: VoiceCaptureController;
  state: CaptureState;
  session: VoiceRecordingState;
  hasLiveCard: boolean;
  paneRegistered: boolean;
  registerPane(fns: PaneFunctions | null): void;
  openVoicePane(): void;
  /** Opens the pane and starts; false when no pane is registered. */
  startFromEntry(): boolean;
  /** The pane tells whether it is on screen (its own keys apply then). */
  setPaneShown(shown: boolean): void;
}

export const VoiceCaptureContext = createContext<VoiceCaptureValue | null>(null);

export function useVoiceCapture(): VoiceCaptureValue | null {
  return useContext(VoiceCaptureContext);
}

const MainWindowVoiceHost = lazy(() => import("./MainWindowVoiceHost"));

// While the controller loads, a voice entry is held and started once the workspace's pane registers.
let hostLoading = false;
let pendingEntry = false;

/** A voice entry while the controller still loads: true when it is held for the controller, false when there is none to wait for. */
export function holdVoiceEntry(): boolean {
  if (!hostLoading) return false;
  pendingEntry = true;
  return true;
}

export function takePendingVoiceEntry(): boolean {
  const held = pendingEntry;
  pendingEntry = false;
  return held;
}

/** Only the main window of the desktop records voice notes; elsewhere the children render alone. */
export function VoiceCaptureProvider({ children }: { children: ReactNode }) {
  if (platform !== "desktop" || currentWindowLabel() !== "main") return <>{children}</>;
  return <MainWindowVoiceCapture>{children}</MainWindowVoiceCapture>;
}

function MainWindowVoiceCapture({ children }: { children: ReactNode }) {
  const [value, setValue] = useState<VoiceCaptureValue | null>(null);
  hostLoading = value === null;
  return (
    <VoiceCaptureContext.Provider value={value}>
      {children}
      <Suspense fallback={null}>
        <MainWindowVoiceHost onValue={setValue} />
      </Suspense>
    </VoiceCaptureContext.Provider>
  );
}
