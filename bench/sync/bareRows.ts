// The bare baselines' own SQL (no store around it), shared by the Node walk and the page in the shell:
// one SyncMemos memo as one memo row, and the home list's page as one plain query.

export type WireMemo = {
  name: string;
  state?: string;
  creator: string;
  createTime?: string;
  updateTime?: string;
  displayTime?: string;
  content?: string;
  visibility?: string;
  pinned?: boolean;
  tags?: string[];
  parent?: string;
  snippet?: string;
};

export const INSERT_MEMO =
  "INSERT OR REPLACE INTO memo (name, state, creator, create_time, update_time, display_time, content, visibility, pinned, tags, parent, snippet, payload, sync_status, base_update_time, base_content) " +
  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '{}', 'synced', ?, ?)";

const secs = (t: string | undefined) => (t ? Math.floor(Date.parse(t) / 1000) : 0);

/** The values of INSERT_MEMO for one memo of the wire. */
export function memoValues(m: WireMemo): (string | number | null)[] {
  const ut = secs(m.updateTime);
  return [
    m.name, m.state ?? "NORMAL", m.creator, secs(m.createTime), ut, secs(m.displayTime) || ut, m.content ?? "",
    m.visibility ?? "PRIVATE", m.pinned ? 1 : 0, JSON.stringify(m.tags ?? []), m.parent ?? null, m.snippet ?? "", ut, m.content ?? "",
  ];
}

/** The home list's first page (creator, state, limit), as the store would read it. */
export const BARE_PAGE =
  "SELECT name, state, creator, create_time, update_time, display_time, content, visibility, pinned, tags, parent, snippet, payload, " +
  "sync_status, base_update_time, local_update_time, deleted_at FROM memo " +
  "WHERE creator = ? AND sync_status != 'deleted' AND state = ? AND (parent IS NULL OR parent = '') " +
  "AND json_extract(payload, '$.collection') IS NOT 1 AND json_extract(payload, '$.article') IS NULL " +
  "ORDER BY display_time DESC, name DESC LIMIT ?";
