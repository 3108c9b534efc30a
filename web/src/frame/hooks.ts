import { useCallback, useSyncExternalStore } from "react";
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
