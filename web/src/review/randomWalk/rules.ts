// The random walk's rules: starting, going back, restoring a stored walk, choices, layout and recap.
import type { WalkEdge, WalkNoteRecord } from "../walk/types";
import type { WalkStep } from "../walk/walkSession";

export interface WalkEntry {
  note: WalkNoteRecord;
  via: WalkEdge | null;
}

/** What the walk needs of the index. */
export interface WalkIndexView {
  ids(): string[];
  note(id: string): WalkNoteRecord | undefined;
  related(id: string, options: { limit?: number; shown?: ReadonlySet<string>; excluded?: ReadonlySet<string> }): WalkEdge[];
}

/** Shuffles the ids not excluded (Fisher–Yates from the end) and answers the first one still held. */
export function pickRandomStart(index: WalkIndexView, excluded: ReadonlySet<string>, random: () => number = Math.random): string | null {
  const ids = index.ids().filter((id) => !excluded.has(id));
  for (let i = ids.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [ids[i], ids[j]] = [ids[j], ids[i]];
  }
  return ids.find((id) => index.note(id) !== undefined) ?? null;
}

/** The path cut after the nearest earlier entry still present; only the last entry when none is. */
export function resolveBackPath(path: readonly WalkEntry[], isPresent: (id: string) => boolean): WalkEntry[] {
  for (let i = path.length - 2; i >= 0; i--) {
    if (isPresent(path[i].note.id)) return path.slice(0, i + 1);
  }
  return path.length > 0 ? [{ note: path[path.length - 1].note, via: null }] : [];
}

/** The stored steps the index still holds; a stored edge survives only between neighbouring kept steps. */
export function restoreWalkPath(steps: readonly WalkStep[], index: Pick<WalkIndexView, "note">): WalkEntry[] {
  const out: WalkEntry[] = [];
  for (const step of steps) {
    const note = index.note(step.id);
    if (!note) continue;
    const prev = out[out.length - 1];
    let via: WalkEdge | null = null;
    if (prev) {
      via = step.via && step.via.from === prev.note.id && step.via.to === step.id ? step.via : { kind: "jump", from: prev.note.id, to: step.id, evidence: "" };
    }
    out.push({ note, via });
  }
  return out;
}

/** Choices from a memo: related edges not on the path nor missing; targets gone from the index become missing. */
export function choicesFor(index: WalkIndexView, id: string, path: readonly WalkEntry[], missing: Set<string>): WalkEdge[] {
  const shown = new Set(path.map((e) => e.note.id));
  shown.add(id);
  const excluded = new Set([...shown, ...missing]);
  const out: WalkEdge[] = [];
  for (const edge of index.related(id, { shown, excluded })) {
    if (index.note(edge.to)) out.push(edge);
    else missing.add(edge.to);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Geometry

export interface CardGeometry {
  cardWidth: number;
  cardHeight: number;
  focusWidth: number;
  focusLines: [number, number];
  columnGap: number;
  rowGap: number;
}

export const WIDE: CardGeometry = { cardWidth: 246, cardHeight: 164, focusWidth: 300, focusLines: [7, 13], columnGap: 343, rowGap: 190 };
export const COMPACT: CardGeometry = { cardWidth: 180, cardHeight: 120, focusWidth: 216, focusLines: [4, 8], columnGap: 240, rowGap: 140 };

export const geometryFor = (containerWidth: number | null) => (containerWidth === null || containerWidth >= 768 ? WIDE : COMPACT);

const LINE = 20.8;
export const cardHeightFor = (lines: number, reason: boolean) => Math.round(38 + (reason ? 40 : 0) + lines * LINE + 4);
export const linesFor = (height: number, reason: boolean) => Math.max(1, Math.floor((height - 38 - (reason ? 40 : 0)) / LINE));

/** The card's body text for line estimates: images out, links to their text, wiki links to their inside. */
export function estimateText(content: string): string {
  return content
    .replace(/!\[[^\]]*\]\([^)]*\)/g, "")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, (_, t: string) => t)
    .replace(/\[\[([^\]]*)\]\]/g, (_, t: string) => t)
    .replace(/https?:\/\/\S+/g, "")
    .replace(/<[^>]+>/g, "");
}

