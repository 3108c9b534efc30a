// The sidebar toggle of pages that carry their own top bar.
import { useTranslation } from "react-i18next";
import { useFrameActions } from "./contexts";
import { ChevronLeftIcon, ChevronRightIcon } from "./icons";

export function SidebarToggleButton({ className = "" }: { className?: string }) {
  const { t } = useTranslation();
  const { sidebarOccupiedWidth } = useFrameActions();
  const label = t(sidebarOccupiedWidth === 0 ? "common.expand" : "common.collapse");
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={() => window.dispatchEvent(new CustomEvent("toggle-sidebar"))}
      className={`rounded-md p-1.5 text-muted-foreground hover:bg-muted hover:text-foreground ${className}`}
    >
      {sidebarOccupiedWidth === 0 ? <ChevronRightIcon /> : <ChevronLeftIcon />}
    </button>
  );
}
