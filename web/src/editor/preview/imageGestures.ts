// Gestures of inline images in the editor: a click selects the picture (moving the caret off its line),
// the handle resizes it between 5 % and 100 % of the line and writes the width into its marker line, and
// dragging the picture moves its marker line.

import type { Text } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { setImageMarkerWidth } from "../../format";
import { showDragMarks, type DragMarks } from "./dragMarks";
import { markerLineOf, moveMarkerLine } from "./markerMove";

/** The event a picture sends to have itself selected; the live preview's plugin keeps the selection. */
export const SELECT_IMAGE_EVENT = "cm-select-image";

function requestSelection(view: EditorView, name: string, occurrence: number): void {
  view.dom.dispatchEvent(new CustomEvent(SELECT_IMAGE_EVENT, { detail: { name, occurrence } }));
}

export const MIN_WIDTH = 5;
export const MAX_WIDTH = 100;

/** The width a drag leads to: the start plus the movement as a share of the parent, within 5..100. */
export function draggedWidth(start: number, dx: number, parentWidth: number): number {
  const raw = parentWidth > 0 ? start + (dx / parentWidth) * 100 : start;
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, raw));
}

/** The line number of the occurrence-th marker line of that picture, else its first; null when none. */
export function imageLineOf(doc: Text, name: string, occurrence: number): number | null {
  return markerLineOf(doc, "img", name, occurrence) ?? markerLineOf(doc, "img", name, 0);
}

/** Writes the width into the picture's marker line; false when no line holds it. */
export function writeImageWidth(view: EditorView, name: string, occurrence: number, width: number): boolean {
  const n = imageLineOf(view.state.doc, name, occurrence);
  if (n === null) return false;
  const line = view.state.doc.line(n);
  const next = setImageMarkerWidth(line.text, width);
  if (next === line.text) return false;
  view.dispatch({ changes: { from: line.from, to: line.to, insert: next }, userEvent: "input.image-width" });
  view.focus();
  return true;
}

/** Caret off the picture's line (to the end of the one before, or the start of the one after), then selects it. */
export function selectImageAt(view: EditorView, name: string, occurrence: number): void {
  const n = imageLineOf(view.state.doc, name, occurrence);
  if (n !== null) {
    const doc = view.state.doc;
    const head = view.state.selection.main.head;
    const line = doc.line(n);
    if (head >= line.from && head <= line.to) {
      const to = n > 1 ? doc.line(n - 1).to : n < doc.lines ? doc.line(n + 1).from : head;
      if (to !== head) view.dispatch({ selection: { anchor: to } });
    }
  }
  view.focus();
  requestSelection(view, name, occurrence);
}

