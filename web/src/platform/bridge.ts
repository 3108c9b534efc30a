// Page side of the shell bridge. The shell injects `window.__QV_BRIDGE__` at document start
// into first-party windows only; outside the shell (a plain browser) it is absent.

type Handler = (payload: unknown) => void;

interface NativeBridge {
  invoke(cmd: string, args: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __QV_BRIDGE__?: NativeBridge;
  }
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
    const { event, payload } = (e as CustomEvent<{ event: string; payload: unknown }>).detail;
    for (const h of listeners.get(event) ?? []) h(payload);
  });
}

export function listen(event: string, handler: Handler): () => void {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(handler);
  return () => set!.delete(handler);
}
