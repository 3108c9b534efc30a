// What the main window's voice note shares with the page: the context's value, its pane functions, and an
// entry held while the controller still loads.
import { createContext, useContext } from "react";
import type { VoiceRecordingState } from "../session";
import type { CaptureState, VoiceCaptureController } from "./controller";

export interface PaneFunctions {
  openVoicePane(): void;
  closeVoicePane(): void;
  openInPane(name: string, hl?: string, opts?: { clearFilters?: boolean }): void;
}

/** What stays the same for the page's life: the controller and the pane's functions. */
export interface VoiceCaptureActions {
  controller: VoiceCaptureController;
  registerPane(fns: PaneFunctions | null): void;
  openVoicePane(): void;
  /** Opens the pane and starts; false when no pane is registered. */
  startFromEntry(): boolean;
  /** The pane tells whether it is on screen (its own keys apply then). */
  setPaneShown(shown: boolean): void;
}

export interface VoiceCaptureValue extends VoiceCaptureActions {
  state: CaptureState;
  session: VoiceRecordingState;
  hasLiveCard: boolean;
  paneRegistered: boolean;
}

export const VoiceCaptureContext = createContext<VoiceCaptureValue | null>(null);
export const VoiceCaptureActionsContext = createContext<VoiceCaptureActions | null>(null);

/** The note's state too: the caller renders again on every change of a running take (its clock, its words). */
export function useVoiceCapture(): VoiceCaptureValue | null {
  return useContext(VoiceCaptureContext);
}

/** Only the stable part: the caller (the workspace, the new-memo menu) does not render again while a take runs. */
export function useVoiceCaptureActions(): VoiceCaptureActions | null {
  return useContext(VoiceCaptureActionsContext);
}

// While the controller loads, a voice entry is held and started once the workspace's pane registers.
let hostLoading = false;

export function setVoiceHostLoading(loading: boolean): void {
  hostLoading = loading;
}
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

