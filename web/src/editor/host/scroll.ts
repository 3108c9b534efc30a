// Scrolling a range into view when the editor sits inside a host scroller instead of scrolling itself.

import { EditorView } from "@codemirror/view";

const HOST_SCROLLER = "[data-pane-scroll], [data-memo-editor-scroll]";
const SPACER_CLASS = "qv-scroll-spacer";
const MAX_PASSES = 6;

function scrollsItself(view: EditorView): boolean {
  const s = view.scrollDOM;
  return s.scrollHeight > s.clientHeight + 1 && /(auto|scroll)/.test(getComputedStyle(s).overflowY);
}

function removeSpacerOnScrollUp(scroller: HTMLElement, spacer: HTMLElement, from: number): void {
  const onScroll = () => {
    if (scroller.scrollTop < from - 1) {
      spacer.remove();
      scroller.removeEventListener("scroll", onScroll);
    }
  };
  scroller.addEventListener("scroll", onScroll, { passive: true });
}

/**
 * Puts the line of `from` max(24, top padding + 8) px below the host scroller's top, adding an invisible
 * spacer when the scroller is too short to get there; re-measured a few frames while layout settles.
 */
export function scrollRangeInHost(view: EditorView, from: number, to: number): void {
  const scroller = view.dom.closest<HTMLElement>(HOST_SCROLLER);
  if (scrollsItself(view) || !scroller) {
    view.dispatch({ effects: EditorView.scrollIntoView(Math.min(from, to), { y: "start", yMargin: 24 }) });
    return;
  }
  const padTop = parseFloat(getComputedStyle(scroller).paddingTop) || 0;
  const offset = Math.max(24, padTop + 8);
  let passes = 0;
  const pass = () => {
    if (!view.dom.isConnected) return;
    // Lines outside the drawn viewport have no coordinates yet; their block's estimated top does.
    const lineTop = view.coordsAtPos(from, 1)?.top ?? view.documentTop + view.lineBlockAt(from).top;
    const top = scroller.getBoundingClientRect().top;
    const delta = lineTop - top - offset;
    if (Math.abs(delta) > 1) {
      const target = scroller.scrollTop + delta;
      const max = scroller.scrollHeight - scroller.clientHeight;
      if (target > max) {
        let spacer = scroller.querySelector<HTMLElement>(`:scope > .${SPACER_CLASS}`);
        if (!spacer) {
          spacer = document.createElement("div");
          spacer.className = SPACER_CLASS;
          spacer.setAttribute("aria-hidden", "true");
          spacer.style.visibility = "hidden";
          spacer.style.pointerEvents = "none";
          spacer.style.height = "0px";
          scroller.append(spacer);
          removeSpacerOnScrollUp(scroller, spacer, target);
        }
        spacer.style.height = `${(parseFloat(spacer.style.height) || 0) + Math.ceil(target - max)}px`;
      }
      scroller.scrollTop = target;
    }
    if (++passes < MAX_PASSES) requestAnimationFrame(pass);
  };
  pass();
}
