// Text and layout rules of the memo content component that need no DOM: tag-only lines, folded tag rows,
// the fold threshold and the set of memos whose completed tasks are collapsed.

import { RENDERED_TAG as TAG } from "../format";

const TAG_ONLY_LINE = new RegExp(`^\\s*${TAG}(?:\\s+${TAG})*\\s*$`, "u");
const TAG_IN_LINE = new RegExp(TAG, "gu");
const TRAILING_TAGS = new RegExp(`(^|[^\\p{L}\\p{N}_/.\\-])((?:${TAG}\\s*)+)$`, "u");

export const isTagOnlyLine = (line: string) => TAG_ONLY_LINE.test(line);

const tagsOf = (text: string) => (text.match(TAG_IN_LINE) ?? []).map((t) => t.slice(1));

/** Drops tag-only lines; each run of blank and tag-only lines that held one becomes a single empty line. */
export function hideTagOnlyLines(text: string): string {
  const lines = text.split("\n");
  const out: string[] = [];
  let run: string[] = [];
  let runHadTags = false;
  const flush = (atEnd: boolean) => {
    if (run.length === 0) return;
    if (!runHadTags) out.push(...run);
    else if (!atEnd) out.push("");
    run = [];
    runHadTags = false;
  };
  for (const line of lines) {
    if (line.trim() === "" || isTagOnlyLine(line)) {
      run.push(line);
      if (line.trim() !== "") runHadTags = true;
      continue;
    }
    flush(false);
    out.push(line);
  }
  flush(true);
  return out.join("\n");
}

/**
 * Tags of all tag-only lines plus those written at the very end of the last line, de-duplicated ignoring
 * case, and the text without them.
 */
export function collectContentTags(text: string): { tags: string[]; body: string } {
  const seen = new Set<string>();
  const tags: string[] = [];
  const add = (t: string) => {
    const k = t.toLowerCase();
    if (seen.has(k)) return;
    seen.add(k);
    tags.push(t);
  };
  const lines = text.split("\n");
  const kept: string[] = [];
  for (const line of lines) {
    if (isTagOnlyLine(line)) tagsOf(line).forEach(add);
    else kept.push(line);
  }
  while (kept.length && kept[kept.length - 1].trim() === "") kept.pop();
  if (kept.length) {
    const last = kept[kept.length - 1];
    const m = TRAILING_TAGS.exec(last);
    if (m) {
      tagsOf(m[2]).forEach(add);
      kept[kept.length - 1] = last.slice(0, m.index + m[1].length).replace(/\s+$/, "");
    }
  }
  return { tags, body: kept.join("\n") };
}

export interface FoldMetrics {
  pitch: number;
  threshold: number;
  lines: number;
}

/** Line pitch from the memo font variables (28 px when either is missing), and the fold threshold. */
export function foldMetrics(fontSize: number, lineHeight: number, windowWidth: number, windowHeight: number): FoldMetrics {
  const pitch = fontSize > 0 && lineHeight > 0 ? fontSize * lineHeight : 28;
  const limit = windowWidth < 768 ? 220 : windowHeight * 0.6;
  const lines = Math.max(3, Math.floor(limit / pitch));
  return { pitch, lines, threshold: lines * pitch };
}

/** The folded height (whole lines of the computed line height) and the mask that fades its last line. */
export function foldedStyle(threshold: number, lineHeight: number, pitch: number): { maxHeight: string; mask: string } {
  const l = Number.isFinite(lineHeight) && lineHeight > 0 ? lineHeight : pitch;
  const r = Math.max(1, Math.floor(threshold / l));
  const height = Math.round(r * l * 1000) / 1000;
  const opaque = (((r - 1) / r) * 100).toFixed(3);
  return { maxHeight: `${height}px`, mask: `linear-gradient(to bottom, #000 ${opaque}%, transparent 100%)` };
}

// ---------------------------------------------------------------------------------------------
// Collapsed completed tasks

export const COLLAPSED_TASKS_KEY = "memos-collapsed-completed-tasks";
let collapsed: Set<string> | null = null;
const listeners = new Set<() => void>();

function load(): Set<string> {
  if (collapsed) return collapsed;
  collapsed = new Set();
  try {
    const raw = JSON.parse(localStorage.getItem(COLLAPSED_TASKS_KEY) ?? "[]");
    if (Array.isArray(raw)) for (const n of raw) if (typeof n === "string") collapsed.add(n);
  } catch {
    // unreadable storage counts as empty
  }
  return collapsed;
}

export function isTasksCollapsed(name: string): boolean {
  return load().has(name);
}

export function setTasksCollapsed(name: string, on: boolean): void {
  const set = load();
  if (on === set.has(name)) return;
  if (on) set.add(name);
  else set.delete(name);
  try {
    if (set.size === 0) localStorage.removeItem(COLLAPSED_TASKS_KEY);
    else localStorage.setItem(COLLAPSED_TASKS_KEY, JSON.stringify([...set]));
  } catch {
    // the in-memory set still applies for this page
  }
  listeners.forEach((l) => l());
}

export function subscribeCollapsedTasks(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Looks up an element of the rendered content by the exact id the sanitiser gave it. */
export function findRenderedElement(root: ParentNode, id: string): Element | null {
  for (const el of root.querySelectorAll("[id]")) if (el.id === id) return el;
  return null;
}
