// The capture stream as a React hook: one stream per user of the hook, cancelled when it goes away.
import { useEffect, useRef, useSyncExternalStore } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { linkClipServiceClient } from "../api/services/linkClip";
import { ClipCaptureStream, DEFAULT_CLIP_TIMEOUT_MS, type ClipCallbacks, type ClipCaptureRequest } from "./captureStream";

export interface UseLinkClipCaptureOptions extends ClipCallbacks {
  timeoutMs?: number;
}

export function useLinkClipCapture(options: UseLinkClipCaptureOptions) {
  const queryClient = useQueryClient();
  const ref = useRef<ClipCaptureStream | null>(null);
  if (!ref.current) {
    ref.current = new ClipCaptureStream(
      {
        captureLinkClip: (request, { signal }) => linkClipServiceClient.captureLinkClip(request, { signal }),
        invalidateLists: () => void queryClient.invalidateQueries({ queryKey: ["memos", "list"] }),
      },
      options,
    );
  }
  const stream = ref.current;
  // The latest callbacks of every render.
  stream.callbacks = options;
  stream.timeoutMs = options.timeoutMs ?? DEFAULT_CLIP_TIMEOUT_MS;
  useEffect(() => () => stream.cancel(), [stream]);
  const state = useSyncExternalStore(stream.subscribe, stream.snapshot, stream.snapshot);
  return {
    capture: (request: ClipCaptureRequest) => stream.capture(request),
    cancel: stream.cancel,
    busy: state.busy,
    stage: state.stage,
  };
}
