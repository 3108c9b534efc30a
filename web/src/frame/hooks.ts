import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { BREAKPOINTS } from "../platform/platform";

export function useMediaQuery(query: string): boolean {
  const subscribe = useCallback(
    (cb: () => void) => {
      if (typeof window === "undefined" || !window.matchMedia) return () => {};
      const mq = window.matchMedia(query);
      mq.addEventListener("change", cb);
      return () => mq.removeEventListener("change", cb);
    },
    [query],
  );
  return useSyncExternalStore(
    subscribe,
    () => (typeof window !== "undefined" && window.matchMedia ? window.matchMedia(query).matches : false),
    () => false,
  );
}

export const useBreakpointSm = () => useMediaQuery(`(min-width: ${BREAKPOINTS.sm}px)`);
export const useBreakpointMd = () => useMediaQuery(`(min-width: ${BREAKPOINTS.md}px)`);
export const useBreakpointLg = () => useMediaQuery(`(min-width: ${BREAKPOINTS.lg}px)`);
export const useHoverNone = () => useMediaQuery("(hover: none)");

/** Whether the browser says it is online, following its online and offline events. */
export function useOnline(): boolean {
  const [online, setOnline] = useState(() => typeof navigator === "undefined" || navigator.onLine !== false);
  useEffect(() => {
    const up = () => setOnline(true);
    const down = () => setOnline(false);
    window.addEventListener("online", up);
    window.addEventListener("offline", down);
    return () => {
      window.removeEventListener("online", up);
      window.removeEventListener("offline", down);
    };
  }, []);
  return online;
}
