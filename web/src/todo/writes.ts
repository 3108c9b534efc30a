// Memo writes of the todo page: one write per memo, a group of memos all or nothing, undo by writing the
// old text back. A write is computed from the text the page read; when the stored memo moved on since
// (an edit in the editor, a pull), the change is rebased onto the stored text with the three-way merge,
// and a conflicting edit fails the write instead of overwriting it.

import { CONFLICT_OPEN, mergeThreeWay } from "../store";

export interface MemoChange {
  memoName: string;
  before: string;
  after: string;
}

export interface WriteResult {
  ok: boolean;
  failedMemoNames: string[];
  error?: unknown;
  /** Memos that a rollback could not restore (after one retry). */
  unrestored?: string[];
}

export interface MemoWriter {
  /** The memo's current stored content. */
  read(memoName: string): Promise<string>;
  /** Writes the memo's whole content. */
  write(memoName: string, content: string): Promise<void>;
}

/** The stored memo changed in the same place as the change: nothing is written. */
export class WriteConflictError extends Error {
  constructor(readonly memoName: string) {
    super(`the memo changed meanwhile: ${memoName}`);
    this.name = "WriteConflictError";
  }
}

/** A rollback could not put a memo back. */
export class RestoreFailedError extends Error {
  constructor(
    readonly memoName: string,
    readonly reason: unknown,
  ) {
    super(`could not restore ${memoName}`);
    this.name = "RestoreFailedError";
  }
}

const conflictBlocks = (text: string) => text.split(/\r?\n/).filter((l) => l === CONFLICT_OPEN).length;

/**
 * The text to store for a change, given what is stored now. Without a concurrent edit this is the change's
 * own after text; with one, the change is merged onto the stored text, and null means the two collide.
 */
export function rebaseChange(change: MemoChange, stored: string): string | null {
  if (stored === change.before) return change.after;
  if (change.after === change.before) return stored;
  const merged = mergeThreeWay(change.before, change.after, stored).content;
  // blocks of earlier merges carry over; a new one means the edits collide
  if (conflictBlocks(merged) > Math.max(conflictBlocks(stored), conflictBlocks(change.after))) return null;
  return merged;
}

/** One change per memo (the last for a name wins), in order of first appearance. */
export function onePerMemo(changes: readonly MemoChange[]): MemoChange[] {
  const byName = new Map<string, MemoChange>();
  for (const c of changes) byName.set(c.memoName, c);
  const order: string[] = [];
  for (const c of changes) if (!order.includes(c.memoName)) order.push(c.memoName);
  return order.map((n) => byName.get(n)!);
}

interface Written {
  memoName: string;
  /** What was stored before this write. */
  previous: string;
  /** What this write stored. */
  stored: string;
}

async function restore(writer: MemoWriter, w: Written): Promise<void> {
  let lastError: unknown;
  for (let attempt = 0; attempt < 2; attempt++) {
    try {
      const now = await writer.read(w.memoName);
      const target = rebaseChange({ memoName: w.memoName, before: w.stored, after: w.previous }, now);
      // an edit made after our write that collides with the restore: keep what is stored
      if (target === null || target === now) return;
      await writer.write(w.memoName, target);
      return;
    } catch (e) {
      lastError = e;
    }
  }
  throw new RestoreFailedError(w.memoName, lastError);
}

export async function writeMemoChanges(changes: readonly MemoChange[], writer: MemoWriter): Promise<WriteResult> {
  const list = onePerMemo(changes);
  const written: Written[] = [];
  for (let i = 0; i < list.length; i++) {
    const change = list[i];
    try {
      const stored = await writer.read(change.memoName);
      const target = rebaseChange(change, stored);
      if (target === null) throw new WriteConflictError(change.memoName);
      if (target !== stored) await writer.write(change.memoName, target);
      written.push({ memoName: change.memoName, previous: stored, stored: target });
    } catch (error) {
      const results = await Promise.allSettled(written.filter((w) => w.previous !== w.stored).map((w) => restore(writer, w)));
      const unrestored = results.flatMap((r) => (r.status === "rejected" && r.reason instanceof RestoreFailedError ? [r.reason.memoName] : []));
      const failed: WriteResult = { ok: false, failedMemoNames: list.slice(i).map((c) => c.memoName), error };
      if (unrestored.length > 0) {
        failed.unrestored = unrestored;
        failed.error = new RestoreFailedError(unrestored[0], error);
      }
      return failed;
    }
  }
  return { ok: true, failedMemoNames: [] };
}

export function undoMemoChanges(changes: readonly MemoChange[], writer: MemoWriter): Promise<WriteResult> {
  return writeMemoChanges(
    changes.map((c) => ({ memoName: c.memoName, before: c.after, after: c.before })),
    writer,
  );
}
