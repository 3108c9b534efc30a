// Keeping the caret visible above tray overlays, and handing the caret over from a clicked rendered memo
// to the editor that replaces it.

import type { EditorView } from "@codemirror/view";
import { scrollParent } from "./actions";
import { dictationField } from "./fields";

const MEMO_SCROLL = "[data-memo-editor-scroll]";
const PANE_SCROLL = "[data-pane-scroll]";
const TRAY_OVERLAY = "[data-editor-tray-overlay]";

function cssPx(el: Element, name: string): number {
  const v = parseFloat(getComputedStyle(el).getPropertyValue(name));
  return Number.isFinite(v) ? v : 0;
}

/** The container that must show the caret, and the height hidden at its bottom. */
export function caretContainer(view: EditorView): { el: HTMLElement; inset: number } | null {
  const memo = view.dom.closest<HTMLElement>(MEMO_SCROLL);
  if (memo) return { el: memo, inset: cssPx(memo, "--editor-tray-h") };
  const pane = view.dom.closest<HTMLElement>(PANE_SCROLL);
  if (pane && cssPx(document.documentElement, "--desk-keyboard-lift") > 0) {
    return { el: pane, inset: cssPx(pane, "--pane-tray-clearance") };
  }
  const el = scrollParent(view.dom);
  if (!el) return null;
  const tray = el.querySelector<HTMLElement>(TRAY_OVERLAY) ?? document.querySelector<HTMLElement>(TRAY_OVERLAY);
  return { el, inset: tray ? tray.getBoundingClientRect().height + 8 : 0 };
}

/** How far to scroll so the caret box shows: positive is down, 0 when it already shows. */
export function caretScrollDelta(
  caret: { top: number },
  box: { top: number; bottom: number; scrollTop: number; paddingTop: number },
  inset: number,
  lineHeight: number,
  viewportBottom = Infinity,
): number {
  const bottom = Math.min(box.bottom, viewportBottom) - inset;
  const need = caret.top + 2 * lineHeight;
  if (need > bottom) return need - bottom + 8;
  if (caret.top < box.top) {
    const pad = Math.max(8, box.paddingTop);
    const target = box.scrollTop + (caret.top - box.top) - pad;
    return (target < pad ? 0 : target) - box.scrollTop;
  }
  return 0;
}

/** Runs the caret-visibility rule once, in the view's measure cycle. */
export function keepCaretVisible(view: EditorView): void {
  view.requestMeasure({
    key: keepCaretVisible,
    read: () => {
      if (!view.hasFocus) return null;
      const c = caretContainer(view);
      if (!c) return null;
      const coords = view.coordsAtPos(view.state.selection.main.head);
      if (!coords) return null;
      const r = c.el.getBoundingClientRect();
      const lh = parseFloat(getComputedStyle(view.contentDOM).lineHeight) || 24;
      const delta = caretScrollDelta(
        coords,
        { top: r.top, bottom: r.bottom, scrollTop: c.el.scrollTop, paddingTop: parseFloat(getComputedStyle(c.el).paddingTop) || 0 },
        c.inset,
        lh,
        window.innerHeight,
      );
      // While the dictation button floats under the caret, it must clear the tray as well.
      let extra = 0;
      const mic = view.state.field(dictationField, false) ? view.contentDOM.querySelector(".cm-dictation-mic") : null;
      if (mic && delta >= 0) {
        const reach = mic.getBoundingClientRect().bottom + 4;
        const bottom = Math.min(r.bottom, window.innerHeight) - c.inset;
        extra = Math.max(0, reach - bottom - delta);
      }
      const total = delta + extra;
      return total ? { el: c.el, delta: total } : null;
    },
    write: (m) => {
      if (m) m.el.scrollTop += m.delta;
    },
  });
}

