// The change stream: one long GET on "/api/v1/sync/events"; every "event: ping" block rings the doorbell.
// Any byte counts as activity, so the poll stays quiet while the stream is alive.

import { isOnline } from "../store";
import { nowMs, syncEnv } from "./env";

export const DOORBELL_PAUSE_MS = 5000;

export class DoorbellHttpError extends Error {
  override name = "DoorbellHttpError";
  constructor(readonly status: number) {
    super(`sync doorbell HTTP ${status}`);
  }
}

let activity = 0;

/** When the stream last answered or delivered bytes; 0 = not connected. */
export function doorbellActivity(): number {
  return activity;
}

/** Rings once per complete block that names the ping event; returns what is left for the next chunk. */
export function splitDoorbellEvents(buffer: string, onPing: () => void): string {
  let rest = buffer;
  for (let at = rest.indexOf("\n\n"); at >= 0; at = rest.indexOf("\n\n")) {
    const block = rest.slice(0, at);
    rest = rest.slice(at + 2);
    if (block.includes("event: ping")) onPing();
  }
  return rest;
}

async function cancelBody(res: Response): Promise<void> {
  try {
    await res.body?.cancel();
  } catch {
    // nothing to release
  }
}

export async function openDoorbellStream(
  onPing: () => void,
  signal: AbortSignal,
  mayRefresh = true,
  onOpen: () => void = () => {},
): Promise<void> {
  const headers: Record<string, string> = { Accept: "text/event-stream" };
  const token = syncEnv.getAccessToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  const res = await syncEnv.fetch(`${syncEnv.apiBaseUrl()}/api/v1/sync/events`, { headers, signal });
  if (res.status === 401 && mayRefresh && !signal.aborted) {
    await cancelBody(res);
    await syncEnv.forceRefreshAccessToken();
    if (signal.aborted) return;
    return openDoorbellStream(onPing, signal, false, onOpen);
  }
  if (res.status < 200 || res.status > 299) {
    await cancelBody(res);
    throw new DoorbellHttpError(res.status);
  }
  activity = nowMs();
  if (!res.body) throw new Error("sync doorbell: response body not readable");
  onOpen();
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  try {
    while (!signal.aborted) {
      const { done, value } = await reader.read();
      if (done) break;
      activity = nowMs();
      buffer = splitDoorbellEvents(buffer + decoder.decode(value, { stream: true }), onPing);
    }
  } finally {
    reader.releaseLock();
  }
}

function isAbort(e: unknown): boolean {
  return !!e && typeof e === "object" && (e as { name?: unknown }).name === "AbortError";
}

/**
 * Runs the stream until stopped; returns the stop function. Changes made while no stream was open were
 * announced to nobody: every stream opened after an earlier attempt of this installation (a reconnect, or
 * a first success after failures) calls `onReconnect` so the page catches up with them.
 */
export function startDoorbell(onPing: () => void, onReconnect: () => void = () => {}): () => void {
  let stopped = false;
  let attempts = 0;
  let controller: AbortController | null = null;
  let wake: (() => void) | null = null;

  const pause = (ms: number) =>
    new Promise<void>((resolve) => {
      const timer = setTimeout(() => {
        wake = null;
        resolve();
      }, ms);
      wake = () => {
        clearTimeout(timer);
        wake = null;
        resolve();
      };
    });

  void (async () => {
    while (!stopped) {
      if (!isOnline()) {
        await pause(DOORBELL_PAUSE_MS);
        continue;
      }
      controller = new AbortController();
      const signal = controller.signal;
      try {
        const missedSome = attempts++ > 0;
        await openDoorbellStream(onPing, signal, true, () => {
          if (missedSome) onReconnect();
        });
      } catch (e) {
        if (stopped) return;
        activity = 0;
        if (e instanceof DoorbellHttpError && (e.status === 404 || e.status === 405)) {
          syncEnv.warn(`[sync] SSE doorbell HTTP ${e.status}, falling back to polling for this session`);
          return;
        }
        if (!isAbort(e)) syncEnv.warn("[sync] SSE doorbell error, will retry", e);
      }
      if (stopped || signal.aborted) return;
      await pause(DOORBELL_PAUSE_MS);
    }
  })();

  return () => {
    stopped = true;
    activity = 0;
    controller?.abort();
    wake?.();
  };
}
