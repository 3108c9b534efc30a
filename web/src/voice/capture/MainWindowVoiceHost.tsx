// The main window's voice note controller and what it needs, loaded after the first paint: it hands the
// context's value up to `VoiceCaptureProvider`.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { create } from "@bufbuild/protobuf";
import { MemoSchema, AttachmentSchema, type Memo, type Visibility } from "@quorvale/proto";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { useAuth } from "../../api/session";
import { stageAttachmentsOffline, uploadFiles } from "../../attachments";
import { registerFlushHandler } from "../../composer/drafts/registry";
import { toast } from "../../frame/toast";
import { createMemoWithMirror, getMemoSource, isOfflineMode, memoKeys } from "../../store";
import { pendingRecordingStore } from "../pendingRecordingStore";
import { polishForCapture } from "../polish";
import { verifyTranscriptAgainstAudio, VoiceSession } from "../session";
import { defaultSessionDeps } from "../useVoiceRecording";
import { VoiceCaptureController, type SaveFile } from "./controller";
import { takePendingVoiceEntry, type PaneFunctions, type VoiceCaptureActions, type VoiceCaptureValue } from "./captureContext";
import { markTimeText } from "./draft";

const visibilityOf = (name: string | undefined): Visibility =>
  (({ PUBLIC: 3, PROTECTED: 2, PRIVATE: 1 }) as Record<string, number>)[name ?? ""] ?? 1;

function localStorageStore() {
  return {
    get: (k: string) => localStorage.getItem(k),
    set: (k: string, v: string) => localStorage.setItem(k, v),
    remove: (k: string) => localStorage.removeItem(k),
  };
}

function isTextField(t: EventTarget | null): boolean {
  const el = t as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return el.isContentEditable || el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT";
}

