// A row that touch and pen can swipe: right completes, left reveals actions. The mouse never swipes.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { COMPLETE_ARM_PX, SWIPE_EDGE_PX, dragIntent, followOffset, openWidth, releaseAt, type SwipeAction } from "./swipe";

export interface SwipeRowAction extends SwipeAction {
  label: string;
  destructive?: boolean;
  accent?: boolean;
  run: () => void;
}

export interface SwipeableRowProps {
  children: ReactNode;
  onComplete?: () => void;
  onDelete?: () => void;
  onCreateNote?: () => void;
  onStart?: () => void;
  /** Replaces the default actions. */
  actions?: SwipeRowAction[];
  ignoreLeftEdge?: boolean;
}

interface Drag {
  pointerId: number;
  x: number;
  y: number;
  startOffset: number;
  intent: "pending" | "horizontal" | "scroll";
  armed: boolean;
}

export function SwipeableRow(props: SwipeableRowProps) {
  const { t } = useTranslation();
  const [offset, setOffset] = useState(0);
  const [dragging, setDragging] = useState(false);
  const drag = useRef<Drag | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const swallowClick = useRef(false);
  // the offset as last moved: a release can come before the render of the last move
  const current = useRef(0);
  const travelled = useRef(0);
  const moveTo = (x: number) => {
    current.current = x;
    setOffset(x);
  };

  const defaults: Array<SwipeRowAction | false | undefined> = [
    props.onCreateNote && { key: "create-note", label: t("todo.menu.create-note"), run: props.onCreateNote },
    props.onDelete && { key: "delete", label: t("todo.delete"), iconOnly: true, destructive: true, run: props.onDelete },
    props.onStart && { key: "start", label: t("todo.run.start"), accent: true, run: props.onStart },
  ];
  const actions: SwipeRowAction[] = props.actions ?? defaults.filter((a): a is SwipeRowAction => !!a);
  const width = openWidth(actions);

  // an open row closes on any press outside it
  useEffect(() => {
    if (offset >= 0) return;
    const onDown = (e: PointerEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) moveTo(0);
    };
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
  }, [offset]);

  const onPointerDown = (e: React.PointerEvent) => {
    if (e.pointerType === "mouse") return;
    if (props.ignoreLeftEdge && e.clientX - (root.current?.getBoundingClientRect().left ?? 0) < SWIPE_EDGE_PX) return;
    drag.current = { pointerId: e.pointerId, x: e.clientX, y: e.clientY, startOffset: offset, intent: "pending", armed: false };
  };

  const onPointerMove = (e: React.PointerEvent) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    const dx = e.clientX - d.x;
    const dy = e.clientY - d.y;
    if (d.intent === "pending") {
      d.intent = dragIntent(dx, dy);
      if (d.intent === "scroll") {
        drag.current = null;
        return;
      }
      if (d.intent === "horizontal") {
        setDragging(true);
        try {
          (e.currentTarget as Element).setPointerCapture(e.pointerId);
        } catch {
          // a pointer the browser no longer tracks cannot be captured
        }
      }
    }
    if (d.intent !== "horizontal") return;
    travelled.current = d.startOffset + dx;
    const next = followOffset(dx, !!props.onComplete, width, d.startOffset);
    const armed = next >= COMPLETE_ARM_PX;
    if (armed && !d.armed) navigator.vibrate?.(8);
    d.armed = armed;
    moveTo(next);
  };

  const finish = (e: React.PointerEvent) => {
    const d = drag.current;
    drag.current = null;
    if (!d || d.pointerId !== e.pointerId || d.intent !== "horizontal") return;
    setDragging(false);
    swallowClick.current = true;
    const rest = releaseAt(current.current, width, !!props.onStart, travelled.current);
    moveTo(rest.offset);
    if (rest.complete) props.onComplete?.();
  };

  const onClickCapture = (e: React.MouseEvent) => {
    // a tap on an open row closes it; the click after a drag is not a click
    if (swallowClick.current || offset < 0) {
      e.stopPropagation();
      e.preventDefault();
      swallowClick.current = false;
      if (offset < 0 && !(e.target as Element).closest("[data-swipe-action]")) moveTo(0);
    }
  };

  return (
    <div ref={root} className="relative overflow-hidden" data-testid="swipe-row" data-offset={offset}>
      {offset > 0 && (
        <div className="absolute inset-y-0 left-0 flex items-center pl-3" aria-hidden>
          <span className={`rounded-full px-3 py-1 text-xs ${offset >= COMPLETE_ARM_PX ? "bg-primary text-primary-foreground" : "bg-muted text-muted-foreground"}`}>
            {t("todo.swipe-complete")}
          </span>
        </div>
      )}
      {offset < 0 && (
        <div className="absolute inset-y-0 right-0 flex items-center gap-1.5 pr-2">
          {actions.map((a) => (
            <button
              key={a.key}
              type="button"
              data-swipe-action={a.key}
              aria-label={a.label}
              className={`h-9 rounded-full text-sm ${a.iconOnly ? "w-9" : "w-[88px]"} ${a.destructive ? "bg-destructive text-destructive-foreground" : a.accent ? "bg-primary text-primary-foreground" : "bg-muted"}`}
              onClick={() => {
                moveTo(0);
                a.run();
              }}
            >
              {a.iconOnly ? "✕" : a.label}
            </button>
          ))}
        </div>
      )}
      <div
        className="relative bg-background"
        style={{ transform: `translateX(${offset}px)`, transition: dragging ? "none" : "transform 160ms ease-out", touchAction: "pan-y" }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={finish}
        onPointerCancel={finish}
        onClickCapture={onClickCapture}
      >
        {props.children}
      </div>
    </div>
  );
}
