// Lists that only the in-memory evaluator answers (task flags, links, ...) read every candidate row, and a
// paged list asks for each page again. The ordered matches of such a list are kept per list (user, state,
// filter, order) and brought up to date from the connection's change log: a temporary table that triggers
// fill with the name of every memo row inserted, updated or deleted, whichever window wrote it (they all
// share the one connection of the shell's SQL service). A later read re-reads only the rows named there
// since. A write by another connection (PRAGMA data_version) or a reopened connection (a new log) drops
// what was kept; a driver without the log reads the whole list every time.

import type { Memo } from "@quorvale/proto";
import { getLocalDb, type SqlDriver, type SqlValue } from "./db";
import { memoRowToProto } from "./memoMap";
import { knownSyncStatus, MEMO_LIST_COLUMNS, num, type MemoRow } from "./rows";

export interface KeptRow {
  row: MemoRow;
  /** The row as a message, without attachments (they are read for each page). */
  memo: Memo;
}

export interface EvaluatedListSpec {
  /** Identifies the list: the same key must mean the same where clause, test and order. */
  key: string;
  /** The SQL side of the filter, with its values. */
  where: string;
  values: SqlValue[];
  /** The evaluator's side of the filter. */
  matches: (row: MemoRow) => boolean;
  compare: (a: MemoRow, b: MemoRow) => number;
}

// (a trigger body names its tables unqualified)
const touch = (name: string) => `INSERT OR REPLACE INTO qv_memo_touch (name, seq) VALUES (${name}, (SELECT IFNULL(MAX(seq), 0) + 1 FROM qv_memo_touch));`;

const LOG_SETUP = [
  "CREATE TEMP TABLE IF NOT EXISTS qv_memo_touch (name TEXT PRIMARY KEY, seq INTEGER NOT NULL)",
  "CREATE INDEX IF NOT EXISTS temp.qv_memo_touch_seq ON qv_memo_touch (seq)",
  "CREATE TEMP TABLE IF NOT EXISTS qv_memo_log (id TEXT NOT NULL)",
  `CREATE TEMP TRIGGER IF NOT EXISTS qv_memo_touch_insert AFTER INSERT ON memo BEGIN ${touch("NEW.name")} END`,
  `CREATE TEMP TRIGGER IF NOT EXISTS qv_memo_touch_update AFTER UPDATE ON memo BEGIN ${touch("OLD.name")} ${touch("NEW.name")} END`,
  `CREATE TEMP TRIGGER IF NOT EXISTS qv_memo_touch_delete AFTER DELETE ON memo BEGIN ${touch("OLD.name")} END`,
];

/** The head row (kind 1) tells the log's id, its last number and the file's data version; then the names. */
const LOG_READ =
  "SELECT 1 AS kind, id AS name, (SELECT IFNULL(MAX(seq), 0) FROM temp.qv_memo_touch) AS seq, " +
  "(SELECT data_version FROM pragma_data_version) AS version FROM temp.qv_memo_log " +
  "UNION ALL SELECT 0, name, seq, 0 FROM temp.qv_memo_touch WHERE seq > ?";

/** More changed rows than this and the whole list is read again. */
const REREAD_LIMIT = 200;
const ENTRY_LIMIT = 8;

interface Entry {
  seq: number;
  rows: readonly KeptRow[];
}

interface LogState {
  /** The log's id and the data version the entries were read under. */
  id: string;
  version: number;
  entries: Map<string, Entry>;
  /** Reads of one driver go one after another, so an entry is never updated twice at once. */
  queue: Promise<unknown>;
}

const states = new WeakMap<SqlDriver, LogState>();

function stateOf(driver: SqlDriver): LogState {
  let state = states.get(driver);
  if (!state) {
    state = { id: "", version: 0, entries: new Map(), queue: Promise.resolve() };
    states.set(driver, state);
  }
  return state;
}

async function installLog(driver: SqlDriver): Promise<void> {
  const id = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  await driver.batch([
    ...LOG_SETUP.map((query) => ({ query })),
    { query: "INSERT INTO temp.qv_memo_log (id) SELECT ? WHERE NOT EXISTS (SELECT 1 FROM temp.qv_memo_log)", values: [id] },
  ]);
}

