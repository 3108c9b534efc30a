// The feedback dialog's host for the frame, in a chunk of its own that loads on the first opening event.
import { Suspense, createElement, lazy, useEffect, useState } from "react";

const Dialog = lazy(() => import("./FeedbackDialog").then((m) => ({ default: m.FeedbackDialogHost })));
const EVENTS = ["open-feedback-dialog", "open-feedback-dialog-mine"] as const;

export function FeedbackDialogHost() {
  const [wanted, setWanted] = useState<Event | null>(null);
  useEffect(() => {
    if (wanted) return;
    const first = (e: Event) => setWanted(e);
    for (const name of EVENTS) window.addEventListener(name, first);
    return () => {
      for (const name of EVENTS) window.removeEventListener(name, first);
    };
  }, [wanted]);
  if (!wanted) return null;
  return createElement(Suspense, { fallback: null }, createElement(Dialog, { initialEvent: wanted }));
}
