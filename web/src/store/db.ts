// The one road to the local SQLite file. Two drivers implement `SqlDriver`: the shell's SQL service
// (inside the desktop shell) and better-sqlite3 (Node tests and benchmarks, see nodeDriver.ts).

import { invoke } from "../platform/bridge";

export type SqlValue = string | number | boolean | null | undefined;

export interface SqlResult {
  rowsAffected: number;
  lastInsertId: number;
}

export interface SqlStatement {
  query: string;
  values?: SqlValue[];
}

export type SqlRow = Record<string, unknown>;

export interface SqlDriver {
  select<T = SqlRow>(query: string, values?: SqlValue[]): Promise<T[]>;
  execute(query: string, values?: SqlValue[]): Promise<SqlResult>;
  /** Runs every statement in one transaction: all of them or none. */
  batch(statements: SqlStatement[]): Promise<SqlResult[]>;
  close(): Promise<void>;
}

export type SqlDriverFactory = () => Promise<SqlDriver>;

export const LOCAL_DB_NAME = "sqlite:quorvale-local.db";

/** Booleans travel as 0/1 and undefined as NULL in both drivers. */
export function bindValues(values: SqlValue[] = []): (string | number | null)[] {
  return values.map((v) => (v === undefined ? null : typeof v === "boolean" ? (v ? 1 : 0) : v));
}

function toSqlResult(raw: unknown): SqlResult {
  // The service answers {rowsAffected, lastInsertId}; an older form is the pair [rows, id].
  if (Array.isArray(raw)) return { rowsAffected: Number(raw[0] ?? 0), lastInsertId: Number(raw[1] ?? 0) };
  const r = (raw ?? {}) as Partial<SqlResult>;
  return { rowsAffected: Number(r.rowsAffected ?? 0), lastInsertId: Number(r.lastInsertId ?? 0) };
}

export type Invoker = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

/**
 * Driver over the shell's SQL service (through the page's bridge, or any other way of calling the shell's
 * commands). Never holds a transaction open across calls: use `batch`.
 */
export async function openShellDriver(dbName = LOCAL_DB_NAME, call: Invoker = invoke): Promise<SqlDriver> {
  const invoke = async <T>(cmd: string, args: Record<string, unknown>) => (await call(cmd, args)) as T;
  const loaded = await invoke<string>("plugin:sql|load", { db: dbName });
  const db = typeof loaded === "string" && loaded ? loaded : dbName;
  return {
    async select<T>(query: string, values?: SqlValue[]) {
      const rows = await invoke<T[]>("plugin:sql|select", { db, query, values: bindValues(values) });
      return Array.isArray(rows) ? rows : [];
    },
    async execute(query, values) {
      return toSqlResult(await invoke("plugin:sql|execute", { db, query, values: bindValues(values) }));
    },
    async batch(statements) {
      const raw = await invoke<unknown[]>("plugin:sql|batch", {
        db,
        statements: statements.map((s) => ({ query: s.query, values: bindValues(s.values) })),
      });
      return (Array.isArray(raw) ? raw : []).map(toSqlResult);
    },
    async close() {
      await invoke("plugin:sql|close", { db });
    },
  };
}

let factory: SqlDriverFactory = () => openShellDriver();
let shared: Promise<SqlDriver> | null = null;

/** The page's shared handle, opened on first use. A failed open is not cached: the next call tries again. */
export function getLocalDb(): Promise<SqlDriver> {
  if (!shared) {
    const opening = factory();
    shared = opening;
    opening.catch(() => {
      if (shared === opening) shared = null;
    });
  }
  return shared;
}

/** Points the store at another driver (tests, benchmarks); the next call opens through it. */
export function setLocalDbFactory(next: SqlDriverFactory): void {
  factory = next;
  shared = null;
}

export async function dbSelect<T = SqlRow>(query: string, values: SqlValue[] = []): Promise<T[]> {
  return (await getLocalDb()).select<T>(query, values);
}

export async function dbExecute(query: string, values: SqlValue[] = []): Promise<SqlResult> {
  return (await getLocalDb()).execute(query, values);
}

export async function dbBatch(statements: SqlStatement[]): Promise<SqlResult[]> {
  if (statements.length === 0) return [];
  return (await getLocalDb()).batch(statements);
}
