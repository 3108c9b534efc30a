// What happens to a local row when the server says its memo is gone (a tombstone, NotFound on a push, or
// the reconcile): the row-state rule decides; this names the outcome.

import { applyRowEvent, goneOutcome, type GoneOutcome } from "../store";

export type { GoneOutcome };

/**
 * A row whose content holds local edits (or that was never created) is kept and created again under its id
 * by the next push; a row with nothing of its own is removed with its attachment rows and files; a pending
 * deletion is done. The row is tested when it is written, not when it was read, so an edit made while the
 * server was being asked is never thrown away.
 */
export async function resolveServerGone(name: string): Promise<GoneOutcome> {
  return goneOutcome(await applyRowEvent(name, { kind: "server-gone" }));
}
