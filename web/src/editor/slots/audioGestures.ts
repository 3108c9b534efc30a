// Gestures of an audio player in an editable editor: a press on the waveform seeks when the pointer goes
// sideways and moves the audio line when it goes up or down; a press anywhere else on the player (the grip
// included, its other buttons not) moves the line once the pointer has gone 6 px.

import type { EditorView } from "@codemirror/view";
import { showDragMarks, type DragMarks } from "../preview/dragMarks";
import { moveMarkerLine } from "../preview/markerMove";

const DRAG_FROM = 6;
const SEEK_FROM = 4;
const VERTICAL_FROM = 8;

export interface AudioGestureTarget {
  view(): EditorView | null;
  name: string;
  occurrence: number;
  /** Seeks the player to a share (0..1) of the recording. */
  seek(ratio: number): void;
}

/** How a press on the waveform is read from the movement so far. */
export function waveGesture(dx: number, dy: number): "drag" | "seek" | "undecided" {
  if (Math.abs(dy) >= VERTICAL_FROM && Math.abs(dy) > 1.1 * Math.abs(dx)) return "drag";
  if (Math.abs(dx) >= SEEK_FROM) return "seek";
  return "undecided";
}

interface Gesture {
  id: number;
  x: number;
  y: number;
  wave: HTMLElement | null;
  mode: "undecided" | "seek" | "press" | "drag";
  marks?: DragMarks;
}

/** Wires the gestures on the player's element inside the slot; returns the clean-up. */
export function attachAudioGestures(el: HTMLElement, target: AudioGestureTarget): () => void {
  let g: Gesture | null = null;
  const slot = () => el.closest<HTMLElement>(".cm-audio-slot") ?? el;

  const seekAt = (wave: HTMLElement, x: number) => {
    const r = wave.getBoundingClientRect();
    if (r.width > 0) target.seek(Math.min(1, Math.max(0, (x - r.left) / r.width)));
  };
  const dropAt = (x: number, y: number) => target.view()?.posAtCoords({ x, y }, false) ?? null;

  const startDrag = () => {
    const view = target.view();
    if (!g || !view) return;
    g.mode = "drag";
    slot().classList.add("moving");
    document.body.dataset.audioMoving = "true";
    const ghost = el.cloneNode(true) as HTMLElement;
    ghost.querySelector(".cm-audio-grip")?.remove();
    g.marks = showDragMarks(view, ghost, "cm-audio-ghost", "cm-audio-drop-caret", `width:${el.getBoundingClientRect().width}px;`);
  };
  const end = () => {
    if (!g) return;
    g.marks?.remove();
    slot().classList.remove("moving");
    delete document.body.dataset.audioMoving;
    if (el.hasPointerCapture?.(g.id)) el.releasePointerCapture(g.id);
    g = null;
  };

  const down = (e: PointerEvent) => {
    if (e.button !== 0 || g) return;
    const t = e.target as Element;
    const control = t.closest("button, a, input, select, textarea, [role=menu], [role=menuitem], [role=switch], [role=slider]");
    if (control && !control.classList.contains("cm-audio-grip")) return;
    // The editor never sees the press, and the player's own seek-on-press waits for the gesture's reading.
    e.preventDefault();
    e.stopPropagation();
    const wave = control ? null : t.closest<HTMLElement>("[data-audio-wave]");
    g = { id: e.pointerId, x: e.clientX, y: e.clientY, wave, mode: wave ? "undecided" : "press" };
    el.setPointerCapture?.(e.pointerId);
  };
  const move = (e: PointerEvent) => {
    if (!g || e.pointerId !== g.id) return;
    e.preventDefault();
    const dx = e.clientX - g.x;
    const dy = e.clientY - g.y;
    if (g.mode === "undecided") {
      const read = waveGesture(dx, dy);
      if (read === "seek") g.mode = "seek";
      else if (read === "drag") startDrag();
    } else if (g.mode === "press" && Math.hypot(dx, dy) >= DRAG_FROM) {
      startDrag();
    }
    if (g.mode === "seek" && g.wave) seekAt(g.wave, e.clientX);
    else if (g.mode === "drag") g.marks?.follow(e.clientX, e.clientY);
  };
  const up = (e: PointerEvent) => {
    if (!g || e.pointerId !== g.id) return;
    const { mode, wave } = g;
    if ((mode === "undecided" || mode === "seek") && wave) seekAt(wave, mode === "undecided" ? g.x : e.clientX);
    const drop = mode === "drag" ? dropAt(e.clientX, e.clientY) : null;
    end();
    const view = target.view();
    if (view && drop !== null) moveMarkerLine(view, "audio", target.name, target.occurrence, drop);
  };
  const cancel = (e: PointerEvent) => {
    if (g && e.pointerId === g.id) end();
  };
  // A click that ends a gesture is not a click on the player.
  const click = (e: MouseEvent) => {
    const t = e.target as Element;
    if (t.closest("[data-audio-wave]")) e.stopPropagation();
  };

  el.addEventListener("pointerdown", down);
  el.addEventListener("pointermove", move);
  el.addEventListener("pointerup", up);
  el.addEventListener("pointercancel", cancel);
  el.addEventListener("click", click);
  return () => {
    end();
    el.removeEventListener("pointerdown", down);
    el.removeEventListener("pointermove", move);
    el.removeEventListener("pointerup", up);
    el.removeEventListener("pointercancel", cancel);
    el.removeEventListener("click", click);
  };
}
