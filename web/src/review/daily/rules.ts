// The review page's rules apart from React: how many cards stand behind the shown one, how a drag
// ends, the momentum of a vertical scroll, when the arrow keys act, and the history's day groups.

/** Placeholder cards behind the shown one. */
export function stackDepth(remaining: number | undefined, hasNextCard: boolean | undefined): number {
  if (hasNextCard === false) return 0;
  if (remaining === undefined || !Number.isFinite(remaining)) return 3;
  if (hasNextCard === true) return Math.min(3, Math.max(1, remaining));
  return Math.max(0, Math.min(3, remaining));
}

export const AXIS_PX = 10;
export const VERTICAL_PX = 30;
export const COMMIT_PX = 88;
export const FLICK_PX = 20;
export const FLICK_SPEED = 0.5;
export const FLICK_WINDOW_MS = 90;
export const FLY_MS = 260;

export type Axis = "x" | "y" | null;

/** The axis of a drag so far: decided after 10 px; a move that goes vertical past 30 px scrolls instead. */
export function dragAxis(current: Axis, dx: number, dy: number): Axis {
  if (Math.abs(dy) > VERTICAL_PX && Math.abs(dy) > Math.abs(dx)) return "y";
  if (current) return current;
  if (Math.abs(dx) > AXIS_PX && Math.abs(dx) >= Math.abs(dy)) return "x";
  return null;
}

/** The speed over the last 90 ms of samples {t, x}, in px/ms. */
export function recentSpeed(samples: readonly { t: number; x: number }[]): number {
  if (samples.length < 2) return 0;
  const last = samples[samples.length - 1]!;
  const first = samples.find((s) => last.t - s.t <= FLICK_WINDOW_MS) ?? last;
  const dt = last.t - first.t;
  return dt > 0 ? (last.x - first.x) / dt : 0;
}

/** How a horizontal drag ends: past 88 px, or past 20 px at over 0.5 px/ms, it commits to a side. */
export function dragOutcome(dx: number, speed: number, canGoBack: boolean): "submit" | "back" | "stay" {
  const far = Math.abs(dx) > COMMIT_PX || (Math.abs(dx) > FLICK_PX && Math.abs(speed) > FLICK_SPEED && Math.sign(speed) === Math.sign(dx));
  if (!far) return "stay";
  if (dx < 0) return "submit";
  return canGoBack ? "back" : "stay";
}

/** Where the card sits while dragged: 0.6 of the move, turned 0.02° a px; a right drag with nothing behind only stretches. */
export function dragTransform(dx: number, canGoBack: boolean): { x: number; rotate: number } {
  if (dx > 0 && !canGoBack) return { x: 6 * Math.sqrt(dx), rotate: 0 };
  return { x: 0.6 * dx, rotate: 0.02 * dx };
}

export const MOMENTUM_MAX = 4;
export const MOMENTUM_DECAY = 0.998;
export const MOMENTUM_STOP = 0.02;

/** One step of scroll momentum: the distance moved and the speed left after `dt` ms, or null when it stops. */
export function momentumStep(speed: number, dt: number): { move: number; speed: number } | null {
  const v = Math.max(-MOMENTUM_MAX, Math.min(MOMENTUM_MAX, speed));
  if (Math.abs(v) < MOMENTUM_STOP) return null;
  const next = v * Math.pow(MOMENTUM_DECAY, dt);
  return { move: v * dt, speed: next };
}

/** Arrow keys act unless a modifier is held, the key repeats, or the focus is in a text field or on a dialog or menu. */
export function arrowAction(e: { key: string; altKey: boolean; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; repeat: boolean }, target: EventTarget | null): "submit" | "back" | null {
  if (e.key !== "ArrowRight" && e.key !== "ArrowLeft") return null;
  if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || e.repeat) return null;
  if (isTextField(target) || inOverlay(target)) return null;
  return e.key === "ArrowRight" ? "submit" : "back";
}

/** A dialog or menu over the page keeps its arrow keys (radio choices, menu items). */
function inOverlay(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el && typeof el.closest === "function" && !!el.closest("[role=dialog], [aria-modal=true], [role=menu], [role=radiogroup]");
}

function isTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  if (el.isContentEditable || el.closest?.("[contenteditable=true], .cm-editor")) return true;
  const tag = el.tagName.toLowerCase();
  if (tag === "textarea" || tag === "select") return true;
  if (tag !== "input") return false;
  const type = ((el as HTMLInputElement).type || "text").toLowerCase();
  return !["button", "checkbox", "radio", "submit", "reset", "range", "color", "file", "image"].includes(type);
}

export interface HistoryGroup<T> {
  dayStart: number;
  items: T[];
}

/** Consecutive items of the same local day, in the order given. */
export function groupByLocalDay<T extends { reviewTs: number }>(items: readonly T[]): HistoryGroup<T>[] {
  const out: HistoryGroup<T>[] = [];
  for (const item of items) {
    const d = new Date(item.reviewTs * 1000);
    const start = Math.floor(new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime() / 1000);
    const last = out[out.length - 1];
    if (last && last.dayStart === start) last.items.push(item);
    else out.push({ dayStart: start, items: [item] });
  }
  return out;
}

/** A group's heading: "today" or "yesterday" when it is, the date, and the count, joined by " · ". */
export function dayHeading(dayStart: number, count: number, now: Date, t: (key: string, o?: Record<string, unknown>) => string, locale: string): string {
  const day = new Date(dayStart * 1000);
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  const parts: string[] = [];
  if (day.getTime() === today.getTime()) parts.push(t("common.today"));
  else if (day.getTime() === yesterday.getTime()) parts.push(t("common.yesterday"));
  const opts: Intl.DateTimeFormatOptions =
    day.getFullYear() === now.getFullYear() ? { weekday: "short", month: "short", day: "numeric" } : { year: "numeric", month: "short", day: "numeric" };
  parts.push(new Intl.DateTimeFormat(locale, opts).format(day));
  parts.push(t("review.history-count", { count }));
  return parts.join(" · ");
}
