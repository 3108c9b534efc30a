// In front of the router: session and instance initialisation, the splash, and the start of sync.
import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { adoptShellToken, currentRoutePath, getAccessToken, useAuth, useInstance } from "../api/session";
import { inShell, invoke } from "../platform/bridge";
import { isNoteWindowHash } from "./routes/constants";
import { neighbours } from "./neighbours";
import { nextTask } from "../util/load";

export const SPLASH_FADE_MS = 240;

function subscribeRoute(cb: () => void) {
  window.addEventListener("hashchange", cb);
  window.addEventListener("popstate", cb);
  window.addEventListener("qv-route-changed", cb);
  return () => {
    window.removeEventListener("hashchange", cb);
    window.removeEventListener("popstate", cb);
    window.removeEventListener("qv-route-changed", cb);
  };
}

function useRoutePath(): string {
  return useSyncExternalStore(subscribeRoute, currentRoutePath, currentRoutePath);
}

export function Splash({ fading }: { fading: boolean }) {
  return (
    <div
      data-testid="splash"
      className="fixed inset-0 z-[2147483600] flex flex-col items-center justify-center gap-4 bg-background transition-opacity duration-200"
      style={{ opacity: fading ? 0 : 1, pointerEvents: fading ? "none" : "auto" }}
    >
      <img src="/full-logo.webp" alt="" width={88} height={88} className="rounded-[20px]" />
      <span className="text-lg font-semibold tracking-wide text-foreground">quorvale</span>
    </div>
  );
}

type SplashPhase = "on" | "out" | "off";

let initialised = false;
let initialSyncInFlight = false;

function useSyncStart(noteWindow: boolean) {
  const { currentUser, isInitialized } = useAuth();
  const userName = isInitialized ? currentUser?.name : undefined;
  useEffect(() => {
    if (!userName) return;
    const sync = neighbours.sync;
    if (inShell()) sync.setSyncUser(userName);
    if (noteWindow) return;
    let cancelled = false;
    void (async () => {
      // a task later: what follows loads the store's and the engine's chunks, which the first frame does not draw
      await nextTask();
      if (cancelled) return;
      await sync.ensureDeviceId(userName).catch((e) => console.warn("[offline] device id failed:", e));
      if (cancelled) return;
      sync.startTriggers(userName);
      let changed = false;
      if (inShell() && !initialSyncInFlight) {
        initialSyncInFlight = true;
        try {
          changed = await sync.initialSync(userName);
        } catch (e) {
          console.error("[offline] initialSync failed, will retry on next launch", e);
          changed = true;
        } finally {
          initialSyncInFlight = false;
        }
      }
      if (cancelled) return;
      if (changed || sync.takeUserAskedEarly()) sync.invalidateMemoLists();
      sync.requestSync(800);
    })();
    return () => {
      cancelled = true;
      sync.stopTriggers();
      sync.setSyncUser(null);
    };
  }, [userName, noteWindow]);
}

export function AppGate({ children }: { children: ReactNode }) {
  const hash = window.location.hash;
  if (hash === "#/quick-memo") return <>{children}</>;
  return <GatedApp>{children}</GatedApp>;
}

function GatedApp({ children }: { children: ReactNode }) {
  const auth = useAuth();
  const instance = useInstance();
  const route = useRoutePath();
  const noteWindow = isNoteWindowHash(window.location.hash);
  const initRef = useRef({ auth: auth.initialize, instance: instance.initialize });

  useEffect(() => {
    if (initialised) return;
    initialised = true;
    void (async () => {
      if (noteWindow) await adoptShellToken(() => invoke<[string | null, string | null]>("get_token"));
      await Promise.all([initRef.current.instance(), initRef.current.auth()]);
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useSyncStart(noteWindow);

  const pending = !instance.isInitialized || !auth.isInitialized;
  const wantSplash = !!getAccessToken() && !route.startsWith("/auth") && !noteWindow && pending;
  const [phase, setPhase] = useState<SplashPhase>(wantSplash ? "on" : "off");
  useEffect(() => {
    if (wantSplash) {
      setPhase("on");
      return;
    }
    setPhase((p) => (p === "on" ? "out" : p));
  }, [wantSplash]);
  useEffect(() => {
    if (phase !== "out") return;
    const timer = setTimeout(() => setPhase("off"), SPLASH_FADE_MS);
    return () => clearTimeout(timer);
  }, [phase]);

  return (
    <>
      {phase !== "on" && children}
      {phase !== "off" && <Splash fading={phase === "out"} />}
    </>
  );
}
