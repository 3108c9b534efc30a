// A modal dialog of the frame. Outside clicks never close it; Escape only when `closeOnEscape`.
import { useEffect, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";

export function Dialog(props: {
  open: boolean;
  onClose: () => void;
  width: number;
  height?: number;
  labelledBy?: string;
  closeOnEscape?: boolean;
  testId?: string;
  children: ReactNode;
}) {
  const { open } = props;
  const panel = useRef<HTMLDivElement>(null);
  // Callers pass fresh handlers on every render: read them through a ref, so a re-render (a keystroke in a
  // field of the dialog) neither moves the focus back to the panel nor to what had it before the dialog.
  const latest = useRef({ onClose: props.onClose, closeOnEscape: props.closeOnEscape ?? false });
  latest.current = { onClose: props.onClose, closeOnEscape: props.closeOnEscape ?? false };
  useEffect(() => {
    if (!open) return;
    const previous = document.activeElement as HTMLElement | null;
    if (!panel.current?.contains(document.activeElement)) panel.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && latest.current.closeOnEscape) {
        e.stopPropagation();
        latest.current.onClose();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      previous?.focus?.();
    };
  }, [open]);
  if (!open) return null;
  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center p-4" style={{ background: "var(--overlay-backdrop)" }}>
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={props.labelledBy}
        tabIndex={-1}
        data-testid={props.testId}
        className="flex max-h-[calc(100vh-32px)] max-w-[calc(100vw-32px)] flex-col overflow-hidden rounded-xl border border-border bg-popover text-popover-foreground outline-none"
        style={{ width: props.width, height: props.height, boxShadow: "var(--overlay-shadow-xl)" }}
      >
        {props.children}
      </div>
    </div>,
    document.body,
  );
}
