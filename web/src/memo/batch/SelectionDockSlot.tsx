// The frame's dock slot: the dock and its batch actions load when selection mode first starts, not at start-up.

import { lazy, Suspense } from "react";
import { useSelection } from "./selectionStore";

const SelectionDock = lazy(() => import("./SelectionDock").then((m) => ({ default: m.SelectionDock })));

export function SelectionDockSlot() {
  if (!useSelection().active) return null;
  return (
    <Suspense fallback={null}>
      <SelectionDock />
    </Suspense>
  );
}
