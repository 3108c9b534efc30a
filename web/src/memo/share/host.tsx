// Menus ask for the share dialog with `requestShare`; the one host in the frame shows it. The dialog and
// its renderer load with the first request.
import { lazy, Suspense, useSyncExternalStore } from "react";
import type { Memo } from "@quorvale/proto";
import type { MenuSlot } from "../actions/slots";

const ShareDialog = lazy(() => import("./ShareDialog"));

let target: { memo: Memo; seq: number } | null = null;
let seq = 0;
const listeners = new Set<() => void>();
const emit = () => listeners.forEach((l) => l());
const subscribe = (l: () => void) => (listeners.add(l), () => void listeners.delete(l));

export function requestShare(memo: Memo): void {
  target = { memo, seq: ++seq };
  emit();
}

export function ShareDialogHost() {
  const current = useSyncExternalStore(subscribe, () => target);
  if (!current) return null;
  return (
    <Suspense fallback={null}>
      <ShareDialog
      key={current.seq}
      memo={current.memo}
      open
      onOpenChange={(open) => {
        if (!open) {
          target = null;
          emit();
        }
      }}
    />
    </Suspense>
  );
}


/** The memo menu's share entry. */
export const shareMenuSlot: MenuSlot = (_memo, ctx) => [{ id: "share", label: ctx.t("common.share"), run: (memo) => requestShare(memo) }];
