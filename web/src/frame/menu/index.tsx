// The native menu loads after the first paint, with the editor commands it runs.
import { lazy, Suspense } from "react";

const LazyDesktopMenu = lazy(() => import("./DesktopMenu"));

export function DesktopMenuHost({ enabled = true }: { enabled?: boolean }) {
  return (
    <Suspense fallback={null}>
      <LazyDesktopMenu enabled={enabled} />
    </Suspense>
  );
}
