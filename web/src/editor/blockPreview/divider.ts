// The divider between source and preview of a block in split mode: drag or arrow keys set the ratio,
// the edges snap to code only and preview only, a double click centres it.

import type { BlockControls } from "./menu";
import { switchMode } from "./mode";
import { ratioBounds, setRatioEffect, SNAP_CODE, SNAP_PREVIEW } from "./state";

export class Divider {
  readonly el: HTMLElement;
  constructor(readonly inst: BlockControls) {
    const bp = inst.widget.labels.blockPreview;
    const el = (this.el = document.createElement("div"));
    el.className = "cm-md-block-divider";
    el.setAttribute("role", "separator");
    el.setAttribute("aria-orientation", "vertical");
    el.setAttribute("aria-label", bp.divider);
    el.setAttribute("aria-valuemin", "0");
    el.setAttribute("aria-valuemax", "100");
    el.setAttribute("aria-valuenow", String(Math.round(inst.widget.ratio * 100)));
    el.tabIndex = 0;
    el.addEventListener("pointerdown", this.onDown);
    el.addEventListener("dblclick", () => this.commit(0.5));
    el.addEventListener("keydown", this.onKey);
  }

  private width(): number {
    return this.inst.view.contentDOM.getBoundingClientRect().width || 1;
  }

  /** Applies a ratio: the edges snap to preview only and code only. */
  commit(ratio: number): void {
    const b = this.inst.currentBlock();
    if (!b) return;
    const view = this.inst.view;
    if (ratio <= SNAP_PREVIEW) return switchMode(view, b, "preview");
    if (ratio >= SNAP_CODE) return switchMode(view, b, "code");
    const { min, max } = ratioBounds(this.width());
    view.dispatch({ effects: setRatioEffect.of({ pos: b.from, ratio: Math.min(max, Math.max(min, ratio)) }) });
  }

  private onKey = (e: KeyboardEvent) => {
    const step = 24 / this.width();
    const r = this.inst.widget.ratio;
    let next: number | null = null;
    if (e.key === "ArrowLeft") next = r - step;
    else if (e.key === "ArrowRight") next = r + step;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = 1;
    else if (e.key === "Enter" || e.key === " ") next = 0.5;
    if (next === null) return;
    e.preventDefault();
    e.stopPropagation();
    this.commit(next);
  };

  private onDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const el = this.el;
    el.setPointerCapture(e.pointerId);
    document.body.classList.add("cm-md-block-resizing");
    el.classList.add("is-dragging");
    const rect = this.inst.view.contentDOM.getBoundingClientRect();
    const bp = this.inst.widget.labels.blockPreview;
    let ratio = this.inst.widget.ratio;
    let frame = 0;
    const apply = () => {
      frame = 0;
      const b = this.inst.currentBlock();
      if (!b || ratio <= SNAP_PREVIEW || ratio >= SNAP_CODE) return;
      const { min, max } = ratioBounds(rect.width || 1);
      this.inst.view.dispatch({ effects: setRatioEffect.of({ pos: b.from, ratio: Math.min(max, Math.max(min, ratio)) }) });
    };
    const move = (ev: PointerEvent) => {
      ratio = (ev.clientX - rect.left) / (rect.width || 1);
      if (ratio <= SNAP_PREVIEW) {
        el.dataset.snapTo = "preview";
        el.dataset.snapLabel = bp.snapPreview;
      } else if (ratio >= SNAP_CODE) {
        el.dataset.snapTo = "code";
        el.dataset.snapLabel = bp.snapCode;
      } else {
        delete el.dataset.snapTo;
        delete el.dataset.snapLabel;
        if (!frame) frame = requestAnimationFrame(apply);
      }
    };
    const end = (ev: PointerEvent) => {
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", end);
      el.removeEventListener("pointercancel", end);
      if (frame) cancelAnimationFrame(frame);
      document.body.classList.remove("cm-md-block-resizing");
      el.classList.remove("is-dragging");
      delete el.dataset.snapTo;
      delete el.dataset.snapLabel;
      if (ev.type === "pointerup") this.commit(ratio);
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", end);
    el.addEventListener("pointercancel", end);
  };
}