export function focusLineCount(content: string, range: [number, number]): number {
  let lines = 0;
  // At most 13 lines are ever shown: the head of a long memo decides, and a hostile one cannot stall the page.
  for (const line of estimateText(content.slice(0, 4000)).split("\n")) {
    lines += line.trim() === "" ? 1 : Math.max(1, Math.ceil(Array.from(line).length / 21));
  }
  return Math.min(range[1], Math.max(range[0], lines));
}

export interface Placed {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * Card positions: the path's distinct ids in order (a memo met twice keeps its first place), then the
 * choices' targets not yet placed fanned out one column to the right of the focus.
 */
export function layoutCards(
  pathIds: readonly string[],
  choiceIds: readonly string[],
  layout: "row" | "column",
  g: CardGeometry,
  focusHeight: number,
): Placed[] {
  const placed = new Map<string, Placed>();
  const focusId = pathIds[pathIds.length - 1];
  let y = 0;
  let i = 0;
  let prev: Placed | null = null;
  for (const id of pathIds) {
    if (placed.has(id)) continue;
    const isFocus = id === focusId;
    const width = isFocus ? g.focusWidth : g.cardWidth;
    const height = isFocus ? focusHeight : g.cardHeight;
    let p: Placed;
    if (layout === "row") p = { id, x: i * g.columnGap, y: 0, width, height };
    else {
      if (prev) y = prev.y + prev.height + (g.columnGap - g.focusWidth / 2 - g.cardWidth / 2);
      p = { id, x: 0, y, width, height };
    }
    placed.set(id, p);
    prev = p;
    i++;
  }
  const focus = focusId !== undefined ? placed.get(focusId) : undefined;
  if (focus) {
    const targets = choiceIds.filter((id) => !placed.has(id));
    const n = targets.length;
    targets.forEach((id, k) => {
      placed.set(id, { id, x: focus.x + g.columnGap, y: focus.y + (k - (n - 1) / 2) * g.rowGap, width: g.cardWidth, height: g.cardHeight });
    });
  }
  return [...placed.values()];
}

// ---------------------------------------------------------------------------------------------
// Texts

/** "NN% <relevance>" for a scored edge, else the kind's label; then " · " and the evidence. */
export function reasonLine(edge: WalkEdge, t: (key: string) => string): string {
  const head = edge.score !== undefined ? `${Math.round(edge.score * 100)}% ${t("random-walk.relevance")}` : t(`random-walk.kind-${edge.kind}`);
  if (!edge.evidence) return head;
  return `${head} · ${edge.kind === "tag" ? `#${edge.evidence}` : edge.evidence}`;
}

export interface RecapFigures {
  spanDays: number;
  earliest: Date | null;
  latest: Date | null;
  notes: number;
  characters: number;
  longestJumpStep: number | null;
}

const localMidnight = (sec: number) => {
  const d = new Date(sec * 1000);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
};

/** Wholes days between two local midnights, counted by calendar (not by 86,400 s, which DST breaks). */
const calendarDays = (a: Date, b: Date) => Math.round((Date.UTC(b.getFullYear(), b.getMonth(), b.getDate()) - Date.UTC(a.getFullYear(), a.getMonth(), a.getDate())) / 86_400_000);

export function recapFigures(entries: readonly WalkEntry[], visibleText: (id: string) => string): RecapFigures {
  if (entries.length === 0) return { spanDays: 0, earliest: null, latest: null, notes: 0, characters: 0, longestJumpStep: null };
  const days = entries.map((e) => localMidnight(e.note.createdAtSec));
  let earliest = days[0];
  let latest = days[0];
  for (const d of days) {
    if (d < earliest) earliest = d;
    if (d > latest) latest = d;
  }
  let characters = 0;
  for (const e of entries) characters += Array.from(visibleText(e.note.id).replace(/\s+/g, "")).length;
  let longestJumpStep: number | null = null;
  let longest = -1;
  for (let i = 1; i < days.length; i++) {
    const gap = Math.abs(calendarDays(days[i - 1], days[i]));
    if (gap > longest) {
      longest = gap;
      longestJumpStep = i;
    }
  }
  return { spanDays: calendarDays(earliest, latest), earliest, latest, notes: entries.length, characters, longestJumpStep };
}

// ---------------------------------------------------------------------------------------------
// Camera

export const MIN_SCALE = 0.42;
export const MAX_SCALE = 1.65;
export const clampScale = (s: number) => Math.min(MAX_SCALE, Math.max(MIN_SCALE, s));

/** The wheel's zoom factor: line deltas count 16 px; a pinch (Control or Command) zooms faster. */
export function wheelFactor(deltaY: number, deltaMode: number, pinch: boolean): number {
  const u = deltaMode === 1 ? 16 : 1;
  return Math.exp(-deltaY * u * (pinch ? 0.01 : 0.002));
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The box of the focus and its choices with a 12 px margin. */
export function focusBox(cards: readonly Placed[], ids: readonly string[]): Box | null {
  const members = cards.filter((c) => ids.includes(c.id));
  if (members.length === 0) return null;
  const x0 = Math.min(...members.map((c) => c.x)) - 12;
  const y0 = Math.min(...members.map((c) => c.y)) - 12;
  const x1 = Math.max(...members.map((c) => c.x + c.width)) + 12;
  const y1 = Math.max(...members.map((c) => c.y + c.height)) + 12;
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

export function fitScale(box: Box, viewWidth: number, viewHeight: number): number {
  const s = Math.min(viewWidth / box.width, viewHeight / box.height);
  return Math.min(1, Math.max(viewWidth >= 768 ? 0.82 : 0.6, s));
}

/** An edge from the right middle of one card to the left middle of the other, or bottom to top. */
export function edgePath(from: Placed, to: Placed, vertical: boolean): string {
  if (vertical) {
    const x1 = from.x + from.width / 2;
    const y1 = from.y + from.height;
    const x2 = to.x + to.width / 2;
    const y2 = to.y;
    if (Math.abs(x2 - x1) < 1) return `M${x1},${y1} L${x2},${y2}`;
    const my = (y1 + y2) / 2;
    const r = Math.min(12, Math.abs(y2 - y1) / 2, Math.abs(x2 - x1) / 2);
    const sx = Math.sign(x2 - x1);
    const sy = Math.sign(y2 - y1) || 1;
    return `M${x1},${y1} L${x1},${my - sy * r} Q${x1},${my} ${x1 + sx * r},${my} L${x2 - sx * r},${my} Q${x2},${my} ${x2},${my + sy * r} L${x2},${y2}`;
  }
  const x1 = from.x + from.width;
  const y1 = from.y + from.height / 2;
  const x2 = to.x;
  const y2 = to.y + to.height / 2;
  if (Math.abs(y2 - y1) < 1) return `M${x1},${y1} L${x2},${y2}`;
  const mx = (x1 + x2) / 2;
  const r = Math.min(12, Math.abs(x2 - x1) / 2, Math.abs(y2 - y1) / 2);
  const sy = Math.sign(y2 - y1);
  const sx = Math.sign(x2 - x1) || 1;
  return `M${x1},${y1} L${mx - sx * r},${y1} Q${mx},${y1} ${mx},${y1 + sy * r} L${mx},${y2 - sy * r} Q${mx},${y2} ${mx + sx * r},${y2} L${x2},${y2}`;
}
