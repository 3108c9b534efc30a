// The system Back closes an overlay: while the overlay is open it owns one history entry for the same
// address, and going back from that entry closes the overlay instead of leaving the page.
import { useEffect, useRef } from "react";

/** Marks the entry an overlay pushed in the history state. */
export const OVERLAY_STATE_KEY = "quorvaleOverlay";

// One entry at a time for the whole page: two overlays each pushing their own would make one Back close
// the wrong one, or leave an entry that a later Back spends on nothing.
let held = false;

/**
 * While `active`, Back calls `onBack`; when it answers exactly true the overlay stays open and its entry
 * is pushed again. An overlay closed any other way takes its entry back out of the history. While another
 * holder has the page's entry, activation does nothing.
 */
export function useBackDismissible(active: boolean, onBack: () => boolean | void): void {
  const latest = useRef(onBack);
  useEffect(() => {
    latest.current = onBack;
  });

  useEffect(() => {
    if (!active || held) return;
    held = true;
    const address = window.location.href;
    const push = () => window.history.pushState({ ...(window.history.state ?? {}), [OVERLAY_STATE_KEY]: true }, "", address);
    push();
    let present = true;
    const onPop = () => {
      if (!present) return;
      present = false;
      if (latest.current() === true) {
        push();
        present = true;
      }
    };
    window.addEventListener("popstate", onPop);
    return () => {
      window.removeEventListener("popstate", onPop);
      held = false;
      if (present && window.location.href === address) window.history.back();
    };
  }, [active]);
}
