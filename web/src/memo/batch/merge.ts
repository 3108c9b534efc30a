// Merging memos into one: the merged memo is created first and the unfinished work is written to local
// storage before any source moves to the recycle bin, so a failed create changes nothing and a crash part
// way leaves a session that "continue merge" finishes.
import { State, type Memo, type Visibility } from "@quorvale/proto";
import { runPool } from "./pool";
import { buildMergedMemo, MERGE_MAX, MERGE_MIN } from "./mergeText";

export interface MergeSession {
  mergedName: string;
  /** Sources not yet in the recycle bin. */
  pendingNames: string[];
  archivedNames: string[];
  /** Attachments not yet moved to the merged memo. */
  attachmentNames: string[];
  /** Attachment name -> the source memo it came from. */
  attachmentOrigins: Record<string, string>;
}

export type MergeStatus = "merged" | "partial" | "failed" | "read-failed";

export interface MergeResult {
  status: MergeStatus;
  mergedName: string;
  archivedNames: string[];
  pendingNames: string[];
  attachmentOrigins: Record<string, string>;
  session: MergeSession | null;
}

export interface MergeDeps {
  read(name: string): Promise<Memo>;
  setState(name: string, state: State): Promise<unknown>;
  create(memo: { content: string; visibility: Visibility }): Promise<Memo>;
  /** Gives the memo these attachments (the local rows moved, then the server told or a sync asked). */
  moveAttachments(memoName: string, attachmentNames: string[]): Promise<void>;
  /** After archiving or restoring: drop names from cached lists, refresh lists and statistics. */
  refresh(archivedNames: string[]): void;
  saveSession(session: MergeSession | null): void;
  progress?(done: number, total: number): void;
}

const failed = (names: string[], extra: Partial<MergeResult> = {}): MergeResult => ({
  status: "failed",
  mergedName: "",
  archivedNames: [],
  pendingNames: names,
  attachmentOrigins: {},
  session: null,
  ...extra,
});

/** Archives the session's pending sources and moves its attachments; answers the session still open. */
async function finish(session: MergeSession, deps: MergeDeps, offset: number, total: number): Promise<MergeSession | null> {
  const current = { ...session, pendingNames: [...session.pendingNames], archivedNames: [...session.archivedNames] };
  const { ok } = await runPool(
    session.pendingNames,
    async (name) => {
      await deps.setState(name, State.ARCHIVED);
      current.pendingNames = current.pendingNames.filter((n) => n !== name);
      current.archivedNames.push(name);
      deps.saveSession(current);
    },
    (done) => deps.progress?.(offset + done, total),
  );
  if (current.attachmentNames.length > 0) {
    try {
      await deps.moveAttachments(current.mergedName, Object.keys(current.attachmentOrigins));
      current.attachmentNames = [];
    } catch {
      // left pending for "continue merge"
    }
  }
  deps.progress?.(total, total);
  deps.refresh(ok);
  const open = current.pendingNames.length > 0 || current.attachmentNames.length > 0 ? current : null;
  deps.saveSession(open);
  return open;
}

export async function mergeMemos(names: readonly string[], deps: MergeDeps): Promise<MergeResult> {
  const list = [...names];
  if (list.length < MERGE_MIN || list.length > MERGE_MAX) return failed(list);
  const total = list.length * 2 + 1;
  const sources = new Map<string, Memo>();
  const read = await runPool(
    list,
    async (name) => sources.set(name, await deps.read(name)),
    (done) => deps.progress?.(done, total),
  );
  if (read.failed.length > 0) return { ...failed(list), status: "read-failed" };

  const merged = buildMergedMemo(list.map((n) => sources.get(n)!));
  let created: Memo;
  try {
    created = await deps.create({ content: merged.content, visibility: merged.visibility });
  } catch {
    return failed(list);
  }
  const attachmentOrigins = Object.fromEntries(merged.attachments.map((a) => [a.name, a.origin]));
  const session: MergeSession = {
    mergedName: created.name,
    pendingNames: list,
    archivedNames: [],
    attachmentNames: merged.attachments.map((a) => a.name),
    attachmentOrigins,
  };
  deps.saveSession(session);
  const open = await finish(session, deps, list.length, total);
  const archivedNames = list.filter((n) => !open?.pendingNames.includes(n));
  if (archivedNames.length === 0) {
    // Nothing moved: the merged memo stays, and the session lets the user try again.
    return { status: "failed", mergedName: created.name, archivedNames, pendingNames: list, attachmentOrigins, session: open };
  }
  return {
    status: open && open.pendingNames.length > 0 ? "partial" : "merged",
    mergedName: created.name,
    archivedNames,
    pendingNames: open?.pendingNames ?? [],
    attachmentOrigins,
    session: open,
  };
}

/** "Continue merge": the steps one earlier run did not finish. */
export async function resumeMerge(session: MergeSession, deps: MergeDeps): Promise<MergeSession | null> {
  const total = session.pendingNames.length + 1;
  return finish(session, deps, 0, total);
}

/** How many steps a session still has: its pending sources, plus one while attachments wait. */
export const sessionSteps = (s: MergeSession | null) => (s ? s.pendingNames.length + (s.attachmentNames.length > 0 ? 1 : 0) : 0);

export interface UndoDeps extends Pick<MergeDeps, "setState" | "moveAttachments" | "refresh"> {}

/** Puts the sources back, gives each its attachments again and moves the merged memo to the bin. */
export async function undoMerge(result: Pick<MergeResult, "mergedName" | "archivedNames" | "attachmentOrigins">, deps: UndoDeps): Promise<boolean> {
  const restored = await runPool(result.archivedNames, (name) => deps.setState(name, State.NORMAL));
  const byOrigin = new Map<string, string[]>();
  for (const [attachment, origin] of Object.entries(result.attachmentOrigins)) byOrigin.set(origin, [...(byOrigin.get(origin) ?? []), attachment]);
  const moved = await runPool([...byOrigin.keys()], (origin) => deps.moveAttachments(origin, byOrigin.get(origin)!));
  let binned = true;
  try {
    await deps.setState(result.mergedName, State.ARCHIVED);
  } catch {
    binned = false;
  }
  deps.refresh([result.mergedName]);
  return binned && restored.failed.length === 0 && moved.failed.length === 0;
}

// ---------------------------------------------------------------------------------------------
// The session in local storage

export const MERGE_SESSION_KEY = "memos-merge-session";

const strings = (v: unknown): v is string[] => Array.isArray(v) && v.every((x) => typeof x === "string");

export function readMergeSession(raw: string | null): MergeSession | null {
  if (!raw) return null;
  try {
    const s = JSON.parse(raw) as Partial<MergeSession>;
    if (typeof s.mergedName !== "string" || !s.mergedName || !strings(s.pendingNames) || !strings(s.archivedNames) || !strings(s.attachmentNames)) return null;
    const origins = s.attachmentOrigins && typeof s.attachmentOrigins === "object" ? s.attachmentOrigins : {};
    return { mergedName: s.mergedName, pendingNames: s.pendingNames, archivedNames: s.archivedNames, attachmentNames: s.attachmentNames, attachmentOrigins: origins };
  } catch {
    return null;
  }
}
