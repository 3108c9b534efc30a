// The sidebar's tag slot: the tag tree loads with the first sidebar that shows it, not with the frame.
import { Suspense, lazy } from "react";

const TagTree = lazy(() => import("./TagTree"));

export function TagTreeSlot(props: { readOnly: boolean }) {
  return (
    <Suspense fallback={null}>
      <TagTree {...props} />
    </Suspense>
  );
}