/** Watches the caret container: when it shrinks under a focused editor (an on-screen keyboard), re-runs the rule. */
export function watchContainerShrink(view: EditorView): () => void {
  if (typeof ResizeObserver === "undefined") return () => undefined;
  let watched: HTMLElement | null = null;
  let lastHeight = 0;
  const ro = new ResizeObserver((entries) => {
    for (const e of entries) {
      const h = e.contentRect.height;
      if (h < lastHeight && view.hasFocus) {
        requestAnimationFrame(() => {
          keepCaretVisible(view);
          requestAnimationFrame(() => keepCaretVisible(view));
        });
      }
      lastHeight = h;
    }
  });
  const attach = () => {
    const c = caretContainer(view)?.el ?? null;
    if (c === watched) return;
    if (watched) ro.unobserve(watched);
    watched = c;
    if (c) {
      lastHeight = c.getBoundingClientRect().height;
      ro.observe(c);
    }
  };
  attach();
  view.dom.addEventListener("focusin", attach);
  return () => {
    view.dom.removeEventListener("focusin", attach);
    ro.disconnect();
  };
}

// ---------------------------------------------------------------------------------------------
// Caret hand-over

export interface CaretHandover {
  /** A text offset recorded directly. */
  offset?: number;
  /** Up to twelve characters before and after the clicked point. */
  before?: string;
  after?: string;
  /** Where the caret sat inside the pane scroller, to restore the view. */
  paneOffset?: number;
}

let pending: CaretHandover | null = null;

const ZWSP = /\u200b/g;
const CONTEXT = 12;

/** Records where a rendered memo was clicked to start editing it (read once by the next auto-focused editor). */
export function recordCaretHandover(record: CaretHandover | null): void {
  pending = record;
}

/** Records the text around the point of a click inside a rendered memo's content element. */
export function recordCaretFromPoint(root: Element, x: number, y: number): boolean {
  const range = caretRangeAt(x, y);
  if (!range || !root.contains(range.startContainer)) return false;
  const pre = document.createRange();
  pre.selectNodeContents(root);
  pre.setEnd(range.startContainer, range.startOffset);
  const post = document.createRange();
  post.selectNodeContents(root);
  post.setStart(range.startContainer, range.startOffset);
  const before = pre.toString().replace(ZWSP, "").slice(-CONTEXT);
  const after = post.toString().replace(ZWSP, "").slice(0, CONTEXT);
  const pane = root.closest<HTMLElement>(PANE_SCROLL);
  const paneOffset = pane ? y - pane.getBoundingClientRect().top : undefined;
  pending = { before, after, paneOffset };
  return true;
}

function caretRangeAt(x: number, y: number): Range | null {
  const doc = document as Document & {
    caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null;
  };
  if (doc.caretPositionFromPoint) {
    const p = doc.caretPositionFromPoint(x, y);
    if (!p) return null;
    const r = document.createRange();
    r.setStart(p.offsetNode, p.offset);
    return r;
  }
  return document.caretRangeFromPoint?.(x, y) ?? null;
}

/** Takes the pending record (once). */
export function takeCaretHandover(): CaretHandover | null {
  const r = pending;
  pending = null;
  return r;
}

/** Where a record puts the caret in `text`: the offset, else between the texts, else after before, else at after. */
export function handoverPosition(text: string, record: CaretHandover): number | null {
  if (typeof record.offset === "number" && Number.isFinite(record.offset)) {
    return Math.max(0, Math.min(text.length, Math.trunc(record.offset)));
  }
  const before = (record.before ?? "").replace(ZWSP, "");
  const after = (record.after ?? "").replace(ZWSP, "");
  if (before || after) {
    const both = text.indexOf(before + after);
    if (both >= 0) return both + before.length;
  }
  if (before) {
    const i = text.indexOf(before);
    if (i >= 0) return i + before.length;
  }
  if (after) {
    const i = text.indexOf(after);
    if (i >= 0) return i;
  }
  return null;
}

/** Restores the pane scroller so the caret sits at the recorded height, re-measuring while layout settles. */
export function restorePaneOffset(view: EditorView, paneOffset: number): void {
  const pane = view.dom.closest<HTMLElement>(PANE_SCROLL);
  if (!pane) return;
  let passes = 0;
  let frames = 0;
  let held = 0;
  let last = -1;
  const step = () => {
    if (!view.dom.isConnected) return;
    const coords = view.coordsAtPos(view.state.selection.main.head);
    if (coords && passes < 6) {
      const now = coords.top - pane.getBoundingClientRect().top;
      if (Math.abs(now - paneOffset) > 4) {
        pane.scrollTop += now - paneOffset;
        passes++;
      }
    }
    held = pane.scrollTop === last ? held + 1 : 0;
    last = pane.scrollTop;
    if (held < 2 && ++frames < 20) requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}