/** Puts the resize handle on a picture's box and wires the click and resize gestures. */
export function attachImageGestures(view: EditorView, wrap: HTMLElement, box: HTMLElement, name: string, occurrence: number, stored: number | undefined): HTMLElement {
  const handle = document.createElement("span");
  handle.className = "cm-md-inline-image-resize";
  handle.setAttribute("aria-hidden", "true");
  box.appendChild(handle);

  let resize: { id: number; x: number; start: number; parent: number; width: number; type: string; before: string } | null = null;
  const apply = (width: number | null) => {
    wrap.classList.toggle("cm-md-inline-image-full", width === null || width >= MAX_WIDTH);
    wrap.style.width = width === null || width >= MAX_WIDTH ? "" : `${width}%`;
  };
  handle.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || view.state.readOnly) return;
    e.preventDefault();
    e.stopPropagation();
    const current = parseFloat(wrap.style.width);
    const start = Number.isFinite(current) ? current : (stored ?? MAX_WIDTH);
    const parent = wrap.parentElement?.getBoundingClientRect().width ?? 0;
    resize = { id: e.pointerId, x: e.clientX, start, parent, width: start, type: e.pointerType, before: wrap.style.width };
    handle.setPointerCapture?.(e.pointerId);
    wrap.classList.add("cm-md-inline-image-resizing");
  });
  handle.addEventListener("pointermove", (e) => {
    if (!resize || e.pointerId !== resize.id) return;
    resize.width = draggedWidth(resize.start, e.clientX - resize.x, resize.parent);
    apply(resize.width);
  });
  const finish = (e: PointerEvent, commit: boolean) => {
    if (!resize || e.pointerId !== resize.id) return;
    const r = resize;
    resize = null;
    wrap.classList.remove("cm-md-inline-image-resizing");
    if (!commit) {
      wrap.style.width = r.before;
      apply(r.before ? parseFloat(r.before) : (stored ?? null));
      return;
    }
    const width = Math.round(r.width);
    if (width !== (stored ?? MAX_WIDTH)) writeImageWidth(view, name, occurrence, width);
    if (r.type === "touch" || r.type === "pen") requestSelection(view, name, occurrence);
  };
  handle.addEventListener("pointerup", (e) => finish(e, true));
  handle.addEventListener("pointercancel", (e) => finish(e, false));
  // a click on the handle is the end of a resize, never a selection
  handle.addEventListener("click", (e) => e.stopPropagation());
  wrap.addEventListener("click", (e) => {
    if (view.state.readOnly) return;
    e.preventDefault();
    // the click that ends a move is not a selection
    if (justMoved) {
      justMoved = false;
      e.stopPropagation();
      return;
    }
    // The press kept the editor from placing the caret; it counts as on the picture's line, as a press there would.
    const n = imageLineOf(view.state.doc, name, occurrence);
    if (n !== null) view.dispatch({ selection: { anchor: view.state.doc.line(n).from } });
    selectImageAt(view, name, occurrence);
  });

  // Moving: mouse and pen after 6 px, touch after a 350 ms hold; the marker line goes where it is dropped.
  let move: { id: number; x: number; y: number; active: boolean; timer?: ReturnType<typeof setTimeout>; marks?: DragMarks } | null = null;
  let justMoved = false;
  const startMove = () => {
    if (!move || move.active) return;
    move.active = true;
    wrap.classList.add("cm-md-inline-image-moving");
    const img = box.querySelector("img");
    const ghost = (img?.cloneNode(true) as HTMLElement | undefined) ?? document.createElement("span");
    move.marks = showDragMarks(view, ghost, "cm-md-inline-image-move-ghost", "cm-md-inline-image-move-indicator", "max-width:160px;");
  };
  const endMove = () => {
    if (!move) return;
    clearTimeout(move.timer);
    move.marks?.remove();
    wrap.classList.remove("cm-md-inline-image-moving");
    if (wrap.hasPointerCapture?.(move.id)) wrap.releasePointerCapture(move.id);
    move = null;
  };
  wrap.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || view.state.readOnly || move || e.target === handle || !(e.target as Element).closest("img")) return;
    move = { id: e.pointerId, x: e.clientX, y: e.clientY, active: false };
    if (e.pointerType === "touch") {
      move.timer = setTimeout(startMove, 350);
    } else {
      e.preventDefault();
      wrap.setPointerCapture?.(e.pointerId);
    }
  });
  wrap.addEventListener("pointermove", (e) => {
    if (!move || e.pointerId !== move.id) return;
    const moved = Math.hypot(e.clientX - move.x, e.clientY - move.y);
    if (!move.active) {
      if (e.pointerType === "touch") {
        if (moved > 8) endMove();
        return;
      }
      if (moved < 6) return;
      startMove();
    }
    e.preventDefault();
    move.marks?.follow(e.clientX, e.clientY);
  });
  // While a touch drag runs, the page does not scroll.
  wrap.addEventListener("touchmove", (e) => void (move?.active && e.preventDefault()), { passive: false });
  wrap.addEventListener("pointerup", (e) => {
    if (!move || e.pointerId !== move.id) return;
    const active = move.active;
    endMove();
    if (!active) return;
    justMoved = true;
    setTimeout(() => (justMoved = false), 0);
    moveMarkerLine(view, "img", name, occurrence, view.posAtCoords({ x: e.clientX, y: e.clientY }, false));
  });
  wrap.addEventListener("pointercancel", (e) => {
    if (move && e.pointerId === move.id) endMove();
  });
  return handle;
}
