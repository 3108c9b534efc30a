// When the memo hover card over an editor opens and closes: a pause on a link opens it, moving away closes it
// after a short grace (not while the pointer is on the card), a scroll closes it at once.

export interface HoverTarget {
  uid: string;
  anchor?: string;
  rect: { left: number; top: number; bottom: number };
}

export const HOVER_OPEN_DELAY = 400;
export const HOVER_CLOSE_DELAY = 150;

export interface HoverClock {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realClock: HoverClock = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export function createHoverTimer(show: (target: HoverTarget | null) => void, clock: HoverClock = realClock) {
  let pending: unknown = null;
  let overCard = false;
  const clear = () => {
    if (pending !== null) clock.clear(pending);
    pending = null;
  };
  const later = (run: () => void, ms: number) => {
    clear();
    pending = clock.set(() => {
      pending = null;
      run();
    }, ms);
  };
  const away = () =>
    later(() => {
      if (!overCard) show(null);
    }, HOVER_CLOSE_DELAY);
  return {
    /** The pointer came onto a link. */
    overLink: (target: HoverTarget) => later(() => show(target), HOVER_OPEN_DELAY),
    /** The pointer came onto anything else in the editor, or left it. */
    away,
    cardEnter: () => {
      overCard = true;
    },
    cardLeave: () => {
      overCard = false;
      away();
    },
    scrolled: () => {
      clear();
      overCard = false;
      show(null);
    },
    dispose: clear,
  };
}

/** The memo link a pointer event landed on, read from the data attributes the editor puts on link widgets. */
export function hoverTargetOf(el: Element | null, root: Element): HoverTarget | null {
  const hit = el?.closest?.("[data-memo-link]") as HTMLElement | null | undefined;
  if (!hit || !root.contains(hit) || !hit.dataset.memoLink) return null;
  const r = hit.getBoundingClientRect();
  return { uid: hit.dataset.memoLink, anchor: hit.dataset.memoAnchor || undefined, rect: { left: r.left, top: r.top, bottom: r.bottom } };
}
