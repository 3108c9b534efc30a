// An idle moment for work that can wait (drawing a card's content): the browser's own idle callback where
// it has one. The shell's WebKit has none, and a plain timer would draw each card's content in the middle
// of a scroll; there an idle moment is one with no scroll for a short while, and never later than `timeout`.

const QUIET_MS = 100;
const FIRST_MS = 16;
let lastScroll = -Infinity;
let watching = false;

function watchScrolls(): void {
  if (watching || typeof document === "undefined") return;
  watching = true;
  document.addEventListener("scroll", () => void (lastScroll = performance.now()), { capture: true, passive: true });
}

/** Runs `run` at the next idle moment, at most `timeout` ms from now; returns a cancel function. */
export function whenIdle(run: () => void, timeout: number): () => void {
  if (typeof window !== "undefined" && typeof window.requestIdleCallback === "function") {
    const id = window.requestIdleCallback(run, { timeout });
    return () => window.cancelIdleCallback(id);
  }
  watchScrolls();
  const start = performance.now();
  let id: ReturnType<typeof setTimeout>;
  const check = () => {
    const now = performance.now();
    const quietFor = now - lastScroll;
    if (quietFor >= QUIET_MS || now - start >= timeout) run();
    else id = setTimeout(check, Math.min(QUIET_MS - quietFor, timeout - (now - start)));
  };
  id = setTimeout(check, FIRST_MS);
  return () => clearTimeout(id);
}
