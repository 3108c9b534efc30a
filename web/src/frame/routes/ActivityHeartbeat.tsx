import { useEffect } from "react";
import { sessionBackend, useAuth, currentRoutePath } from "../../api/session";
import { ACTIVITY_EVENTS, ACTIVITY_PATH, ActivityHeartbeat as Heartbeat, moduleForEvent } from "./heartbeat";

export function ActivityHeartbeat() {
  const { currentUser } = useAuth();
  const signedIn = !!currentUser;
  useEffect(() => {
    if (!signedIn) return;
    const hb = new Heartbeat((module) => sessionBackend().postJson(ACTIVITY_PATH, { module }));
    const onEvent = (e: Event) => {
      if (document.visibilityState !== "visible") return;
      hb.record(moduleForEvent(e.target, currentRoutePath()));
    };
    const opts: AddEventListenerOptions = { capture: true, passive: true };
    for (const name of ACTIVITY_EVENTS) window.addEventListener(name, onEvent, opts);
    return () => {
      for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, onEvent, opts);
    };
  }, [signedIn]);
  return null;
}
