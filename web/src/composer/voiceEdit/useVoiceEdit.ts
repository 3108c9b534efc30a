// The composer's spoken command as React state: one controller and one recording session per composer.
import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { composeVoicePolishDraft, readPolishStyle, writePolishStyle } from "../../voice/polish";
import { VoiceSession } from "../../voice/session";
import { defaultSessionDeps } from "../../voice/useVoiceRecording";
import { requestVoiceEdit } from "./client";
import { VoiceEditController, type VoiceEditContext } from "./controller";

export function useVoiceEdit(context: VoiceEditContext) {
  const ref = useRef<{ controller: VoiceEditController; session: VoiceSession } | null>(null);
  if (!ref.current) {
    const session = new VoiceSession(defaultSessionDeps());
    const controller = new VoiceEditController(context, {
      session,
      requestEdit: (o) => requestVoiceEdit(o),
      polish: (text, signal) => composeVoicePolishDraft(text, signal),
      readStyle: () => readPolishStyle(),
      writeStyle: (s) => writePolishStyle(s),
      revokeUrl: (u) => URL.revokeObjectURL(u),
    });
    ref.current = { controller, session };
  }
  const { controller, session } = ref.current;
  controller.setContext(context);
  const state = useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);
  const recording = useSyncExternalStore(session.subscribe, session.getState, session.getState);

  useEffect(() => {
    const onVisibility = () => session.visibilityChanged(document.visibilityState === "hidden");
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      controller.cancel();
    };
  }, [controller, session]);

  const ops = useMemo(
    () => ({
      start: () => void controller.start(),
      stop: () => void controller.stop(),
      cancel: () => controller.cancel(),
      discard: () => controller.discard(),
      setStyle: (s: Parameters<VoiceEditController["setStyle"]>[0]) => controller.setStyle(s),
      applyDictationTemplate: controller.applyDictationTemplate,
      answerTemplateAsk: controller.answerTemplateAsk,
      dismissTemplateAsk: controller.dismissTemplateAsk,
    }),
    [controller],
  );

  return {
    ...state,
    ...ops,
    mediaStream: session.mediaStream,
    recordingMeta: {
      isPaused: recording.isPaused,
      duration: recording.duration,
      interrupted: recording.interrupted,
      canResume: session.canResume(),
      pause: () => controller.pause(),
      resume: () => void controller.resume(),
    },
  };
}

export type VoiceEditHandle = ReturnType<typeof useVoiceEdit>;
