// What happens to a local row when the server says its memo is gone (a tombstone, or NotFound on a push).

import { dbBatch, dbExecute, dbSelect } from "../store/db";
import { env as storeEnv } from "../store/env";

export type GoneOutcome = "revived" | "removed" | "kept";

/**
 * A row whose content holds local edits (or that was never created) is kept and created again under its id
 * by the next push; a row with nothing of its own is removed with its attachment rows and files; a pending
 * deletion is left for the push. Each step tests the row when it writes, not when it was read, so an edit
 * made while the server was being asked is never thrown away.
 */
export async function resolveServerGone(name: string): Promise<GoneOutcome> {
  const revived = await dbExecute(
    "UPDATE memo SET sync_status = 'pending_create', base_update_time = 0 WHERE name = ? AND " +
      "(sync_status = 'pending_create' OR (sync_status = 'dirty' AND content IS NOT COALESCE(base_content, '')))",
    [name],
  );
  if (revived.rowsAffected > 0) return "revived";

  const files = await dbSelect<{ local_path: string | null; thumb_path: string | null; preview_path: string | null }>(
    "SELECT local_path, thumb_path, preview_path FROM attachment WHERE memo_name = ?",
    [name],
  );
  const [removed] = await dbBatch([
    {
      query:
        "DELETE FROM memo WHERE name = ? AND (sync_status = 'synced' OR (sync_status = 'dirty' AND content IS COALESCE(base_content, '')))",
      values: [name],
    },
    { query: "DELETE FROM attachment WHERE memo_name = ? AND NOT EXISTS (SELECT 1 FROM memo WHERE name = ?)", values: [name, name] },
  ]);
  if (removed.rowsAffected === 0) return "kept";
  for (const f of files) {
    for (const path of [f.local_path, f.thumb_path, f.preview_path]) {
      if (!path) continue;
      try {
        await storeEnv.removeDataFile(path);
      } catch {
        // a file that cannot be removed does not bring the row back
      }
    }
  }
  return "removed";
}
