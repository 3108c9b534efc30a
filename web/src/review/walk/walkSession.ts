// The stored walk: the steps of the last walk, per user, validated on every read.
import type { WalkEdge, WalkEdgeKind } from "./types";

export interface WalkStep {
  id: string;
  via: WalkEdge | null;
}

export const WALK_SESSION_KEY = "memos-walk-session";
export const WALK_SESSION_MAX_STEPS = 200;
const KINDS: ReadonlySet<string> = new Set<WalkEdgeKind>(["reference", "backlink", "tag", "text", "jump"]);

export const walkSessionKey = (user: string | null | undefined) => (user ? `${WALK_SESSION_KEY}:${user}` : WALK_SESSION_KEY);

const nonEmptyText = (v: unknown): v is string => typeof v === "string" && v !== "";

export function validEdge(value: unknown): WalkEdge | null {
  if (!value || typeof value !== "object") return null;
  const e = value as Record<string, unknown>;
  if (!nonEmptyText(e.from) || !nonEmptyText(e.to) || typeof e.kind !== "string" || !KINDS.has(e.kind)) return null;
  const edge: WalkEdge = { from: e.from, to: e.to, kind: e.kind as WalkEdgeKind, evidence: typeof e.evidence === "string" ? e.evidence : "" };
  if (typeof e.score === "number" && Number.isFinite(e.score)) edge.score = e.score;
  return edge;
}

/** The valid steps of a stored text (the last 200), or null when the record is unreadable. */
export function parseWalkSession(text: string | null): WalkStep[] | null {
  if (!text) return null;
  let record: unknown;
  try {
    record = JSON.parse(text);
  } catch {
    return null;
  }
  if (!record || typeof record !== "object") return null;
  const r = record as { v?: unknown; steps?: unknown };
  if (r.v !== 1 || !Array.isArray(r.steps)) return null;
  const steps: WalkStep[] = [];
  for (const s of r.steps.slice(-WALK_SESSION_MAX_STEPS)) {
    if (!s || typeof s !== "object" || !nonEmptyText((s as { id?: unknown }).id)) continue;
    steps.push({ id: (s as { id: string }).id, via: validEdge((s as { via?: unknown }).via) });
  }
  return steps;
}

export function serialiseWalkSession(steps: readonly WalkStep[]): string {
  return JSON.stringify({ v: 1, steps: steps.slice(-WALK_SESSION_MAX_STEPS).map((s) => ({ id: s.id, via: s.via })) });
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export const walkSession = {
  read(user: string | null | undefined): WalkStep[] | null {
    try {
      return parseWalkSession(storage()?.getItem(walkSessionKey(user)) ?? null);
    } catch {
      return null;
    }
  },
  /** Skipped for an empty walk and when the stored text would not change; storage errors are ignored. */
  write(user: string | null | undefined, steps: readonly WalkStep[]): void {
    if (steps.length === 0) return;
    try {
      const s = storage();
      const text = serialiseWalkSession(steps);
      if (s && s.getItem(walkSessionKey(user)) !== text) s.setItem(walkSessionKey(user), text);
    } catch {
      // The walk goes on unsaved.
    }
  },
  clear(user: string | null | undefined): void {
    try {
      storage()?.removeItem(walkSessionKey(user));
    } catch {
      // Nothing stored then.
    }
  },
};

/** Whether the user has a stored walk to come back to. */
export function hasWalkSession(user: string | null | undefined): boolean {
  return walkSession.read(user) !== null;
}