export default function MainWindowVoiceHost({ onValue, onActions }: { onValue(value: VoiceCaptureValue | null): void; onActions(actions: VoiceCaptureActions | null): void }) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const auth = useAuth();
  const visibilityRef = useRef<Visibility>(1);
  visibilityRef.current = visibilityOf((auth.userGeneralSetting as { memoVisibility?: string } | undefined)?.memoVisibility);
  const paneRef = useRef<PaneFunctions | null>(null);
  const paneShown = useRef(false);
  const [paneRegistered, setPaneRegistered] = useState(false);

  const controller = useMemo(() => {
    const session = new VoiceSession(defaultSessionDeps());
    return new VoiceCaptureController({
      session,
      store: pendingRecordingStore,
      storage: localStorageStore(),
      now: Date.now,
      visibility: () => visibilityRef.current,
      isOfflineMode,
      uploadFiles: (files) => uploadFiles(files),
      createMemoOnline: async (content, visibility, names, files) => {
        const memo = await createMemoWithMirror(
          create(MemoSchema, { content, visibility: visibility as Visibility, attachments: names.map((name) => create(AttachmentSchema, { name })) }),
        );
        // The server adds the timeline and marks later: the cached copy carries them now.
        memo.attachments.forEach((a, i) => {
          const f: SaveFile | undefined = files[i];
          if (f?.voiceTimeline !== undefined) (a as { voiceTimeline?: string }).voiceTimeline = f.voiceTimeline;
          if (f?.voiceMarks !== undefined) (a as { voiceMarks?: number[] }).voiceMarks = f.voiceMarks;
        });
        queryClient.setQueryData<Memo>(memoKeys.detail(memo.name), memo);
        return memo;
      },
      createMemoLocal: (content, visibility) => createMemoWithMirror(create(MemoSchema, { content, visibility: visibility as Visibility })),
      stageFiles: (name, files) => stageAttachmentsOffline(name, files),
      cacheLocalMemo: async (name) => {
        queryClient.setQueryData<Memo>(memoKeys.detail(name), await getMemoSource(name));
      },
      verify: (text, blobs, heardSpeech) => verifyTranscriptAgainstAudio(text, { blobs, heardSpeech }),
      polish: polishForCapture,
      objectUrl: (b) => URL.createObjectURL(b),
      revokeUrl: (u) => URL.revokeObjectURL(u),
      log: (...a) => console.warn(...a),
      setInterval: (f, ms) => setInterval(f, ms),
      clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
    });
    // One controller for the page's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => () => controller.dispose(), [controller]);

  const state = useSyncExternalStore(controller.subscribe, controller.getState, controller.getState);
  const session = useSyncExternalStore(
    useCallback((l: () => void) => controller.sessionSubscribe(l), [controller]),
    () => controller.sessionState(),
    () => controller.sessionState(),
  );

  // A take that ends is saved at once (a restored or failed note waits for the user).
  const lastPhase = useRef(state.phase);
  useEffect(() => {
    const prev = lastPhase.current;
    lastPhase.current = state.phase;
    if (state.phase === "stopped" && prev !== "stopped" && !state.errorCode && !state.restored) void controller.save();
  }, [state.phase, state.errorCode, state.restored, controller]);

  // Once per save: the lists learn of the memo, which opens in the pane.
  const announced = useRef<string | null>(null);
  useEffect(() => {
    if (state.phase !== "saved" || !state.memoName || announced.current === state.memoName) return;
    announced.current = state.memoName;
    void queryClient.invalidateQueries({ queryKey: memoKeys.lists() });
    paneRef.current?.openInPane(state.memoName, undefined, { clearFilters: true });
    window.dispatchEvent(new CustomEvent("scroll-to-memo", { detail: state.memoName }));
  }, [state.phase, state.memoName, queryClient]);

  // The running take's audio goes to the store on the quit flush and when the page is hidden.
  useEffect(() => {
    const off = registerFlushHandler(() => controller.writeLiveAudio());
    const onHide = () => void controller.writeLiveAudio();
    window.addEventListener("pagehide", onHide);
    const onVisibility = () => controller.visibilityChanged(document.visibilityState === "hidden");
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      off();
      window.removeEventListener("pagehide", onHide);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [controller]);

  const mark = useCallback(() => {
    const at = controller.markNow();
    if (at !== undefined && !paneShown.current) toast(t("voice-capture.marked-toast", { time: markTimeText(at) }));
    return at;
  }, [controller, t]);

  // "p" and "m" anywhere while recording and the pane is not on screen.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (paneShown.current || e.ctrlKey || e.metaKey || e.altKey || isTextField(e.target)) return;
      if (controller.getState().phase !== "recording") return;
      const key = e.key.toLowerCase();
      if (key === "p") {
        e.preventDefault();
        if (controller.sessionState().isPaused) void controller.resume();
        else controller.pause();
      } else if (key === "m") {
        e.preventDefault();
        mark();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [controller, mark]);

  const startFromEntry = useCallback(() => {
    const pane = paneRef.current;
    if (!pane) return false;
    pane.openVoicePane();
    const phase = controller.getState().phase;
    if (phase === "saved") {
      controller.discard();
      void controller.start();
    } else if (phase === "idle") void controller.start();
    return true;
  }, [controller]);

  // Stable for the page's life: the workspace registers its pane once, and does not render again per tick.
  const actions = useMemo<VoiceCaptureActions>(
    () => ({
      controller,
      registerPane: (fns) => {
        paneRef.current = fns;
        setPaneRegistered(!!fns);
        // an entry asked for a take while this loaded
        if (fns && takePendingVoiceEntry()) startFromEntry();
      },
      openVoicePane: () => paneRef.current?.openVoicePane(),
      startFromEntry,
      setPaneShown: (shown) => {
        paneShown.current = shown;
      },
    }),
    [controller, setPaneRegistered, startFromEntry],
  );
  const value = useMemo<VoiceCaptureValue>(
    () => ({
      ...actions,
      state,
      session,
      hasLiveCard: state.restored || (state.phase !== "idle" && state.phase !== "saved"),
      paneRegistered,
    }),
    [actions, state, session, paneRegistered],
  );
  useLayoutEffect(() => onActions(actions), [onActions, actions]);
  useLayoutEffect(() => () => onActions(null), [onActions]);
  useLayoutEffect(() => onValue(value), [onValue, value]);
  useLayoutEffect(() => () => onValue(null), [onValue]);
  return null;
}
