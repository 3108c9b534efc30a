// The view menu of a formula or diagram block: code, split (or below) and preview, as a popup list on the
// page body placed under its button.

import type { EditorView } from "@codemirror/view";
import type { BlockPreviewLabels, EditorUiLabels } from "../labels";
import type { PreviewBlock } from "./detect";
import { switchMode } from "./mode";
import type { ViewMode } from "./state";

/** What the menu and the divider need of the block they belong to. */
export interface BlockControls {
  readonly view: EditorView;
  readonly widget: { readonly look: { mode: ViewMode; narrow: boolean }; readonly ratio: number; readonly labels: EditorUiLabels };
  /** The block as it now is, found from the widget's drawn place. */
  currentBlock(): PreviewBlock | undefined;
}

export class ViewMenu {
  readonly root: HTMLElement;
  readonly button: HTMLButtonElement;
  list: HTMLElement | null = null;
  private cleanup: (() => void) | null = null;

  constructor(readonly inst: BlockControls) {
    const w = inst.widget;
    const bp = w.labels.blockPreview;
    const root = (this.root = document.createElement("div"));
    root.className = "cm-md-block-view-menu";
    root.dataset.state = "closed";
    const btn = (this.button = document.createElement("button"));
    btn.type = "button";
    btn.className = "cm-md-block-preview-toggle cm-md-block-view-button";
    btn.setAttribute("aria-haspopup", "menu");
    btn.setAttribute("aria-label", bp.view);
    const { label, hint } = modeText(w.look.mode, w.look.narrow, bp);
    btn.textContent = label;
    btn.title = hint;
    btn.addEventListener("mousedown", (e) => e.preventDefault());
    btn.addEventListener("click", (e) => {
      e.stopPropagation();
      if (this.list) this.close();
      else this.open();
    });
    root.appendChild(btn);
  }

  open(): void {
    const w = this.inst.widget;
    const bp = w.labels.blockPreview;
    const list = (this.list = document.createElement("div"));
    list.className = "cm-md-block-view-list";
    list.setAttribute("role", "menu");
    const modes: ViewMode[] = w.look.narrow ? ["code", "split", "preview"] : ["split", "code", "preview"];
    for (const mode of modes) {
      const item = document.createElement("button");
      item.type = "button";
      item.className = "cm-md-block-view-item";
      item.setAttribute("role", "menuitemradio");
      item.setAttribute("aria-checked", String(mode === w.look.mode));
      const dot = document.createElement("span");
      dot.className = "cm-md-block-view-dot";
      const { label, hint } = modeText(mode, w.look.narrow, bp);
      const text = document.createElement("span");
      text.textContent = label;
      const hintEl = document.createElement("span");
      hintEl.className = "cm-md-block-view-hint";
      hintEl.textContent = hint;
      item.append(dot, text, hintEl);
      item.addEventListener("mousedown", (e) => e.preventDefault());
      item.addEventListener("click", (e) => {
        e.stopPropagation();
        this.close();
        const b = this.inst.currentBlock();
        if (b && mode !== w.look.mode) switchMode(this.inst.view, b, mode);
      });
      list.appendChild(item);
    }
    document.body.appendChild(list);
    this.root.dataset.state = "open";
    let frame = 0;
    const place = () => {
      frame = 0;
      if (!this.list) return;
      const r = this.button.getBoundingClientRect();
      if (r.bottom < 0 || r.top > window.innerHeight || !this.button.isConnected) {
        this.close();
        return;
      }
      const lw = list.offsetWidth;
      const lh = list.offsetHeight;
      let top = r.bottom + 6;
      if (top + lh > window.innerHeight - 8) top = r.top - 6 - lh;
      top = Math.max(8, Math.min(top, window.innerHeight - 8 - lh));
      const leftPos = Math.max(8, Math.min(r.right - lw, window.innerWidth - 8 - lw));
      list.style.position = "fixed";
      list.style.top = `${top}px`;
      list.style.left = `${leftPos}px`;
    };
    place();
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(place);
    };
    const onPress = (e: Event) => {
      if (!list.contains(e.target as Node) && !this.button.contains(e.target as Node)) this.close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") this.close();
    };
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", onScroll);
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener("keydown", onKey, true);
    this.cleanup = () => {
      if (frame) cancelAnimationFrame(frame);
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", onScroll);
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }

  close(): void {
    this.cleanup?.();
    this.cleanup = null;
    this.list?.remove();
    this.list = null;
    this.root.dataset.state = "closed";
  }
}

function modeText(mode: ViewMode, narrow: boolean, bp: BlockPreviewLabels): { label: string; hint: string } {
  if (mode === "code") return { label: bp.modeCode, hint: bp.hintCode };
  if (mode === "preview") return { label: bp.modePreview, hint: bp.hintPreview };
  return narrow ? { label: bp.modeBelow, hint: bp.hintBelow } : { label: bp.modeSplit, hint: bp.hintSplit };
}
