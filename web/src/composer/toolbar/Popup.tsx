// A menu box for a bar button, drawn on the page's top layer (the bar scrolls sideways and would clip it):
// above the button when it sits in the lower half of the window, else below; kept inside the window. A
// press outside, Escape or the window losing the focus closes it.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";

function placeOf(anchor: HTMLElement | null): CSSProperties {
  const r = anchor?.getBoundingClientRect();
  if (!r) return {};
  const left = Math.max(8, Math.min(r.left, window.innerWidth - 8 - 224));
  return r.top > window.innerHeight / 2
    ? { left, bottom: window.innerHeight - r.top + 4, maxHeight: r.top - 12 }
    : { left, top: r.bottom + 4, maxHeight: window.innerHeight - r.bottom - 12 };
}

export function Popup(props: { anchor: RefObject<HTMLElement | null>; onClose(): void; className?: string; testId?: string; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<CSSProperties>(() => placeOf(props.anchor.current));
  const onClose = useRef(props.onClose);
  onClose.current = props.onClose;
  useLayoutEffect(() => {
    const p = placeOf(props.anchor.current);
    const w = box.current?.offsetWidth ?? 0;
    if (typeof p.left === "number" && w) p.left = Math.max(8, Math.min(p.left, window.innerWidth - 8 - w));
    setPlace(p);
  }, [props.anchor]);
  useEffect(() => {
    const away = (e: Event) => {
      const t = e.target as Node;
      if (!box.current?.contains(t) && !props.anchor.current?.contains(t)) onClose.current();
    };
    const key = (e: KeyboardEvent) => e.key === "Escape" && onClose.current();
    const blur = () => onClose.current();
    document.addEventListener("mousedown", away, true);
    document.addEventListener("touchstart", away, true);
    document.addEventListener("keydown", key);
    window.addEventListener("blur", blur);
    return () => {
      document.removeEventListener("mousedown", away, true);
      document.removeEventListener("touchstart", away, true);
      document.removeEventListener("keydown", key);
      window.removeEventListener("blur", blur);
    };
  }, [props.anchor]);
  return createPortal(
    <div
      ref={box}
      role="menu"
      data-testid={props.testId}
      className={`fixed z-50 overflow-y-auto rounded-lg border border-border bg-popover p-1 text-sm shadow-lg ${props.className ?? ""}`}
      style={place}
      onMouseDown={(e) => e.preventDefault()}
    >
      {props.children}
    </div>,
    document.body,
  );
}
