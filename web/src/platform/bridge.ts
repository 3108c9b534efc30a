// Page side of the shell bridge. The shell injects `window.__QV_BRIDGE__` at document start
// into first-party windows only; outside the shell (a plain browser) it is absent.

type Handler = (payload: unknown) => void;

interface NativeBridge {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  /** The window label, when the shell names it. */
  readonly label?: string;
}

declare global {
  interface Window {
    __QV_BRIDGE__?: NativeBridge;
    /** Set by the test build of the shell before any page script runs. */
    __QV_TEST_BUILD__?: boolean;
  }
}

/** True in the test build of the shell, which says so before the page runs; release builds are never asked. */
export function isTestBuild(): boolean {
  return typeof window !== "undefined" && window.__QV_TEST_BUILD__ === true;
}

export function inShell(): boolean {
  return typeof window !== "undefined" && !!window.__QV_BRIDGE__;
}

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = typeof window !== "undefined" ? window.__QV_BRIDGE__ : undefined;
  if (!bridge) throw new Error(`not running inside the desktop shell: ${cmd}`);
  return (await bridge.invoke(cmd, args)) as T;
}

const listeners = new Map<string, Set<Handler>>();

if (typeof window !== "undefined") {
  window.addEventListener("qv-native-event", (e: Event) => {
    const detail = (e as CustomEvent<{ event: string; payload: unknown } | null>).detail;
    if (!detail || typeof detail.event !== "string") return;
    for (const h of [...(listeners.get(detail.event) ?? [])]) {
      try {
        h(detail.payload);
      } catch (err) {
        console.error(`[bridge] listener of ${detail.event} failed:`, err);
      }
    }
  });
}

export function listen(event: string, handler: Handler): () => void {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(handler);
  return () => set!.delete(handler);
}

/**
 * Shell events in the page-API shape: the handler receives `{ event, payload }`; `once` stops after the
 * first event. Events reach only the window they were delivered to, so a target label other than this
 * window's never fires.
 */
export function listenEvent<T = unknown>(
  event: string,
  handler: (e: { event: string; payload: T }) => void,
  opts: { once?: boolean; target?: string } = {},
): () => void {
  if (opts.target !== undefined && opts.target !== currentWindowLabelFromBridge()) return () => {};
  const stop = listen(event, (payload) => {
    if (opts.once) stop();
    handler({ event, payload: payload as T });
  });
  return stop;
}

/** Sends an event to the listeners of every first-party window, this one included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

/** Sends an event to the listeners of the window labelled `target` only. */
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit_to", { target, event, payload: payload ?? null });
}

function currentWindowLabelFromBridge(): string {
  const fromShell = typeof window !== "undefined" ? window.__QV_BRIDGE__?.label : undefined;
  if (typeof fromShell === "string" && fromShell) return fromShell;
  return windowLabelFromHash(typeof location !== "undefined" ? location.hash : "");
}

/**
 * Every first-party window loads the same page and names its kind in the hash: the quick-memo window
 * "#/quick-memo", a note window "#/note-window/<id>", the main window anything else.
 */
export function windowLabelFromHash(hash: string): string {
  if (hash === "#/quick-memo" || hash.startsWith("#/quick-memo?")) return "quick-memo";
  const m = /^#\/note-window\/([^/?#]+)/.exec(hash);
  if (m) return `note-window-${decodeURIComponent(m[1])}`;
  return "main";
}

export function currentWindowLabel(): string {
  return currentWindowLabelFromBridge();
}
