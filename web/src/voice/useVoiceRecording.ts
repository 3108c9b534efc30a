// The recording session as pages use it: the real recorder, taps, socket and transcription service,
// the session's state for React, and the page's visibility.
import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { aiClient } from "../ai/client";
import { API_BASE_URL, forceRefreshAccessToken, getAccessToken, isAccessTokenExpiringSoon } from "../api";
import { isNativeShell } from "../platform/platform";
import { decodeAudioMono, markMicrophoneGranted, probeAudioLevel } from "./audio";
import { PcmRealtimeStreamer, PcmSegmenter } from "./pcmTap";
import { RealtimeSttClient, realtimeUrl } from "./realtime";
import { AudioRecorder } from "./recorder";
import { VoiceSession, type ClientLike, type SessionDeps, type VoiceRecordingOptions } from "./session";

/**
 * Connects a client: in the shell the token rides in the handshake's Authorization header (the shell's
 * socket service sends headers), so the address carries none; a page's own socket cannot send headers
 * and puts it in the query.
 */
async function connect(client: ClientLike): Promise<void> {
  if (getAccessToken() && isAccessTokenExpiringSoon()) await forceRefreshAccessToken().catch(() => undefined);
  const token = getAccessToken();
  const c = client as RealtimeSttClient;
  if (isNativeShell) await c.connect(realtimeUrl(API_BASE_URL), { shell: true, headers: token ? { Authorization: `Bearer ${token}` } : undefined });
  else await c.connect(realtimeUrl(API_BASE_URL, token));
}

export function defaultSessionDeps(): SessionDeps {
  return {
    recorderSupported: () => new AudioRecorder().isSupported(),
    workletSupported: () => typeof AudioWorkletNode !== "undefined",
    createRecorder: () => new AudioRecorder(),
    createStreamer: (send, onStall) => new PcmRealtimeStreamer(send, { onStall }),
    createSegmenter: (onSegment, onStall) => new PcmSegmenter(onSegment, { onStall }),
    createClient: () => new RealtimeSttClient(),
    connect,
    transcribe: (file, o) => aiClient.transcribeAudio(file, o),
    online: () => typeof navigator === "undefined" || navigator.onLine !== false,
    uuid: () => crypto.randomUUID(),
    now: Date.now,
    probe: (blob) => probeAudioLevel(blob),
    decode: (blob) => decodeAudioMono(blob),
    objectUrl: (blob) => URL.createObjectURL(blob),
    markGranted: () => markMicrophoneGranted(),
    log: (...a) => console.warn(...a),
    setInterval: (f, ms) => setInterval(f, ms),
    clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
    setTimeout: (f, ms) => setTimeout(f, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
}

export function useVoiceRecording(options: VoiceRecordingOptions, deps?: SessionDeps) {
  const ref = useRef<VoiceSession | null>(null);
  if (!ref.current) ref.current = new VoiceSession(deps ?? defaultSessionDeps(), options);
  const session = ref.current;
  session.options = options;
  const state = useSyncExternalStore(session.subscribe, session.getState, session.getState);

  useEffect(() => {
    const onVisibility = () => session.visibilityChanged(document.visibilityState === "hidden");
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      session.cancel();
    };
  }, [session]);

  const ops = useMemo(
    () => ({
      session,
      start: () => session.start(),
      pause: () => session.pause(),
      resume: () => session.resume(),
      stop: () => session.stop(),
      cancel: () => session.cancel(),
      canResume: () => session.canResume(),
      enterBackgrounded: () => session.enterBackgrounded(),
      exitBackgrounded: () => session.exitBackgrounded(),
    }),
    [session],
  );
  return { ...ops, state, mediaStream: session.mediaStream };
}
