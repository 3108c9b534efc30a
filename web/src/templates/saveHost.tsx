// "Save as template" from menus outside the editor: the memo menu's entry asks, the one host in the frame
// shows the dialog.

import { Suspense, lazy, useSyncExternalStore } from "react";
import type { MenuSlot } from "../memo/actions/slots";

// The dialog and the template model load with the first request, not with the frame.
const SaveTemplateDialog = lazy(() => import("./SaveTemplateDialog"));

interface SaveRequest {
  text: string;
  source: "selection" | "note";
  seq: number;
}

let request: SaveRequest | null = null;
let seq = 0;
const listeners = new Set<() => void>();
const emit = () => listeners.forEach((l) => l());

export function requestSaveTemplate(text: string, source: "selection" | "note"): void {
  // A blank text has no structure to save.
  if (text.trim() === "") return;
  request = { text, source, seq: ++seq };
  emit();
}

export function pendingSaveTemplate(): SaveRequest | null {
  return request;
}

function close(): void {
  request = null;
  emit();
}

const subscribe = (l: () => void) => (listeners.add(l), () => void listeners.delete(l));

export function SaveTemplateHost() {
  const current = useSyncExternalStore(subscribe, () => request, () => request);
  if (!current) return null;
  return (
    <Suspense fallback={null}>
      <SaveTemplateDialog key={current.seq} open selection={current.text} source={current.source} onOpenChange={(open) => !open && close()} />
    </Suspense>
  );
}

/** The memo menu's entry: the whole memo as a template, for memos the user may change. */
export const templateMenuSlot: MenuSlot = (_memo, ctx) =>
  ctx.readonly ? [] : [{ id: "save-as-template", label: ctx.t("template.save.menu"), run: (memo) => requestSaveTemplate(memo.content, "note") }];