interface LogRow {
  kind: number;
  name: string;
  seq: number;
  version: number;
}

interface LogRead {
  id: string;
  seq: number;
  version: number;
  names: string[];
}

async function readLog(driver: SqlDriver, since: number): Promise<LogRead | null> {
  for (let attempt = 0; attempt < 2; attempt++) {
    let rows: LogRow[];
    try {
      rows = await driver.select<LogRow>(LOG_READ, [since]);
    } catch {
      // no log on this connection yet (or it was reopened): make one
      if (attempt > 0) return null;
      try {
        await installLog(driver);
      } catch {
        return null;
      }
      continue;
    }
    const head = rows.find((r) => num(r.kind) === 1);
    if (!head || typeof head.name !== "string") return null;
    return { id: head.name, seq: num(head.seq), version: num(head.version), names: rows.filter((r) => num(r.kind) === 0).map((r) => String(r.name)) };
  }
  return null;
}

function keep(rows: MemoRow[], spec: EvaluatedListSpec): KeptRow[] {
  const out: KeptRow[] = [];
  for (const row of rows) {
    if (!spec.matches(row)) continue;
    knownSyncStatus(row);
    out.push({ row, memo: memoRowToProto(row) });
  }
  return out;
}

async function readAll(driver: SqlDriver, spec: EvaluatedListSpec): Promise<KeptRow[]> {
  const rows = keep(await driver.select<MemoRow>(`SELECT ${MEMO_LIST_COLUMNS} FROM memo WHERE ${spec.where}`, spec.values), spec);
  return rows.sort((a, b) => spec.compare(a.row, b.row));
}

/** The kept rows with the changed names read again. */
async function reread(driver: SqlDriver, spec: EvaluatedListSpec, rows: readonly KeptRow[], names: string[]): Promise<KeptRow[]> {
  const changed = new Set(names);
  const fresh = keep(
    await driver.select<MemoRow>(`SELECT ${MEMO_LIST_COLUMNS} FROM memo WHERE (${spec.where}) AND name IN (${names.map(() => "?").join(", ")})`, [
      ...spec.values,
      ...names,
    ]),
    spec,
  );
  const out = rows.filter((k) => !changed.has(k.row.name));
  for (const k of fresh) {
    // the first place whose row sorts after this one
    let lo = 0;
    let hi = out.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (spec.compare(out[mid].row, k.row) <= 0) lo = mid + 1;
      else hi = mid;
    }
    out.splice(lo, 0, k);
  }
  return out;
}

async function current(driver: SqlDriver, state: LogState, spec: EvaluatedListSpec): Promise<readonly KeptRow[]> {
  let entry = state.entries.get(spec.key);
  const log = await readLog(driver, entry ? entry.seq : Number.MAX_SAFE_INTEGER);
  if (!log) {
    state.entries.clear();
    return readAll(driver, spec);
  }
  if (log.id !== state.id || log.version !== state.version) {
    state.entries.clear();
    state.id = log.id;
    state.version = log.version;
    entry = undefined;
  }
  let rows: readonly KeptRow[];
  if (!entry || log.names.length > REREAD_LIMIT) rows = await readAll(driver, spec);
  else if (log.names.length > 0) rows = await reread(driver, spec, entry.rows, log.names);
  else rows = entry.rows;
  state.entries.delete(spec.key);
  if (state.entries.size >= ENTRY_LIMIT) state.entries.delete(state.entries.keys().next().value!);
  state.entries.set(spec.key, { seq: log.seq, rows });
  return rows;
}

/** The rows of the list that match, in its order, read again only where memo rows changed since. */
export async function readEvaluatedList(spec: EvaluatedListSpec): Promise<readonly KeptRow[]> {
  const driver = await getLocalDb();
  const state = stateOf(driver);
  const run = state.queue.then(() => current(driver, state, spec));
  state.queue = run.catch(() => undefined);
  return run;
}
