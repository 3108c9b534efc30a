// The walk's canvas: cards in world coordinates under one camera (pan, zoom, pinch, wheel), the edges
// between them, and the zoom controls.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { WalkEdge } from "../walk/types";
import { WalkCard } from "./WalkCard";
import {
  cardHeightFor,
  clampScale,
  edgePath,
  fitScale,
  focusBox,
  focusLineCount,
  geometryFor,
  layoutCards,
  wheelFactor,
  type Placed,
  type WalkEntry,
} from "./rules";

const TOOLBAR = 52;

interface Camera {
  x: number;
  y: number;
  s: number;
}

export function WalkCanvas(props: {
  path: WalkEntry[];
  choices: WalkEdge[];
  layout: "row" | "column";
  contentOf: (id: string) => string;
  noteOf: (id: string) => WalkEntry["note"] | undefined;
  onChoose: (edge: WalkEdge) => void;
  onBack: () => void;
  onMenu: (id: string, action: "share" | "edit" | "delete") => void;
  centreSignal: number;
  status: ReactNode;
}) {
  const { t } = useTranslation();
  const { path, choices, layout } = props;
  const view = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<{ w: number; h: number } | null>(null);
  const [camera, setCamera] = useState<Camera>({ x: 0, y: 0, s: 1 });
  const [animate, setAnimate] = useState(false);
  const cam = useRef(camera);
  cam.current = camera;
  const dragged = useRef(false);

  useLayoutEffect(() => {
    const el = view.current;
    if (!el) return;
    const measure = () => setSize({ w: el.clientWidth, h: el.clientHeight });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const g = geometryFor(size ? size.w : null);
  const focus = path[path.length - 1];
  const focusHeight = focus ? cardHeightFor(focusLineCount(props.contentOf(focus.note.id), g.focusLines), focus.via !== null) : g.cardHeight;
  const choiceIds = choices.map((c) => c.to);
  const cards = useMemo(
    () => layoutCards(path.map((e) => e.note.id), choiceIds, layout, g, focusHeight),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [path, choiceIds.join("\u0001"), layout, g, focusHeight],
  );
  const byId = useMemo(() => new Map(cards.map((c) => [c.id, c])), [cards]);

  // Fitting: the first display takes the fit scale, a resize never zooms in, a new focus or layout keeps the scale.
  const fitted = useRef<{ size: string; initialised: boolean }>({ size: "", initialised: false });
  const centre = useCallback(
    (scale: number | null, animated: boolean) => {
      if (!size || !focus) return;
      const box = focusBox(cards, [focus.note.id, ...choiceIds]);
      if (!box) return;
      const avail = size.h - TOOLBAR;
      const sizeKey = `${size.w}x${size.h}`;
      let s: number;
      if (scale !== null) s = scale;
      else if (!fitted.current.initialised) s = fitScale(box, size.w, avail);
      else if (fitted.current.size !== sizeKey) s = Math.min(cam.current.s, fitScale(box, size.w, avail));
      else s = cam.current.s;
      const resized = fitted.current.initialised && fitted.current.size !== sizeKey;
      fitted.current = { size: sizeKey, initialised: true };
      setAnimate(animated && !resized);
      setCamera({ x: size.w / 2 - (box.x + box.width / 2) * s, y: TOOLBAR + avail / 2 - (box.y + box.height / 2) * s, s });
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [size, cards, focus?.note.id],
  );
  useEffect(() => centre(null, true), [centre]);
  useEffect(() => {
    if (props.centreSignal > 0) centre(cam.current.s, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.centreSignal]);

  const zoomAbout = useCallback((px: number, py: number, factor: number, animated: boolean) => {
    const c = cam.current;
    const s = clampScale(c.s * factor);
    setAnimate(animated);
    setCamera({ s, x: px - ((px - c.x) * s) / c.s, y: py - ((py - c.y) * s) / c.s });
  }, []);

  // Wheel zoom needs a listener that may cancel the page's scroll.
  useEffect(() => {
    const el = view.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const r = el.getBoundingClientRect();
      zoomAbout(e.clientX - r.left, e.clientY - r.top, wheelFactor(e.deltaY, e.deltaMode, e.ctrlKey || e.metaKey), false);
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [zoomAbout]);

  // One pointer pans, two pinch about their midpoint; a press that moved more than 4 px is no click.
  const pointers = useRef(new Map<number, { x: number; y: number }>());
  const start = useRef<{ x: number; y: number } | null>(null);
  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0 && e.pointerType === "mouse") return;
    // A mouse is one pointer: a press whose release was never seen is over.
    if (e.pointerType === "mouse") pointers.current.clear();
    pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (pointers.current.size === 1) {
      start.current = { x: e.clientX, y: e.clientY };
      dragged.current = false;
    }
    const move = (ev: PointerEvent) => {
      const prev = pointers.current.get(ev.pointerId);
      if (!prev) return;
      if (ev.buttons === 0) return up(ev);
      const all = [...pointers.current.entries()];
      if (all.length === 1) {
        if (start.current && Math.hypot(ev.clientX - start.current.x, ev.clientY - start.current.y) > 4) dragged.current = true;
        if (dragged.current) {
          setAnimate(false);
          setCamera((c) => ({ ...c, x: c.x + ev.clientX - prev.x, y: c.y + ev.clientY - prev.y }));
        }
      } else if (all.length === 2) {
        dragged.current = true;
        const other = all.find(([id]) => id !== ev.pointerId)![1];
        const before = Math.hypot(prev.x - other.x, prev.y - other.y);
        const after = Math.hypot(ev.clientX - other.x, ev.clientY - other.y);
        const r = view.current!.getBoundingClientRect();
        const mx = (ev.clientX + other.x) / 2 - r.left;
        const my = (ev.clientY + other.y) / 2 - r.top;
        const pmx = (prev.x + other.x) / 2 - r.left;
        const pmy = (prev.y + other.y) / 2 - r.top;
        if (before > 0) {
          const c = cam.current;
          const s = clampScale((c.s * after) / before);
          setAnimate(false);
          setCamera({ s, x: mx - ((pmx - c.x) * s) / c.s, y: my - ((pmy - c.y) * s) / c.s });
        }
      }
      pointers.current.set(ev.pointerId, { x: ev.clientX, y: ev.clientY });
    };
    const up = (ev: PointerEvent) => {
      pointers.current.delete(ev.pointerId);
      if (pointers.current.size === 0) {
        window.removeEventListener("pointermove", move);
        window.removeEventListener("pointerup", up);
        window.removeEventListener("pointercancel", up);
      }
    };
    if (pointers.current.size === 1) {
      window.addEventListener("pointermove", move);
      window.addEventListener("pointerup", up);
      window.addEventListener("pointercancel", up);
    }
  };

  const previousId = path.length >= 2 ? path[path.length - 2].note.id : null;
  const pathIds = new Set(path.map((e) => e.note.id));
  const edges: { key: string; from: Placed; to: Placed; active: boolean; dashed: boolean }[] = [];
  path.forEach((e, i) => {
    if (i === 0 || !e.via) return;
    const from = byId.get(path[i - 1].note.id);
    const to = byId.get(e.note.id);
    if (from && to && from !== to) edges.push({ key: `p${i}`, from, to, active: true, dashed: e.via.kind === "jump" });
  });
  if (focus) {
    for (const c of choices) {
      const from = byId.get(focus.note.id);
      const to = byId.get(c.to);
      if (from && to && from !== to) edges.push({ key: `c${c.to}`, from, to, active: pathIds.has(c.to), dashed: c.kind === "jump" });
    }
  }
  edges.sort((a, b) => Number(a.active) - Number(b.active));
  const reasonOf = (id: string): WalkEdge | null => {
    if (focus && id === focus.note.id) return focus.via;
    return choices.find((c) => c.to === id) ?? null;
  };

  return (
    <div ref={view} className="relative h-full w-full touch-none overflow-hidden select-none" onPointerDown={onPointerDown} data-testid="walk-canvas">
      <div
        className={`walk-scene absolute top-0 left-0 origin-top-left ${animate ? "walk-animate" : ""}`}
        style={{ transform: `translate(${camera.x}px, ${camera.y}px) scale(${camera.s})` }}
        data-scale={camera.s.toFixed(3)}
      >
        <svg className="pointer-events-none absolute overflow-visible" style={{ left: 0, top: 0, width: 1, height: 1 }}>
          {edges.map((e) => (
            <path
              key={e.key}
              d={edgePath(e.from, e.to, layout === "column" && e.key.startsWith("p"))}
              fill="none"
              stroke={e.active ? "var(--color-primary, currentColor)" : "color-mix(in srgb, var(--color-foreground, currentColor) 24%, transparent)"}
              strokeWidth={e.active ? 2.8 : 1.5}
              strokeDasharray={e.dashed ? "6 6" : undefined}
              data-testid={e.active ? "walk-edge-active" : "walk-edge"}
            />
          ))}
        </svg>
        {cards.map((placed) => {
          const note = props.noteOf(placed.id) ?? path.find((e) => e.note.id === placed.id)?.note;
          if (!note) return null;
          const isFocus = focus?.note.id === placed.id;
          const isChoice = !isFocus && choiceIds.includes(placed.id);
          const role = isFocus ? "focus" : pathIds.has(placed.id) ? "visited" : "choice";
          const clickable = isChoice || placed.id === previousId;
          return (
            <WalkCard
              key={placed.id}
              placed={placed}
              note={note}
              content={props.contentOf(placed.id)}
              role={role}
              reason={isFocus || isChoice ? reasonOf(placed.id) : null}
              clickable={clickable && !isFocus}
              onActivate={() => {
                if (placed.id === previousId) props.onBack();
                else {
                  const edge = choices.find((c) => c.to === placed.id);
                  if (edge) props.onChoose(edge);
                }
              }}
              onMenu={(action) => props.onMenu(placed.id, action)}
            />
          );
        })}
      </div>
      <div className="absolute right-3 bottom-3 flex flex-col items-end gap-1" onPointerDown={(e) => e.stopPropagation()}>
        <div className="flex items-center gap-1 rounded-md border border-border bg-card px-1 py-0.5 text-sm shadow-sm">
          <button type="button" aria-label={t("random-walk.zoom-out")} data-testid="walk-zoom-out" className="px-2" onClick={() => size && zoomAbout(size.w / 2, size.h / 2, 0.8, true)}>
            −
          </button>
          <button type="button" aria-label={t("random-walk.center")} data-testid="walk-zoom-reset" className="min-w-12 px-1 tabular-nums" onClick={() => centre(cam.current.s, true)}>
            {Math.round(camera.s * 100)}%
          </button>
          <button type="button" aria-label={t("random-walk.zoom-in")} data-testid="walk-zoom-in" className="px-2" onClick={() => size && zoomAbout(size.w / 2, size.h / 2, 1.25, true)}>
            +
          </button>
        </div>
        <div className="min-h-5 text-xs text-muted-foreground" data-testid="walk-status">
          {props.status}
        </div>
      </div>
    </div>
  );
}
