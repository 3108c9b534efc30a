// The one task timer of this device: the stored record, its reducer, and how it stays bound to its
// task while memos change under it. Pure; the store and the hooks sit on top.

import { taskKey, type TodoItem } from "../items";

export const RUN_SESSION_KEY = "quorvale.todo.running.v1";
/** A timer ends by itself this long after it was started, paused or not. */
export const RUN_SESSION_CAP_MS = 28_800_000;
export const RUN_TICK_MS = 1000;

export interface RunSession {
  v: 1;
  taskKey: string;
  transientId?: string;
  memoName?: string;
  taskIndex?: number;
  listName?: string;
  text: string;
  startedAt: number;
  accumulatedMs: number;
  resumedAt: number | null;
  updatedAt: number;
}

export type RunAction = { type: "start"; item: TodoItem; listName?: string } | { type: "pause" } | { type: "resume" } | { type: "end" };

const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The stored text as a session, or null when it is anything else. Keeps exactly the known keys. */
export function parseRunSession(text: string | null | undefined): RunSession | null {
  if (typeof text !== "string") return null;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  if (r.v !== 1 || typeof r.taskKey !== "string" || !r.taskKey || typeof r.text !== "string") return null;
  if (!isFiniteNumber(r.startedAt) || !isFiniteNumber(r.updatedAt) || !isFiniteNumber(r.accumulatedMs) || r.accumulatedMs < 0) return null;
  if (r.resumedAt !== null && !isFiniteNumber(r.resumedAt)) return null;
  for (const k of ["memoName", "transientId", "listName"] as const) if (k in r && typeof r[k] !== "string") return null;
  if ("taskIndex" in r && !isFiniteNumber(r.taskIndex)) return null;
  const s: RunSession = {
    v: 1,
    taskKey: r.taskKey,
    text: r.text,
    startedAt: r.startedAt,
    accumulatedMs: r.accumulatedMs,
    resumedAt: r.resumedAt as number | null,
    updatedAt: r.updatedAt,
  };
  if (typeof r.transientId === "string") s.transientId = r.transientId;
  if (typeof r.memoName === "string") s.memoName = r.memoName;
  if (isFiniteNumber(r.taskIndex)) s.taskIndex = r.taskIndex;
  if (typeof r.listName === "string") s.listName = r.listName;
  return s;
}

export const isRunning = (s: RunSession): boolean => s.resumedAt !== null;

export function runElapsedMs(s: RunSession, now: number): number {
  const running = s.resumedAt !== null ? Math.max(0, now - s.resumedAt) : 0;
  return Math.max(0, s.accumulatedMs + running);
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** 59:59, then 1:00:00 (hours unpadded). */
export function formatRunElapsed(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${pad2(m)}:${pad2(s)}`;
}

export const capReached = (s: RunSession, now: number): boolean => now - s.startedAt >= RUN_SESSION_CAP_MS;

function bind(item: TodoItem): Pick<RunSession, "taskKey" | "text" | "transientId" | "memoName" | "taskIndex"> {
  return item.transientId
    ? { taskKey: taskKey(item), text: item.text.trim(), transientId: item.transientId }
    : { taskKey: taskKey(item), text: item.text.trim(), memoName: item.memoName, taskIndex: item.taskIndex };
}

export function runSessionReducer(session: RunSession | null, action: RunAction, now: number): RunSession | null {
  if (action.type === "start") {
    const s: RunSession = { v: 1, ...bind(action.item), startedAt: now, accumulatedMs: 0, resumedAt: now, updatedAt: now };
    if (action.listName !== undefined) s.listName = action.listName;
    return s;
  }
  if (!session || capReached(session, now)) return null;
  switch (action.type) {
    case "pause":
      if (session.resumedAt === null) return session;
      return { ...session, accumulatedMs: session.accumulatedMs + Math.max(0, now - session.resumedAt), resumedAt: null, updatedAt: now };
    case "resume":
      if (session.resumedAt !== null) return session;
      return { ...session, resumedAt: now, updatedAt: now };
    case "end":
      return null;
  }
}

/** The session moved onto the item: its identity and text from the item, its times kept. */
export function reanchorRunSession(session: RunSession, item: TodoItem, now: number): RunSession {
  const next: RunSession = { ...session, ...bind(item), updatedAt: now };
  if (item.transientId) {
    delete next.memoName;
    delete next.taskIndex;
  } else {
    delete next.transientId;
  }
  return next;
}

const open = (item: TodoItem) => !item.checked && !item.cancelled;

function boundTo(session: RunSession, item: TodoItem): boolean {
  const b = bind(item);
  return (
    b.taskKey === session.taskKey &&
    b.text === session.text &&
    b.transientId === session.transientId &&
    (item.transientId !== undefined || (b.memoName === session.memoName && b.taskIndex === session.taskIndex))
  );
}

/** Keeps the timer on its task: the same task, the task found again by its text, or no timer. */
export function reconcileRunSession(session: RunSession | null, items: readonly TodoItem[], now: number): RunSession | null {
  if (!session || capReached(session, now)) return null;
  const found = session.transientId !== undefined
    ? items.find((i) => i.transientId === session.transientId)
    : items.find((i) => !i.transientId && taskKey(i) === session.taskKey);
  if (found) {
    if (!open(found)) return null;
    if (session.transientId !== undefined || found.text.trim() === session.text) {
      return boundTo(session, found) ? session : reanchorRunSession(session, found, now);
    }
    return null; // another task now sits at the key
  }
  const same = items.filter((i) => open(i) && i.text.trim() === session.text);
  return same.length === 1 ? reanchorRunSession(session, same[0], now) : null;
}

/** Two sessions that read the same (so a reconciliation that changed nothing writes nothing). */
export const sameSession = (a: RunSession | null, b: RunSession | null): boolean => JSON.stringify(a) === JSON.stringify(b);
